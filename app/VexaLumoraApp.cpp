#include "app/VexaLumoraApp.h"

#include "app/AppStudyHost.h"
#include "app/WLPresets.h"
#include "core/KORApp.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/ui/QtDialogs.h"
#include "platform/GuiThread.h"
#include "resources/StringTable.h"
#include "volume/LumoraArrayHandler.h"

#include <QApplication>

#include <cstdlib>
#include <new>
#include <utility>

CVexaLumoraApp theApp;

namespace {

// Texts of message boxes are cut to the buffers the program has always used.
constexpr int kMessageTextChars = 1024;

QString LoadMessageText(UINT id)
{
    return vx::res::LoadString(id).left(kMessageTextChars - 1);
}

int ShowOver(QWidget* owner, const QString& text, const QString& caption, UINT style)
{
    // The active window is a GUI-thread notion; a worker's box without an owner is modal for the application, which
    // puts it over the active window as well.
    // (Tools and benchmarks run the loaders under a plain core application, which has no windows.)
    if (!owner && vx::ui::IsGuiThread() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        owner = QApplication::activeWindow();
    return vx::ui::ShowMessageBox(owner, text, caption, style);
}

} // namespace

CVexaLumoraApp::CVexaLumoraApp()
{
    // The windows' services for the layers below them: the Qt dialogs of the UI service and this object as the
    // study logic's host.
    vx::ui::InstallQtDialogs();
    RegisterAppStudyHost();
    m_pArrayHandler = new CLumoraArrayHandler(&m_StudyInfo.m_sMinValue);
    m_pSliceOrder = new SliceOrderEntry[kSliceOrderRows];
}

CVexaLumoraApp::~CVexaLumoraApp()
{
    delete[] m_pSliceOrder;
    m_pSliceOrder = nullptr;
    delete m_pArrayHandler;
    m_pArrayHandler = nullptr;
    for (void*& p : m_apImplantOverlay)
        std::free(std::exchange(p, nullptr));
    for (void*& p : m_apNerveOverlayPane)
        std::free(std::exchange(p, nullptr));
    for (void*& p : m_apNerveOverlaySection)
        std::free(std::exchange(p, nullptr));
    // The volume of a program that ends without unloading its study (the main window is gone by now).
    ReleaseSlices();
}

void CVexaLumoraApp::ReleaseSlices()
{
    // The slices live in m_VolumeBlock, which stays for the next volume of the same size (see AllocVolumeSlices).
    delete[] m_ppSlices.exchange(nullptr, std::memory_order_acq_rel);
    m_nSlices.store(0, std::memory_order_relaxed);
}

bool CVexaLumoraApp::AllocVolumeSlices(int nSlices, int width, int height)
{
    if (m_ppSlices.load(std::memory_order_acquire))
        FreeVolumeSlices();
    m_nSlices.store(0, std::memory_order_relaxed);
    const std::int64_t samples = static_cast<std::int64_t>(width) * height;
    if (width <= 0 || height <= 0 || samples * 2 < 1 || nSlices < 0)
        return false;
    short** slices = new (std::nothrow) short*[static_cast<std::size_t>(nSlices) + 1]();
    if (!slices)
        return false;
    // All slices in one block, reused when the next study has the same size (its pages are then already mapped) and
    // freed only for a volume of another size or at the end.
    const std::size_t sliceSamples = static_cast<std::size_t>(samples);
    short* block = nullptr;
    if (nSlices > 0) {
        const std::size_t total = sliceSamples * static_cast<std::size_t>(nSlices);
        if (total / static_cast<std::size_t>(nSlices) == sliceSamples && total <= SIZE_MAX / sizeof(short))
            block = static_cast<short*>(m_VolumeBlock.Obtain(total * sizeof(short)));
        if (!block) {
            delete[] slices;
            m_VolumeBlock.Free();
            FreeVolumeSlices();
            return false;
        }
    }
    for (int i = 0; i < nSlices; ++i)
        slices[i] = block + sliceSamples * static_cast<std::size_t>(i);
    m_ppSlices.store(slices, std::memory_order_release);
    m_nSlices.store(nSlices, std::memory_order_relaxed);
    SetVolumeState(VOLUME_STATE_ALLOCATED);
    return true;
}

bool CVexaLumoraApp::ReplaceVolumeSlices(vx::LargeBlock& block, int nSlices, int width, int height)
{
    if (nSlices <= 0 || width <= 0 || height <= 0 || !block.Data())
        return false;
    const std::size_t sliceSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (block.Size() / sizeof(short) / static_cast<std::size_t>(nSlices) < sliceSamples)
        return false;
    short** slices = new (std::nothrow) short*[static_cast<std::size_t>(nSlices) + 1]();
    if (!slices)
        return false;
    auto* samples = static_cast<short*>(block.Data());
    for (int i = 0; i < nSlices; ++i)
        slices[i] = samples + sliceSamples * static_cast<std::size_t>(i);
    if (VolumeHook hook = m_pfnBeforeVolumeFreed.load())
        hook();
    m_VolumeBlock.Swap(block);
    delete[] m_ppSlices.exchange(slices, std::memory_order_acq_rel);
    m_nSlices.store(nSlices, std::memory_order_relaxed);
    return true;
}

void CVexaLumoraApp::FreeVolumeSlices()
{
    if (VolumeHook hook = m_pfnBeforeVolumeFreed.load())
        hook();
    ReleaseSlices();
    SetVolumeState(VOLUME_STATE_EMPTY);
}

void CVexaLumoraApp::ResetViewModes()
{
    for (const ViewSlotInfo& info : kViewSlots) {
        if (info.bHasDefault)
            m_aViewMode[info.nSlot] = {info.nDefaultMode, info.nDefaultJaw, info.nSlot};
    }
    m_dSliceScale = 5.0;
}

void CVexaLumoraApp::SetMeasurementColours()
{
    static constexpr COLORREF kColours[10] = {0x000000, 0x0000FF, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                              0xFFBBFF, 0xB0CAFF, 0x8000FF, 0x4080FF, 0xAFFAAB};
    for (int i = 1; i < 10; ++i)
        m_aColours[static_cast<std::size_t>(i)] = kColours[i];
}

int CVexaLumoraApp::MessageBoxFromIds(QWidget* owner, UINT textId, UINT captionId, UINT style)
{
    return ShowOver(owner, LoadMessageText(textId), LoadMessageText(captionId), style);
}

int CVexaLumoraApp::MessageBoxWithCaptionId(QWidget* owner, const QString& text, UINT captionId, UINT style)
{
    return ShowOver(owner, text, LoadMessageText(captionId), style);
}

int MessageBoxFromStringIds(QWidget* owner, UINT textId, UINT captionId, UINT type)
{
    return vx::ui::ShowMessageBox(owner, LoadMessageText(textId), LoadMessageText(captionId), type);
}

void CVexaLumoraApp::LoadWindowLevels()
{
    WLPresets::LoadWindowLevels(*this, m_aWindowLevel);
    m_bWindowLevelsLoaded = true;
}

void CVexaLumoraApp::SaveWindowLevels()
{
    if (m_bWindowLevelsLoaded)
        WLPresets::SaveWindowLevels(*this, m_aWindowLevel);
}

WindowLevelPair CVexaLumoraApp::GetDefaultWindowLevel(int slot, int mode, int jaw) const
{
    return WLPresets::GetDefaultWindowLevel(slot, mode, jaw);
}

bool CVexaLumoraApp::PathExists(const QString& pathOrPattern)
{
    if (pathOrPattern.isEmpty())
        return false;
    CFileFind finder;
    return finder.FindFile(pathOrPattern) != FALSE;
}

bool CVexaLumoraApp::GetFileVersion(const QString& path, int version[4])
{
    CVersionNumber v;
    if (!GetFileVersionNumber(path, 0, v))
        return false;
    version[0] = static_cast<int>(v.m_dwMajor);
    version[1] = static_cast<int>(v.m_dwMinor);
    version[2] = static_cast<int>(v.m_dwThird);
    version[3] = static_cast<int>(v.m_dwFourth);
    return true;
}

bool CVexaLumoraApp::ParseVersion(const QString& text, int version[4])
{
    const QStringList parts = text.split(u',');
    if (parts.size() < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        version[i] = vx::AtoiC(parts[i].trimmed().toStdString());
    return true;
}

void CVexaLumoraApp::RequestFatalExit(int exitCode)
{
    int none = 0;
    m_nFatalExitCode.compare_exchange_strong(none, exitCode, std::memory_order_acq_rel);
}

int CVexaLumoraApp::GetFatalExitRequest() const
{
    const int code = m_nFatalExitCode.load(std::memory_order_acquire);
    return code == 0 ? -1 : (code & 0xFF);
}
