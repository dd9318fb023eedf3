/*
 * Exports selected studies, with the program beside them, into a folder or onto a disc to be
 * burnt. ExportToMedium makes its checks and reads the application's settings on the window's
 * thread, then starts a worker that runs ExportMediumToFolder. The worker reports through posted
 * messages; m_mutex guards the status text and the result that both threads use, and m_nCancel
 * asks the worker to stop. OnExportEnded joins the worker, then starts the burn for a disc or
 * reports the outcome. The dialog closes by posting a command to the main window, and
 * DestroyWindow stops the worker and waits for a burn before the window goes.
 */
#include "export/ui/SelectPatForCD.h"

#include "app/SetupDialog.h"
#include "app/VexaLumoraApp.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "core/StudyFolderSafety.h"
#include "export/formats/DicomExport.h"
#include "export/formats/EmbeddedFileExtractor.h"
#include "export/ui/ExportConversionRun.h"
#include "platform/Places.h"
#include "platform/ui/Feedback.h"
#include "platform/Format.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFileInfo>
#include <QPalette>

#include <algorithm>

namespace {

const QString kDefaults = QStringLiteral("Defaults");
const QString kSingleFileKey = QStringLiteral("CDExportSingleFile");
const QString kCompressedKey = QStringLiteral("CDExportCompressed");
const QString kUseLossyKey = QStringLiteral("CDExportUseLossy");
const QString kDestinationKey = QStringLiteral("CD Destination Folder");

constexpr UINT IDS_NOTHING_TO_DO = 5884;
constexpr UINT IDS_NO_PATIENT_DATA = 5885;
constexpr UINT IDS_PROGRAM_READ_ERROR = 5887;
constexpr UINT IDS_CD_WRITING_ERROR = 5888;
constexpr UINT IDS_NO_PROGRAM = 5889;
constexpr UINT IDS_NO_PROGRAM_CAPTION = 5890;
constexpr UINT IDS_COPY_FAILED = 5894;
constexpr UINT IDS_DONE = 5895;
constexpr UINT IDS_DONE_CAPTION = 5896;
constexpr UINT IDS_CREATING_FOLDERS = 5999;

} // namespace

CSelectPatForCD::CSelectPatForCD(QWidget* parent)
    : CDialog(IDD, parent), m_strProgramPath(vx::Places::ExecutablePath()), m_pBurnLibrary(CreateBurnLibrary())
{
}

CSelectPatForCD::~CSelectPatForCD()
{
    // The worker uses members of this object, and destroying a std::thread that is still joinable
    // ends the program, so it must be joined here even if DestroyWindow did not run.
    StopWorker();
    WaitForBurn();
}

void CSelectPatForCD::StopWorker()
{
    // Nothing to stop when no export was started or it was already joined, which lets both
    // DestroyWindow and the destructor call this.
    if (!m_worker.joinable())
        return;
    // The flag is set before the join; the other way round, the window would wait for the export
    // to run to its end.
    m_nCancel.store(1);
    m_worker.join();
}

BOOL CSelectPatForCD::DestroyWindow()
{
    // A running export is cancelled (its staging folder removed) before the window goes; a running burn is waited for.
    StopWorker();
    WaitForBurn();
    StoreChoices();
    return CDialog::DestroyWindow();
}

void CSelectPatForCD::StoreChoices()
{
    // Stores the choices once per opening of the window. OnInitDialog clears the flag, so
    // reopening the same object stores them again.
    if (m_bChoicesStored)
        return;
    m_bChoicesStored = true;
    theApp.WriteProfileInt(kDefaults, kSingleFileKey, m_bSingleFile ? 1 : 0);
    theApp.WriteProfileInt(kDefaults, kCompressedKey, m_bCompressed ? 1 : 0);
    theApp.WriteProfileInt(kDefaults, kUseLossyKey, m_bUseLossy);
}

void CSelectPatForCD::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DEVICES, m_cbDevices);
    DDX_Control(pDX, IDC_LOAD, m_pgLoad);
    DDX_Control(pDX, IDC_WRITE, m_pgWrite);
    DDX_Control(pDX, IDC_USE_LOSSY, m_chkUseLossy);
}

BOOL CSelectPatForCD::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetTopMost(TRUE);
    m_bChoicesStored = false;
    m_bSingleFile = theApp.GetProfileInt(kDefaults, kSingleFileKey, 1) != 0;
    m_bCompressed = theApp.GetProfileInt(kDefaults, kCompressedKey, 1) != 0;

    FillDeviceList();
    if (m_cbDevices.GetCount() == 0)
        EnableControls(false);
    UpdateCapacityGauge(0);

    m_bUseLossy = theApp.GetProfileInt(kDefaults, kUseLossyKey, 0) != 0 ? 1 : 0;
    // Paints both pairs of boxes as well as the lossy box, so it follows the reading of the three
    // choices.
    RefreshLossyBox();
    return TRUE;
}

BOOL CSelectPatForCD::OnCommand(UINT id, UINT code)
{
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_SINGLE_FILE: OnSingleFile(); return TRUE;
        case IDC_MULTI_FILE: OnMultiFile(); return TRUE;
        case IDC_COMPRESSED: OnCompressed(); return TRUE;
        case IDC_UNCOMPRESSED: OnUncompressed(); return TRUE;
        case IDC_USE_LOSSY: OnUseLossy(); return TRUE;
        case IDC_OUTPUT_TO_FOLDER: OnOutputToFolder(); return TRUE;
        case IDC_CREATE_CD: OnCreateCD(); return TRUE;
        case IDC_ERASE: OnEraseCDRW(); return TRUE;
        case ID_BURN_DONE: OnBurnDone(); return TRUE;
        default: break;
        }
    }
    if (id == IDC_DEVICES && code == CBN_SELCHANGE) {
        OnSelchangeDevice();
        return TRUE;
    }
    return CDialog::OnCommand(id, code);
}

LRESULT CSelectPatForCD::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_EXPORT_STATUS: {
        // The worker writes the text under the same lock. Each message shows the latest text, so a
        // message handled late may show a newer line than the one it was posted for.
        std::lock_guard<std::mutex> lock(m_mutex);
        SetDlgItemText(IDC_STATUS, m_strStatus);
        return 0;
    }
    case WM_EXPORT_ENDED: OnExportEnded(); return 0;
    case WM_BURN_PROGRESS: return OnBurnProgress(wParam, lParam);
    default: return CDialog::OnMessage(message, wParam, lParam);
    }
}

// --- Format choices --------------------------------------------------------------------------------------------------

void CSelectPatForCD::OnSingleFile()
{
    // As in a radio group, the member is set without asking the box, and the repaint puts both
    // boxes of the pair right.
    m_bSingleFile = true;
    RefreshLossyBox();
}

void CSelectPatForCD::OnMultiFile()
{
    m_bSingleFile = false;
    RefreshLossyBox();
}

void CSelectPatForCD::OnCompressed()
{
    m_bCompressed = true;
    RefreshLossyBox();
}

void CSelectPatForCD::OnUncompressed()
{
    m_bCompressed = false;
    RefreshLossyBox();
}

void CSelectPatForCD::OnUseLossy()
{
    m_bUseLossy = m_chkUseLossy.GetCheck() == BST_CHECKED ? 1 : 0;
    RefreshLossyBox();
}

// The pairs and the lossy box from the members.
void CSelectPatForCD::RefreshLossyBox()
{
    ShowExportChoices(*this, {IDC_SINGLE_FILE, IDC_MULTI_FILE, IDC_COMPRESSED, IDC_UNCOMPRESSED}, m_bSingleFile,
                      m_bCompressed, m_chkUseLossy, m_bUseLossy != 0);
}

// --- Gauge and buttons -----------------------------------------------------------------------------------------------

void CSelectPatForCD::UpdateCapacityGauge(double megabytes, int)
{
    // A running burn keeps the gauge and the buttons as they are, and the drive is left alone.
    if (Burning())
        return;
    // The size is remembered so that the gauge and buttons can be refreshed later without
    // measuring the studies again, as happens after an export that was refused or cancelled.
    m_dCheckedMB = megabytes;
    const MediumGauge gauge = ComputeMediumGauge(megabytes, MediumFreeKB());
    m_dMBToWrite = gauge.mbToWrite;
    m_nAvailableMB = gauge.availableMB;
    // An empty range would show the bar as busy: without free space the bar is empty.
    m_pgLoad.SetRange32(0, std::max(gauge.rangeMax, 1));
    // The position is capped at the end of the range: with a range of 700 and a position of 900
    // the bar stands at 700. With a range of 0 it stands at 0 on the substitute range of 0 to 1.
    m_pgLoad.SetPos(gauge.rangeMax > 0 ? std::min(gauge.position, gauge.rangeMax) : 0);
    SetDlgItemText(IDC_LOAD_VALUE, gauge.valueText);
    if (QWidget* value = GetDlgItemWidget(IDC_LOAD_VALUE)) {
        QPalette palette = value->palette();
        // The default palette's colour is set when the gauge is not red, which takes back the red
        // of an earlier, too large selection.
        palette.setColor(QPalette::WindowText, gauge.red ? QColor(255, 0, 0) : QPalette().color(QPalette::WindowText));
        value->setPalette(palette);
    }
    // A running export keeps its buttons disabled until it ends.
    if (Busy())
        return;
    // EnableControls switches on four buttons, including the two that depend on the gauge, so it
    // has to run before these are set one by one. Cancel and Erase stay enabled.
    EnableControls(true);
    GetDlgItem(IDC_CREATE_CD).EnableWindow(gauge.createCDEnabled ? TRUE : FALSE);
    GetDlgItem(IDC_OUTPUT_TO_FOLDER).EnableWindow(gauge.outputToFolderEnabled ? TRUE : FALSE);
}

void CSelectPatForCD::EnableControls(bool enable)
{
    for (int id : {IDC_CREATE_CD, IDCANCEL, IDC_OUTPUT_TO_FOLDER, IDC_ERASE})
        GetDlgItem(id).EnableWindow(enable ? TRUE : FALSE);
}

int CSelectPatForCD::Message(const QString& text, UINT captionId, UINT style)
{
    // The dialog itself is topmost and could cover the message box, so it gives that up while the
    // box is open.
    SetTopMost(FALSE);
    const int answer = theApp.MessageBoxWithCaptionId(this, text, captionId, style);
    SetTopMost(TRUE);
    return answer;
}

void CSelectPatForCD::CloseThroughMainWindow()
{
    // The command is posted and not sent, so the main window handles it after the current handler
    // has returned and the dialog is not taken down in the middle of its own code. Without a main
    // window or parent nothing happens.
    CWndBase* main = m_pMainDlg ? m_pMainDlg : GetParentWnd();
    if (main)
        main->PostMessage(WM_COMMAND, ID_CREATE_EXPORT_CD, 0);
}

void CSelectPatForCD::OnCancel()
{
    // A running export does not hold the dialog back here, since DestroyWindow cancels it.
    if (Burning())   // the dialog stays until its burn has ended
        return;
    CloseThroughMainWindow();
}

// --- Export ----------------------------------------------------------------------------------------------------------

void CSelectPatForCD::OnOutputToFolder()
{
    m_strDestinationFolder =
        theApp.GetProfileString(kDefaults, kDestinationKey, vx::Places::MapWindowsPath(QStringLiteral("C:\\temp\\")));
    // BrowseForFolder takes this as its starting point and leaves the chosen folder in it.
    QString folder = WithoutTrailingSeparator(m_strDestinationFolder);
    SetTopMost(FALSE);
    CSetupDialog setup;
    const int chosen = setup.BrowseForFolder(folder, FALSE, FALSE, TRUE, FALSE, this);
    SetTopMost(TRUE);
    if (chosen != IDOK)
        return;
    m_strDestinationFolder = folder;
    theApp.WriteProfileString(kDefaults, kDestinationKey, folder);
    ExportToMedium(true, folder);
}

void CSelectPatForCD::OnCreateCD()
{
    // A disc has no destination chosen by the user; PrepareDiscExport fills in the target folder.
    ExportToMedium(false, QString());
}

bool CSelectPatForCD::DeleteFolderTree(const QString& folder)
{
    // The guard is built anew for each call, so it carries the current image root, the program's
    // own folder and the folders created so far. The leading :: is needed because this method
    // hides the free function of the same name.
    const DeleteFolderGuard guard{theApp.m_szImageRoot, QFileInfo(m_strProgramPath).absolutePath(), m_aCreated};
    return ::DeleteFolderTree(folder, guard);
}

void CSelectPatForCD::ExportToMedium(bool toFolder, const QString& destination)
{
    // There is one m_worker, and assigning a new thread to it while the old one is joinable would
    // end the program.
    if (Busy())
        return;
    EnableControls(false);
    // The buttons are disabled from here on, so each early return below has to call this to set
    // them again from the last known size.
    auto end = [&] { UpdateCapacityGauge(m_dCheckedMB); };
    // Studies set on the dialog take precedence over the application's own selection list.
    const QStringList studies = m_astrStudies.isEmpty() ? theApp.m_aCDStudyPaths : m_astrStudies;
    if (studies.isEmpty()) {
        Message(vx::res::LoadString(IDS_NO_PATIENT_DATA), IDS_NOTHING_TO_DO, MB_OK);
        end();
        return;
    }
    QString target = destination;
    if (!toFolder && !PrepareDiscExport(target)) {   // the checks said why
        end();
        return;
    }
    // The medium's trees would replace the files of the image root's own studies.
    const QString imageRoot = theApp.m_szImageRoot;
    if (!imageRoot.isEmpty() && IsPathBelowRoot(destination + QStringLiteral("/x"), imageRoot)) {
        LogError(u"Export medium : the folder %s lies in the image root %s", destination, imageRoot);
        Message(vx::Format(vx::res::LoadString(IDS_DICOM_EXPORT_IN_IMAGE_ROOT), QDir::toNativeSeparators(destination),
                           QDir::toNativeSeparators(imageRoot)),
                IDS_CD_WRITING_ERROR, MB_OK | MB_ICONERROR);
        end();
        return;
    }
    // A folder holds one export: an earlier export of these studies there is replaced whole, or nothing is done.
    bool replaceEarlier = false;
    // Only a folder chosen by the user is searched for an earlier export. Without a Yes nothing
    // has been written there yet, so the method can simply return.
    if (toFolder) {
        const QStringList earlier = EarlierExports(studies, destination, ExportLayout::Medium);
        if (!earlier.isEmpty()) {
            if (Message(EarlierExportsQuestion(destination, earlier), IDS_CORE_WARNING_CAPTION,
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
                LogInfo(u"Export medium : %s holds an earlier export of the studies; nothing exported", destination);
                end();
                return;
            }
            replaceEarlier = true;
        }
    }
    const QString startFile = ExtractResourceFile(QStringLiteral("Autorun"));
    if (startFile.isEmpty()) {   // the extractor showed why
        // OnExportEnded takes a set m_pMediumRoot as the sign that a disc is to be burnt, so a run
        // that stops early must not leave one behind.
        m_pMediumRoot.reset();
        end();
        return;
    }
    if (!QFileInfo(m_strProgramPath).isAbsolute()) {
        m_pMediumRoot.reset();
        Message(vx::res::LoadString(IDS_PROGRAM_READ_ERROR), IDS_CD_WRITING_ERROR, MB_OK);
        end();
        return;
    }
    SetDlgItemText(IDC_STATUS, vx::res::LoadString(IDS_CREATING_FOLDERS));
    // A missing program is only a warning: the export carries on after the box is closed.
    if (!QFileInfo(MediumProgramSource(m_strProgramPath)).isFile())
        Message(vx::res::LoadString(IDS_NO_PROGRAM), IDS_NO_PROGRAM_CAPTION, MB_OK | MB_ICONWARNING);
    // The folder is recorded only if this call created it; one that existed before is not.
    // DeleteFolderTree passes the record on to its guard.
    if (toFolder && !QFileInfo(destination).isDir() && CreateExportFolder(destination))
        m_aCreated << QDir::cleanPath(destination);

    ExportMediumInputs in;
    in.replaceEarlier = replaceEarlier;
    // Kept for the message about a full destination, which is built after this method's local
    // variables are gone.
    m_strMediumDestination = target;
    in.studies = studies;
    in.destination = target;
    in.programPath = m_strProgramPath;
    in.startFilePath = startFile;
    // The worker reads the dialog's own flag through this pointer, so the dialog must not go
    // before the worker is joined.
    in.cancel = &m_nCancel;
    ExportChoices choices;
    choices.singleFile = m_bSingleFile;
    choices.compressed = m_bCompressed;
    // The lossy box keeps its check while disabled, so the check counts only together with
    // compression: checked but uncompressed gives false.
    choices.useLossy = m_bCompressed && m_bUseLossy != 0;
    choices.lossyQuality = m_nLossyQuality;
    // The application's inputs are read here, once, on the window's thread.
    const ExportConversionInputs conversion = ReadExportConversionInputs(QString(), false, choices);
    // The settings are captured by value and copied again for each call, where just the study
    // folder is filled in. The conversion can thus run on the worker without reading theApp there.
    in.convert = [conversion](const QString& folder) {
        ExportConversionInputs c = conversion;
        c.studyFolder = folder;
        return ConvertExportedStudy(c);
    };
    const QString creating = vx::res::LoadString(IDS_CREATING_FOLDERS);
    in.status = [this, creating](const QString& study, const QString& file) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The text has the general line first, then the study's path and the file on lines of
            // their own; with no study it has just the first line and the file.
            m_strStatus = creating + u'\n' + (study.isEmpty() ? file : QDir::toNativeSeparators(study) + u'\n' + file);
        }
        // Posted after the lock is released. The worker does not touch the control itself, because
        // the window's thread sets the text.
        PostMessage(WM_EXPORT_STATUS);
    };
    // Cleared before the thread starts, or the flag left by an earlier cancel would stop the new
    // export at once.
    m_nCancel.store(0);
    // The inputs are captured by value, because this method returns while the worker is still
    // using them.
    m_worker = std::thread([this, in] {
        // The export runs without the lock: the status callback takes the same mutex, which is not
        // recursive, and the window needs it to show progress. It is held just to store the
        // result.
        ExportMediumResult result = ExportMediumToFolder(in);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_result = std::move(result);
        }
        // Posted last, after the result is stored, so OnExportEnded finds it complete.
        PostMessage(WM_EXPORT_ENDED);
    });
}

void CSelectPatForCD::OnExportEnded()
{
    // The message is the worker's last step, so this wait is short. It also leaves m_worker ready
    // to take the next thread.
    if (m_worker.joinable())
        m_worker.join();
    ExportMediumResult result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        result = m_result;
    }
    SetDlgItemText(IDC_STATUS, QString());
    // A finished medium with a root belongs to a disc, so the burn takes over from here: the root
    // is kept and the buttons stay as they are.
    if (result.status == ExportMediumStatus::Done && m_pMediumRoot) {
        StartBurn(result);
        return;
    }
    m_pMediumRoot.reset();   // a disc's medium that will not be burnt
    switch (result.status) {
    case ExportMediumStatus::Done:
        // For a folder the work is done at this point, so the dialog closes itself after the
        // message.
        LogInfo(u"Export medium : written into %s", m_strDestinationFolder);
        Message(vx::res::LoadString(IDS_DONE), IDS_DONE_CAPTION, MB_OK);
        EnableControls(true);
        CloseThroughMainWindow();
        return;
    // This case and a bad program path break out to the gauge refresh at the end, so the dialog
    // stays open and can be used again. A failed conversion or copy closes it instead.
    case ExportMediumStatus::NothingSelected:
        Message(vx::res::LoadString(IDS_NO_PATIENT_DATA), IDS_NOTHING_TO_DO, MB_OK);
        break;
    case ExportMediumStatus::ProgramPathBad:
        Message(vx::res::LoadString(IDS_PROGRAM_READ_ERROR), IDS_CD_WRITING_ERROR, MB_OK);
        break;
    case ExportMediumStatus::ConversionFailed:
    case ExportMediumStatus::CopyFailed: {
        LogError(u"Export medium : %s", result.failure);
        // The real reason first: a full destination in one line; the conversion's own reasons (no question whether
        // the disk is full); a copy that failed otherwise, with the file and its reason.
        std::vector<ExportConversionMessage> messages;
        if (result.destinationFull)
            messages.push_back(DestinationFullMessage(m_strMediumDestination, result.failedFiles, result.fullFile));
        else if (result.status == ExportMediumStatus::ConversionFailed)
            messages = ExportConversionMessages(result.conversion, result.failedStudy);
        else
            messages.push_back({vx::res::LoadString(IDS_COPY_FAILED) + QStringLiteral("\n\n")
                                    + QDir::toNativeSeparators(result.failure),
                                IDS_CD_WRITING_ERROR});
        // A conversion can give several messages; they are shown one after another, and the dialog
        // closes after the last.
        for (const ExportConversionMessage& message : messages)
            Message(message.text, message.captionId, MB_OK | MB_ICONERROR);
        EnableControls(true);
        CloseThroughMainWindow();
        return;
    }
    // The user stopped the export, so no message is shown.
    case ExportMediumStatus::Cancelled: break;
    }
    // Sets the buttons from the last known size, since they have been disabled since the export
    // began.
    UpdateCapacityGauge(m_dCheckedMB);
}
