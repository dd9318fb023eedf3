// The export medium dialog's disc: the device list and its speed, Erase CD-RW, the checks before a disc export, and
// the burn, which runs on a thread of its own and reports to the dialog's window.
#include "export/ui/SelectPatForCD.h"

#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/ui/Feedback.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

// Takes a disc export from choosing the drive to the end of the burn. PrepareDiscExport checks the
// drive and makes the medium's folder, which m_pMediumRoot holds while the export fills it;
// StartBurn then moves it into a CDiscBurnJob and starts the thread. That thread sends its
// progress to the dialog and posts one command at the end, upon which OnBurnDone joins it, shows
// the outcome and frees the job. WaitForBurn does the join without a message for a dialog that is
// closing. A non-null m_pBurnJob marks the drive as taken, and device selection, erasing and the
// free-space query test it first.
constexpr UINT IDS_BURN_ERROR = 5636;            // "Error (%d) - %s"
constexpr UINT IDS_NO_WRITER_FOUND = 5637;
constexpr UINT IDS_SPEED_CAPTION = 5638;         // "%s %d X (=%d KB/Sec)"
constexpr UINT IDS_VOLUME_LABEL = 5639;
constexpr UINT IDS_UNIT_NOT_READY = 5640;        // "CD Write Error (%d) - %s"
constexpr UINT IDS_INFORMATION = 5764;
constexpr UINT IDS_ERROR = 5777;
constexpr UINT IDS_BURN_SUCCEEDED = 5882;
constexpr UINT IDS_MEDIUM_IMAGE_WRITTEN = 12173;     // "The disc image was written:\n%s"
constexpr UINT IDS_CANNOT_WRITE_CDS = 5886;
constexpr UINT IDS_CD_WRITING_ERROR = 5888;
constexpr UINT IDS_NO_TEMP_SPACE = 5891;
constexpr UINT IDS_PREVIOUS_ATTEMPT_FAILED = 5893;
constexpr UINT IDS_ERASE_QUESTION = 5945;
constexpr UINT IDS_CD_WRITING_MESSAGE = 5946;
constexpr UINT IDS_ERASE_NO_WRITER = 5947;
constexpr UINT IDS_ERASE_NOT_ERASABLE = 5948;
constexpr UINT IDS_ERASE_FAILED = 5949;
constexpr UINT IDS_ERASE_DONE = 5950;
constexpr UINT IDS_FINALIZING = 6000;
constexpr UINT IDS_BURN_SUCCESSFUL = 6001;
constexpr UINT IDS_PREPARING = 6002;
constexpr UINT IDS_BURNING = 6003;
constexpr UINT IDS_SPEED_DETECTED = 6004;
constexpr UINT IDS_ERASING = 6005;

// How long the burn waits for the dialog to show one progress step before it goes on.
constexpr UINT kProgressWaitMs = 2000;

} // namespace

// A device's position in the box is its index in the library: OnSelchangeDevice hands GetCurSel
// straight to SelectDevice, so sorting the names would select the wrong drive.
void CSelectPatForCD::FillDeviceList()
{
    IBurnLibrary& library = *m_pBurnLibrary;
    SetDlgItemText(IDC_VERSION, library.GetVer());
    m_cbDevices.ResetContent();
    // The count is asked again before every insertion.
    for (int index = 0; index < library.GetDeviceCount(); ++index)
        m_cbDevices.InsertString(index, library.GetDeviceName(index));
    if (m_cbDevices.GetCount() == 0)
        return;
    m_cbDevices.SetCurSel(0);
    // Setting the selection from code sends no selection-change notification, so the handler is
    // called directly; otherwise the library would not be told of the first device.
    OnSelchangeDevice();
    // Only the image file device: no writer on this computer.
    if (library.GetDeviceCount() == 1 && library.GetDeviceName(0) == BurnImageDeviceName())
        SetDlgItemText(IDC_STATUS, vx::res::LoadString(IDS_NO_WRITER_FOUND));
}

void CSelectPatForCD::OnSelchangeDevice()
{
    if (Burning())
        return;
    CWaitCursor wait;
    m_pBurnLibrary->SelectDevice(m_cbDevices.GetCurSel());
    // The speed is in KB per second, and 150 KB per second count as 1 X: 7200 is shown as 48 X
    // (=7200 KB/Sec). The division drops a fraction.
    int speed = m_pBurnLibrary->GetMaxSpeed();
    SetWindowText(vx::Format(vx::res::LoadString(IDS_SPEED_CAPTION), vx::res::LoadString(IDS_SPEED_DETECTED),
                             speed / 150, speed));
    m_pBurnLibrary->OverrideDriveSpeed(&speed);
    // Another device has another medium.
    if (IsWindow())
        UpdateCapacityGauge(m_dCheckedMB);
}

std::int64_t CSelectPatForCD::MediumFreeKB()
{
    // The drive belongs to a running burn: the last value stands.
    if (Burning())
        return m_nLastFreeKB;
    std::int64_t freeKB = 0;
    std::int64_t capacityKB = 0;
    m_pBurnLibrary->GetFreeSpace_(&freeKB, &capacityKB);
    m_nLastFreeKB = freeKB;
    return freeKB;
}

void CSelectPatForCD::OnEraseCDRW()
{
    if (Busy())
        return;
    // Yes and No both erase: Yes passes 1 to EraseDisc and No passes 0. Cancel leaves the disc
    // alone.
    const int answer = Message(vx::res::LoadString(IDS_ERASE_QUESTION), IDS_CD_WRITING_MESSAGE,
                               MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer != IDYES && answer != IDNO)
        return;
    IBurnLibrary& library = *m_pBurnLibrary;
    if (!library.IsBurner()) {
        Message(vx::res::LoadString(IDS_ERASE_NO_WRITER), IDS_CD_WRITING_ERROR, MB_OK | MB_ICONERROR);
        return;
    }
    if (!library.IsErasable()) {
        Message(vx::res::LoadString(IDS_ERASE_NOT_ERASABLE), IDS_CD_WRITING_ERROR, MB_OK | MB_ICONERROR);
        return;
    }
    SetDlgItemText(IDC_STATUS, vx::res::LoadString(IDS_ERASING));
    bool erased = false;
    {
        CWaitCursor wait;
        erased = library.EraseDisc(answer == IDYES ? 1 : 0) != 0;
    }
    SetDlgItemText(IDC_STATUS, QString());
    if (erased) {
        Message(vx::res::LoadString(IDS_ERASE_DONE), IDS_CD_WRITING_MESSAGE, MB_OK | MB_ICONINFORMATION);
    } else {
        LogError(u"CD Writing : erasing failed: %s", library.GetErrDecription());
        Message(vx::res::LoadString(IDS_ERASE_FAILED), IDS_CD_WRITING_ERROR, MB_OK | MB_ICONERROR);
    }
    // Runs after a failed erase too, so that the gauge follows what the library now reports for
    // the disc.
    UpdateCapacityGauge(m_dCheckedMB);
}

// Returns false with mediumRoot and m_pMediumRoot unchanged when the file picker is cancelled, the
// unit is not ready, the device cannot burn or no folder can be made. An image file chosen here
// stays set when a later check fails.
bool CSelectPatForCD::PrepareDiscExport(QString& mediumRoot)
{
    IBurnLibrary& library = *m_pBurnLibrary;
    // The image file device writes the file the user names.
    if (library.IsImageDevice()) {
        QString chosen;
        // A topmost dialog would stay in front of ordinary windows, so it gives that up while the
        // picker is open. The restore comes before the result is tested, so a cancelled pick gets
        // it back too.
        SetTopMost(FALSE);
        const bool picked = vx::ui::PickSaveFile(this, BurnImageDeviceName(), library.ImageFile(),
                                                 QStringLiteral("ISO image files (*.iso)|*.iso|All files (*.*)|*.*||"),
                                                 OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, chosen);
        SetTopMost(TRUE);
        if (!picked || chosen.isEmpty())
            return false;
        library.SetImageFile(QFileInfo(chosen).absoluteFilePath());
    }
    if (!library.TestUntRready()) {
        Message(vx::Format(vx::res::LoadString(IDS_UNIT_NOT_READY), library.GetErrCode(), library.GetErrDecription()),
                IDS_ERROR, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!library.IsBurner()) {
        Message(vx::res::LoadString(IDS_CANNOT_WRITE_CDS), IDS_ERROR, MB_OK | MB_ICONERROR);
        return false;
    }
    QString failure;
    std::unique_ptr<CDiscMediumRoot> root = CDiscMediumRoot::Create(failure);
    if (!root) {
        LogError(u"CD Writing : no medium root: %s", failure);
        Message(vx::res::LoadString(IDS_NO_TEMP_SPACE), IDS_CD_WRITING_ERROR, MB_OK | MB_ICONERROR);
        SetDlgItemText(IDC_STATUS, vx::res::LoadString(IDS_PREVIOUS_ATTEMPT_FAILED));
        return false;
    }
    m_aCreated << root->Path();
    mediumRoot = root->Path();
    m_pMediumRoot = std::move(root);
    return true;
}

void CSelectPatForCD::StartBurn(const ExportMediumResult& built)
{
    auto job = std::make_unique<CDiscBurnJob>();
    job->dialog = GetSafeHwnd();
    job->library = m_pBurnLibrary.get();
    job->root = std::move(m_pMediumRoot);
    job->label = vx::res::LoadString(IDS_VOLUME_LABEL);
    InsertDiscMedium(*m_pBurnLibrary, job->root->Path(), built);
    m_pBurnLibrary->SetTempLocation(vx::Places::TempFolder());
    EnableControls(false);
    theApp.m_bExportCDRunning = 1;
    // The job is in the member before the thread starts, so Burning() is already true when the
    // first progress arrives. The thread holds a bare pointer to it, so the job must not be freed
    // before the join.
    m_pBurnJob = std::move(job);
    m_pBurnJob->thread = std::thread(&CSelectPatForCD::BurnThreadProc, m_pBurnJob.get());
}

void CSelectPatForCD::BurnThreadProc(CDiscBurnJob* job)
{
    const auto progress = [job](double written, double total) -> int {
        // The dialog's thread is then blocked in join and cannot answer, so a further progress
        // step could wait the full 2000 ms and delay the close.
        if (job->dialogGone.load())
            return 0;
        DWORD_PTR result = 0;
        ::SendMessageTimeout(job->dialog, WM_BURN_PROGRESS, static_cast<WPARAM>(static_cast<std::int64_t>(total)),
                             static_cast<LPARAM>(static_cast<std::int64_t>(written)), SMTO_NORMAL, kProgressWaitMs,
                             &result);
        return 0;
    };
    try {
        // An exception leaving the thread function would end the program, so one derived from
        // std::exception becomes an outcome with code -1. The outcome is stored before the end is
        // posted.
        job->outcome = BurnDiscMedium(*job->library, job->label, progress);
    } catch (const std::exception& e) {
        job->outcome = DiscBurnOutcome{false, -1, QString::fromLocal8Bit(e.what())};
    }
    ::PostMessage(job->dialog, WM_COMMAND, ID_BURN_DONE, 0);
}

LRESULT CSelectPatForCD::OnBurnProgress(WPARAM wParam, LPARAM lParam)
{
    const auto written = static_cast<std::int64_t>(lParam);
    // The states are negative numbers in the place of an amount, so they are tested before
    // anything is shown as kilobytes.
    if (written == static_cast<std::int64_t>(kBurnPreparing)) {
        SetDlgItemText(IDC_STATUS, vx::res::LoadString(IDS_PREPARING));
    } else if (written == static_cast<std::int64_t>(kBurnSucceeded)) {
        SetDlgItemText(IDC_STATUS, vx::res::LoadString(IDS_BURN_SUCCESSFUL));
    } else if (written == static_cast<std::int64_t>(kBurnFinalizing)) {
        SetDlgItemText(IDC_STATUS, vx::res::LoadString(IDS_FINALIZING));
    } else {
        const auto total = static_cast<std::uint32_t>(wParam);
        m_pgWrite.SetRange32(0, static_cast<int>(total));
        m_pgWrite.SetPos(static_cast<int>(written));
        // Kilobytes are shown as megabytes: 358400 of 716800 gives 350.00 / 700.00.
        SetDlgItemText(IDC_WRITTEN, vx::Format(u"%4.2f / %4.2f", static_cast<double>(written) / 1024.0,
                                               static_cast<double>(total) / 1024.0));
        SetDlgItemText(IDC_STATUS, vx::res::LoadString(IDS_BURNING));
    }
    return 0;
}

void CSelectPatForCD::OnBurnDone()
{
    // WaitForBurn may have freed the job while the posted end was still in the queue.
    if (!m_pBurnJob)
        return;
    // The join guarantees that the outcome is completely written before it is read, and a
    // std::thread that is still joinable must not be destroyed.
    if (m_pBurnJob->thread.joinable())
        m_pBurnJob->thread.join();
    const DiscBurnOutcome outcome = m_pBurnJob->outcome;
    if (outcome.succeeded && m_pBurnLibrary && m_pBurnLibrary->IsImageDevice()) {
        // An image file is no disc to take out of a drive: the message names the file.
        LogInfo(u"CD Writing : the disc image %s was written", m_pBurnLibrary->ImageFile());
        Message(vx::Format(vx::res::LoadString(IDS_MEDIUM_IMAGE_WRITTEN),
                           QDir::toNativeSeparators(m_pBurnLibrary->ImageFile())),
                IDS_INFORMATION, MB_OK | MB_ICONINFORMATION);
    } else if (outcome.succeeded) {
        LogInfo(u"CD Writing : the disc was written");
        Message(vx::res::LoadString(IDS_BURN_SUCCEEDED), IDS_INFORMATION, MB_OK | MB_ICONINFORMATION);
    } else {
        LogError(u"CD Writing : (%d) %s", outcome.errorCode, outcome.errorText);
        Message(vx::Format(vx::res::LoadString(IDS_BURN_ERROR), outcome.errorCode, outcome.errorText), IDS_ERROR,
                MB_OK | MB_ICONERROR);
    }
    // The burn's own medium root goes with it.
    m_aCreated.removeAll(m_pBurnJob->root->Path());
    // Freed after the message boxes: while one is open, Busy() stays true and an erase is refused.
    // The root's path had to be read before this.
    m_pBurnJob.reset();
    theApp.m_bExportCDRunning = 0;
    EnableControls(true);
    CloseThroughMainWindow();
}

void CSelectPatForCD::WaitForBurn()
{
    if (!m_pBurnJob)
        return;
    m_pBurnJob->dialogGone.store(true);
    if (m_pBurnJob->thread.joinable())
        m_pBurnJob->thread.join();
    m_pBurnJob.reset();
    theApp.m_bExportCDRunning = 0;
}
