/*
 * Numbers windows so that the link record can name them, and runs the connection to the
 * acquisition program. Connect locates the executable through the registry and looks for its
 * window; if there is none, it starts the program and looks again, then puts the window's number
 * in the record. SendRecord turns that number back into a window at each send and passes the
 * message on as WM_COPYDATA. The dialog for the 3D program only hides and ends itself.
 */
#include "app/SiblingLinks.h"

#include "app/AcquisitionLinkRecord.h"
#include "app/VexaLumoraApp.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <map>
#include <mutex>

HWND g_hAcquisitionWnd;

namespace {

constexpr char16_t kAcquireKey[] = u"Software\\Corvane\\VexaAcquire";
constexpr char16_t kTitlePrefix[] = u"VexaAcquire TEST";

std::mutex g_numbersMutex;
// Weak references: the table does not keep a window's link alive, and an expired entry marks a
// window that is gone.
std::map<DWORD, std::weak_ptr<vx::ui::detail::WindowLink>> g_numbers;
// Starts at 1 because GetWindowNumber returns 0 for no window.
DWORD g_nextNumber = 1;

} // namespace

DWORD GetWindowNumber(const HWND& window)
{
    if (!window)
        return 0;
    std::lock_guard<std::mutex> lock(g_numbersMutex);
    // One pass both searches and drops expired entries; erase returns the next element, so the
    // loop advances only when nothing was removed. A window already listed gets its old number
    // back.
    for (auto it = g_numbers.begin(); it != g_numbers.end();) {
        const auto link = it->second.lock();
        if (!link) {
            it = g_numbers.erase(it);
            continue;
        }
        if (link == window.Link())
            return it->first;
        ++it;
    }
    const DWORD number = g_nextNumber++;
    g_numbers[number] = window.Link();
    return number;
}

HWND FindWindowByNumber(DWORD number)
{
    std::lock_guard<std::mutex> lock(g_numbersMutex);
    const auto it = g_numbers.find(number);
    if (it == g_numbers.end())
        return HWND();
    // Locking yields a link that stays alive for the returned handle; an expired one gives an
    // empty handle, like an unknown number.
    auto link = it->second.lock();
    return link ? HWND(std::move(link)) : HWND();
}

// --- 3D program ---------------------------------------------------------------------------------------------------

CKiroCommunications::CKiroCommunications(QWidget* parent) : CDialog(5444, parent) {}

BOOL CKiroCommunications::OnInitDialog()
{
    CDialog::OnInitDialog();
    ShowWindow(SW_HIDE);
    // Ending the dialog during its own initialisation means it never stays open for the user.
    EndDialog(IDCANCEL);
    return TRUE;
}

// --- Acquisition program ------------------------------------------------------------------------------------------

CVexaAcquireCommunications::CVexaAcquireCommunications(QWidget* parent) : CDialog(5464, parent) {}

CVexaAcquireCommunications::~CVexaAcquireCommunications()
{
    if (m_hTargetWnd && m_bConnected)
        SendRecord(3);
    if (m_hProcess)
        CloseHandle(m_hProcess);
}

bool CVexaAcquireCommunications::LocateProgram()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, QString::fromUtf16(kAcquireKey), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        theApp.MessageBoxFromIds(this, IDS_NO_ACQUISITION_INFORMATION, IDS_REGISTRY_ERROR, MB_OK);
        return false;
    }
    QString folder;
    const LONG read = vx::RegQueryString(key, QStringLiteral("AppPath"), folder);
    // Closed before the result is tested, so the failure path releases the key too.
    RegCloseKey(key);
    if (read != ERROR_SUCCESS) {
        theApp.MessageBoxFromIds(this, IDS_CANNOT_FIND_ACQUISITION, IDS_REGISTRY_ERROR, MB_OK);
        return false;
    }
    m_szProgramFolder = folder.left(kMaxPath - 1);
    m_szExePath = (m_szProgramFolder + QStringLiteral("/VexaAcquire.exe")).left(kMaxPath - 1);
    // Opening the file proves that it exists and is readable by this user; it does not show that
    // it can be executed.
    if (std::FILE* file = std::fopen(QFile::encodeName(m_szExePath).constData(), "rb")) {
        std::fclose(file);
        return true;
    }
    theApp.MessageBoxWithCaptionId(this, vx::Format(vx::res::LoadString(IDS_ACQUISITION_FILE_MISSING), m_szExePath),
                                   IDS_CANNOT_FIND_ACQUISITION, MB_OK);
    return false;
}

bool CVexaAcquireCommunications::FindProgramWindow()
{
    // Canonical paths resolve symbolic links, so two routes to the same executable compare equal.
    // A missing file gives an empty path, which must not count as a match.
    const QString located = QFileInfo(m_szExePath).canonicalFilePath();
    const bool ourProcess = !located.isEmpty() && located == QFileInfo(vx::Places::ExecutablePath()).canonicalFilePath();
    const DWORD start = GetTickCount();
    HWND found;
    do {
        g_hAcquisitionWnd = HWND();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            CWndBase* wnd = CWndBase::FromWidget(w);
            if (wnd && wnd->IsWindow() && w->windowTitle().left(kMaxPath).startsWith(QString::fromUtf16(kTitlePrefix)))
                g_hAcquisitionWnd = wnd->GetSafeHwnd();   // the last one listed wins
        }
        // Only windows of this process can be listed: one counts when this process runs the located executable.
        if (g_hAcquisitionWnd && ourProcess)
            found = g_hAcquisitionWnd;
        if (!found)
            Sleep(10);
    } while (!found && GetTickCount() - start < kFindTimeoutMs);
    return static_cast<bool>(found);
}

bool CVexaAcquireCommunications::StartProgram()
{
    LocateProgram();
    DWORD processId = 0;
    HANDLE process = vx::StartProcess(m_szExePath, QStringList(), m_szProgramFolder, &processId);
    if (!process) {
        theApp.MessageBoxWithCaptionId(this, vx::Format(vx::res::LoadString(IDS_ACQUISITION_NOT_STARTED), m_szExePath),
                                       IDS_CANNOT_START_ACQUISITION, MB_OK);
        return false;
    }
    // The old handle is released only once the new process has started, so a failed start leaves
    // it in place. The destructor closes the last one.
    if (m_hProcess)
        CloseHandle(m_hProcess);
    m_hProcess = process;
    return true;
}

bool CVexaAcquireCommunications::Connect()
{
    if (!LocateProgram())
        return false;
    if (!FindProgramWindow()) {
        if (!StartProgram()) {
            theApp.MessageBoxFromIds(this, IDS_CANNOT_START_ACQUISITION, IDS_ACQUISITION_START_ERROR, MB_OK);
            return false;
        }
        if (!FindProgramWindow()) {
            theApp.MessageBoxFromIds(this, IDS_CANNOT_FIND_ACQUISITION, IDS_ACQUISITION_FIND_ERROR, MB_OK);
            return false;
        }
    }
    theApp.m_AcquisitionLinkRecord.SetAcquisitionWindow(GetWindowNumber(g_hAcquisitionWnd));
    return true;
}

LRESULT CVexaAcquireCommunications::SendRecord(int type)
{
    AcquisitionLinkRecord& record = theApp.m_AcquisitionLinkRecord;
    // Looked up afresh for each message, so a window that has closed since Connect resolves to an
    // empty handle, not a stale one.
    m_hTargetWnd = FindWindowByNumber(record.GetAcquisitionWindow());
    record.SetMessageType(type);
    COPYDATASTRUCT data;
    data.dwData = static_cast<std::uintptr_t>(type);
    // Only types 5 and 6 carry the record's bytes; for the others the type number is the message.
    // The pointer refers to the record itself, not to a copy.
    if (type == 5 || type == 6) {
        data.cbData = static_cast<DWORD>(record.bytes.size());
        data.lpData = record.bytes.data();
    }
    return ::SendMessage(m_hTargetWnd, WM_COPYDATA, record.GetSenderWindow(), reinterpret_cast<LPARAM>(&data));
}
