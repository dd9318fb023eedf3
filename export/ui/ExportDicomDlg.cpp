/*
 * Runs a DICOM export from a modal dialog: it checks the destination, stages the files in a folder
 * inside it, converts them there and publishes them as the last step. ExportStudyFiles and
 * ExportPanFile differ in what they stage, but both pass through PrepareDestination and end in
 * FinishExport, which discards the staging folder on a failure. The earlier export that the user
 * agreed to replace travels between those two steps in m_astrEarlier. The format choices live in
 * members, and RefreshLossyBox repaints the controls from them after a click.
 */
#include "export/ui/ExportDicomDlg.h"

#include "app/SetupDialog.h"
#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "core/StudyFolderSafety.h"
#include "export/formats/DicomExport.h"
#include "export/formats/ExportMedium.h"
#include "export/ui/ExportConversionRun.h"
#include "platform/Format.h"
#include "platform/ui/Feedback.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kDefaults = QStringLiteral("Defaults");
const QString kExportFolderKey = QStringLiteral("DICOM Export Folder");
const QString kSingleFileKey = QStringLiteral("DICOMExportSingleFile");
const QString kCompressedKey = QStringLiteral("DICOMExportCompressed");
const QString kUseLossyKey = QStringLiteral("DICOMExportUseLossy");

constexpr UINT IDS_CANNOT_CREATE_EXPORT_FOLDER = 5633;
constexpr UINT IDS_NOTHING_TO_DO = 5884;
constexpr UINT IDS_DONE_TEXT = 5895;
constexpr UINT IDS_INFO_CAPTION = 5764;

} // namespace

CExportDicomDlg::CExportDicomDlg(QWidget* parent) : CDialog(IDD, parent) {}

CExportDicomDlg::~CExportDicomDlg()
{
    // The list is created by FillFileList on first use and owned here; it is still null when no
    // study export was tried.
    delete m_pFileList;
}

INT_PTR CExportDicomDlg::DoModal()
{
    const INT_PTR result = CDialog::DoModal();
    // StoreChoices reads the members and not the controls, so it can run after the modal loop has
    // ended.
    StoreChoices();
    return result;
}

void CExportDicomDlg::StoreChoices()
{
    // The PAN-only mode's forced choices are no choices of the user's.
    if (m_bPanOnly)
        return;
    theApp.WriteProfileInt(kDefaults, kSingleFileKey, m_bSingleFile ? 1 : 0);
    theApp.WriteProfileInt(kDefaults, kCompressedKey, m_bCompressed ? 1 : 0);
    theApp.WriteProfileInt(kDefaults, kUseLossyKey, m_nUseLossy);
}

void CExportDicomDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DESTINATION, m_edDestination);
    DDX_Control(pDX, IDC_USE_LOSSY, m_chkUseLossy);
}

BOOL CExportDicomDlg::OnInitDialog()
{
    // The base call comes first because the edit field and the lossy box used below are bound to
    // their controls through DoDataExchange.
    CDialog::OnInitDialog();
    SetTopMost(TRUE);
    if (m_bPanOnly) {
        // A single panoramic image goes out as one uncompressed file, so the profile is not read
        // and the four boxes are disabled below.
        m_bSingleFile = true;
        m_bCompressed = false;
    } else {
        m_bSingleFile = theApp.GetProfileInt(kDefaults, kSingleFileKey, 1) != 0;
        m_bCompressed = theApp.GetProfileInt(kDefaults, kCompressedKey, 1) != 0;
    }
    if (m_bPanOnly) {
        for (int id : {IDC_SINGLE_FILE, IDC_MULTI_FILE, IDC_COMPRESSED, IDC_UNCOMPRESSED})
            GetDlgItem(id).EnableWindow(FALSE);
    }
    m_edDestination.SetWindowText(m_strDestination);
    // This also paints the two pairs of boxes, through RefreshLossyBox, so it has to come after
    // m_bSingleFile and m_bCompressed are set.
    LoadLossyChoice();
    return TRUE;
}

BOOL CExportDicomDlg::OnCommand(UINT id, UINT code)
{
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_SINGLE_FILE: OnSingleFile(); return TRUE;
        case IDC_MULTI_FILE: OnMultiFile(); return TRUE;
        case IDC_COMPRESSED: OnCompressed(); return TRUE;
        case IDC_UNCOMPRESSED: OnUncompressed(); return TRUE;
        // OK is handled here and not passed to the base class, because the dialog may close only
        // when the export returns TRUE.
        case IDOK: OnBnClickedOk(); return TRUE;
        case IDC_BROWSE: OnBrowse(); return TRUE;
        case IDC_USE_LOSSY: OnUseLossy(); return TRUE;
        default: break;
        }
    }
    return CDialog::OnCommand(id, code);
}

void CExportDicomDlg::OnSingleFile()
{
    // The handler sets the member without asking the box for its state, and the repaint then sets
    // both boxes of the pair. A click on a box that is already checked therefore leaves it
    // checked, as with a radio button.
    m_bSingleFile = true;
    RefreshLossyBox();
}

void CExportDicomDlg::OnMultiFile()
{
    m_bSingleFile = false;
    RefreshLossyBox();
}

void CExportDicomDlg::OnCompressed()
{
    m_bCompressed = true;
    RefreshLossyBox();
}

void CExportDicomDlg::OnUncompressed()
{
    // m_nUseLossy is left as it is, so the lossy choice returns when the user switches back to
    // compressed.
    m_bCompressed = false;
    RefreshLossyBox();
}

void CExportDicomDlg::OnUseLossy()
{
    m_nUseLossy = m_chkUseLossy.GetCheck() == BST_CHECKED ? 1 : 0;
    RefreshLossyBox();
}

void CExportDicomDlg::LoadLossyChoice()
{
    // The stored number is reduced to 0 or 1; a stored 5, for example, becomes 1. PAN-only mode
    // gives 0 whatever the profile holds.
    m_nUseLossy = m_bPanOnly ? 0 : (theApp.GetProfileInt(kDefaults, kUseLossyKey, 0) != 0 ? 1 : 0);
    RefreshLossyBox();
}

void CExportDicomDlg::RefreshLossyBox()
{
    ShowExportChoices(*this, {IDC_SINGLE_FILE, IDC_MULTI_FILE, IDC_COMPRESSED, IDC_UNCOMPRESSED}, m_bSingleFile,
                      m_bCompressed, m_chkUseLossy, m_nUseLossy != 0);
}

void CExportDicomDlg::OnBrowse()
{
    CSetupDialog setup;
    QString folder = m_edDestination.GetWindowText();
    if (folder.isEmpty())
        folder = m_strDestination;
    // The folder variable is both the starting point and the answer: after IDOK it holds the
    // chosen path. Any other result leaves the edit field and the profile untouched.
    if (setup.BrowseForFolder(folder, FALSE, FALSE, FALSE, TRUE, this) != IDOK)
        return;
    m_strDestination = folder;
    theApp.WriteProfileString(kDefaults, kExportFolderKey, m_strDestination);
    m_edDestination.SetWindowText(m_strDestination);
}

void CExportDicomDlg::OnBnClickedOk()
{
    CWaitCursor wait;
    // The edit field decides, since the user may have typed a path without browsing. The path is
    // stored before the export starts, so it is remembered even when the export is refused or
    // fails.
    m_strDestination = m_edDestination.GetWindowText().trimmed();
    theApp.WriteProfileString(kDefaults, kExportFolderKey, m_strDestination);
    if (m_bPanOnly ? ExportPanFile() : ExportStudyFiles())
        EndDialog(IDOK);
}

void CExportDicomDlg::FillFileList(const QString& folder)
{
    if (!m_pFileList)
        m_pFileList = new QStringList;
    m_pFileList->clear();
    // QDir takes an empty path as the current directory, so without this return the program's
    // working folder would be listed.
    if (folder.isEmpty())
        return;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        m_pFileList->append(entry.absoluteFilePath());
}

CExportDicomDlg::Destination CExportDicomDlg::PrepareDestination(bool& created)
{
    // The dialog stays open after a refusal, so a list from the previous try may still be here and
    // must not count for a new destination.
    m_astrEarlier.clear();
    // The files moved in would replace a study's own files, or become a study of their own.
    const QString root = theApp.m_szImageRoot;
    // The test asks about a file inside the destination, so that the root itself is caught too:
    // with the root D:/images and the same folder as destination, it is D:/images/x that lies
    // below the root.
    if (!root.isEmpty() && IsPathBelowRoot(m_strDestination + QStringLiteral("/x"), root)) {
        LogError(u"CExportDicomDlg: the export folder %s lies in the image root %s", m_strDestination, root);
        theApp.MessageBoxWithCaptionId(this,
                                       vx::Format(vx::res::LoadString(IDS_DICOM_EXPORT_IN_IMAGE_ROOT),
                                                  QDir::toNativeSeparators(m_strDestination),
                                                  QDir::toNativeSeparators(root)),
                                       IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        return Destination::Refused;
    }
    // This must be read before CreateExportFolder, after which the folder exists either way. The
    // callers use it to decide whether to remove the folder again.
    created = !QFileInfo::exists(m_strDestination);
    if (!CreateExportFolder(m_strDestination)) {
        LogError(u"CExportDicomDlg: cannot create the export folder %s", m_strDestination);
        theApp.MessageBoxFromIds(this, IDS_CANNOT_CREATE_EXPORT_FOLDER, IDS_INFO_CAPTION, MB_OK | MB_ICONERROR);
        return Destination::NotCreated;
    }
    // An earlier export of this study there is replaced whole, or nothing is exported.
    m_astrEarlier = EarlierExports({ExportedStudy()}, m_strDestination, ExportLayout::Files);
    // The question appears only when something was found, and No is the default button, so
    // pressing Enter by habit does not replace an export.
    if (!m_astrEarlier.isEmpty()
        && theApp.MessageBoxWithCaptionId(this, EarlierExportsQuestion(m_strDestination, m_astrEarlier),
                                          IDS_CORE_WARNING_CAPTION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES) {
        LogInfo(u"CExportDicomDlg: %s holds an earlier export of the study; nothing exported", m_strDestination);
        return Destination::Refused;
    }
    // The files already agreed to be replaced are passed along, so that this second question is
    // about DICOM files of other exports.
    if (DicomExportForeignFiles(m_strDestination, m_astrEarlier).isEmpty())
        return Destination::Ready;
    const QString question =
        vx::Format(vx::res::LoadString(IDS_DICOM_EXPORT_FOREIGN_FILES), QDir::toNativeSeparators(m_strDestination));
    if (theApp.MessageBoxWithCaptionId(this, question, IDS_CORE_WARNING_CAPTION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        == IDYES)
        return Destination::Ready;
    LogInfo(u"CExportDicomDlg: %s holds DICOM files of another export; nothing exported", m_strDestination);
    return Destination::Refused;
}

QString CExportDicomDlg::ExportedStudy() const
{
    return m_bPanOnly ? m_strPanFile : theApp.m_szStudyFolder;
}

BOOL CExportDicomDlg::ExportPanFile()
{
    bool created = false;
    // Here a folder that could not be created leaves the dialog open just like a refusal, whereas
    // ExportStudyFiles closes it in that case.
    if (PrepareDestination(created) != Destination::Ready)
        return FALSE;
    const DicomExportStage stage = StageDicomPanExport(m_strPanFile, m_strDestination);
    return FinishExport(stage.staging, stage.failures, created);
}

BOOL CExportDicomDlg::ExportStudyFiles()
{
    // The list only answers whether the study folder holds files at all; the staging below is
    // given the folder and not this list.
    FillFileList(theApp.m_szStudyFolder);
    if (m_pFileList->isEmpty()) {
        theApp.MessageBoxFromIds(this, IDS_NOTHING_TO_DO, IDS_INFO_CAPTION, MB_OK);
        return TRUE;
    }
    bool created = false;
    // A refusal keeps the dialog open for another choice. NotCreated has already shown its error,
    // and the export then ends as one with nothing to do.
    switch (PrepareDestination(created)) {
    case Destination::Ready: break;
    case Destination::Refused: return FALSE;   // the user may choose another folder
    case Destination::NotCreated:
        theApp.MessageBoxFromIds(this, IDS_NOTHING_TO_DO, IDS_INFO_CAPTION, MB_OK);
        return TRUE;
    }
    const DicomExportStage stage = StageDicomExport(theApp.m_szStudyFolder, m_strDestination);
    // Nothing copied and nothing failed means there is nothing to publish. If there were failures,
    // FinishExport reports them instead.
    if (stage.failures.isEmpty() && stage.copied.isEmpty()) {
        // The staging folder lies inside the destination, so it has to go first: rmdir removes
        // only an empty folder.
        RemoveDicomExportStaging(stage.staging);
        if (created)
            QDir().rmdir(m_strDestination);
        theApp.MessageBoxFromIds(this, IDS_NOTHING_TO_DO, IDS_INFO_CAPTION, MB_OK);
        return TRUE;
    }
    return FinishExport(stage.staging, stage.failures, created);
}

// Takes over a staged export and brings it to an end. It returns TRUE on failure as well, so the
// dialog closes once staging has been reached, and the user has seen either the reason or the
// closing message.
BOOL CExportDicomDlg::FinishExport(const QString& staging, const QStringList& failures, bool created)
{
    auto discard = [&] {
        RemoveDicomExportStaging(staging);
        if (created)
            QDir().rmdir(m_strDestination);   // only when it stayed empty
    };
    auto showFailure = [&](const QString& reason) {
        theApp.MessageBoxWithCaptionId(this,
                                       vx::Format(vx::res::LoadString(IDS_DICOM_EXPORT_FAILED),
                                                  QDir::toNativeSeparators(m_strDestination), reason),
                                       IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
    };
    // One file that could not be staged drops the whole export, so the destination does not
    // receive part of a study.
    if (!failures.isEmpty()) {
        discard();
        showFailure(failures.join(u'\n'));
        return TRUE;
    }
    ExportChoices choices;
    // The PAN-only form is enforced here again, independently of the members. The lossy quality
    // keeps the default of ExportChoices, as this dialog offers no control for it.
    choices.singleFile = m_bPanOnly || m_bSingleFile;
    choices.compressed = !m_bPanOnly && m_bCompressed;
    choices.useLossy = !m_bPanOnly && m_nUseLossy != 0;
    // The conversion is pointed at the staging folder and not at the destination, so a failure
    // here leaves the files already in the destination as they were.
    const ExportConversionResult converted =
        RunExportConversion(this, ReadExportConversionInputs(staging, true, choices));
    if (!converted.Succeeded()) {
        // The conversion showed what failed.
        LogError(u"CExportDicomDlg: the conversion in %s failed; nothing exported", staging);
        discard();
        return TRUE;
    }
    // The earlier export as it is now: only what still belongs to it goes.
    QStringList earlier;
    // Only names that were both agreed to and found again now are kept. If the user agreed to A
    // and B, and the folder now holds A and C, the list is just A: B is gone, and nobody was asked
    // about C.
    if (!m_astrEarlier.isEmpty()) {
        for (const QString& name : EarlierExports({ExportedStudy()}, m_strDestination, ExportLayout::Files))
            if (m_astrEarlier.contains(name))
                earlier << name;
    }
    QString failure;
    // The list of files to replace is handed over only here, after staging and conversion have
    // succeeded, so the earlier export is still in place if one of those fails.
    if (!PublishDicomExport(staging, m_strDestination, failure, earlier)) {
        discard();
        showFailure(failure);
        return TRUE;
    }
    theApp.MessageBoxFromIds(this, IDS_DONE_TEXT, IDS_INFO_CAPTION, MB_OK);
    return TRUE;
}
