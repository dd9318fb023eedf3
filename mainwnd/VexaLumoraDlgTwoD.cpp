// The main window's side of the 2D image window: opening the study list's selection in it (message 2026, and its
// preview frames by 35095), its end (2027, after which no study is loaded), the JPEG of its picture (35235 for view
// 43) and the names of saved pictures in the study's "Output" folder.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "database/ui/StudyListDlg.h"
#include "platform/SharedFolders.h"
#include "platform/imaging/JpegWriter.h"
#include "platform/ui/Feedback.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/preview/model/OutputFileName.h"
#include "screens/twod/TwoDDialog.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr UINT IDS_ERROR_STORING_JPEG = 5813;
constexpr UINT IDC_QC_FRAMES = 5019;
// The starting zoom of a reconstructed panoramic image: smaller for the finer voxels.
constexpr double kFineVoxelSize = 0.2;
constexpr double kFineZoom = 0.6;

} // namespace

CTwoDDialog* CVexaLumoraDlg::TwoDScreen() const
{
    return dynamic_cast<CTwoDDialog*>(m_pTwoDScreen);
}

void CVexaLumoraDlg::OnOpenInTwoD(WPARAM wParam)
{
    // A study gone from the disk is dropped from every list; the window's load tells the user why it shows nothing.
    const QString selected = m_pStudyListDlg ? m_pStudyListDlg->GetSelectedStudyPath() : QString();
    if (!selected.isEmpty() && !QFileInfo::exists(selected))
        AnnounceGoneStudy(selected);
    if (theApp.m_abWorkupModified[0] && !theApp.m_bTwoDStudyOpen && AskSaveWorkup() == 2)
        return;
    UnloadDataset(FALSE);
    StopRawDataLoader();
    // The volume study is closed: its work-up is free for the other workstations.
    ReleaseStudyWorkup();
    // A 2D study has no work-up: it is never asked about.
    theApp.m_bTwoDStudyOpen = 1;
    if (m_pTwoDScreen)
        OnTwoDClosed();

    QString path = theApp.m_szCommandLinePath;
    int kind = 0;
    double voxelSize = 0.0;
    if (m_pStudyListDlg && !m_pStudyListDlg->GetSelectedStudyPath().isEmpty()) {
        path = m_pStudyListDlg->GetSelectedStudyPath();
        kind = m_pStudyListDlg->m_nSelectedDataType;
        voxelSize = m_pStudyListDlg->m_dSelectedVoxelSize;
    }
    const qsizetype cut = path.lastIndexOf(u'/');
    theApp.m_szStudyFolder = cut >= 0 ? path.left(cut) : QString();
    theApp.m_pFolderText.SetWindowText(theApp.m_szStudyFolder);
    theApp.m_pMandibleStatusText.SetWindowText(QString());
    theApp.m_pMaxillaStatusText.SetWindowText(QString());

    auto* screen = new CTwoDDialog(this);
    screen->m_strPath = path;
    screen->m_nImageType = kind;
    screen->m_bPreviewFrames = wParam != 0 ? 1 : 0;
    screen->m_pPatient = &m_PatientName;
    screen->m_pImageStates = m_aTwoDImageState.data();
    if (kind == vx::twod::kReconPanoramic) {
        const double zoom = voxelSize < kFineVoxelSize ? kFineZoom : 1.0;
        screen->SetZoom(zoom);
        screen->m_dResetZoom = zoom;
    }
    screen->LoadStatusFile();
    PrepareScreenHost(*screen);
    screen->m_TwoDHost.outputFileName = [this](const QString& viewName, const QString& extension, int source) {
        m_szViewName = viewName;
        return GetOutputFileName(extension, source);
    };
    screen->m_TwoDHost.saveAsJpeg = [this] {
        m_nContextView = CTwoDDialog::kExportViewSlot;
        PostMessage(WM_COMMAND, ID_SAVE_AS_JPEG, 0);
    };
    if (!screen->Create(CTwoDDialog::IDD, this)) {
        delete screen;
        return;
    }
    m_pTwoDScreen = screen;
    screen->show();
    screen->raise();
}

void CVexaLumoraDlg::OnTwoDClosed()
{
    if (CWndBase* screen = m_pTwoDScreen) {
        m_pTwoDScreen = nullptr;
        screen->DestroyWindow();
        delete screen;
    }
    theApp.m_szStudyFolder.clear();
    theApp.m_pFolderText.SetWindowText(QString());
    theApp.m_pPatientNameText.SetWindowText(QString());
    theApp.m_pStatusText.SetWindowText(vx::res::LoadString(IDS_NO_IMAGE_DATA));
    if (QWidget* button = GetDlgItemWidget(IDC_QC_FRAMES)) {
        button->setEnabled(false);
        button->update();
    }
    Invalidate(FALSE);
}

void CVexaLumoraDlg::OnLoadPreviewFrames()
{
    PostMessage(WM_OPEN_SELECTED_STUDY_2D, 1, 0);
}

QString CVexaLumoraDlg::GetOutputFileName(const QString& extension, int source)
{
    const vx::preview::OutputFileNameInputs in = OutputNameInputs(extension, source);
    if (in.studyFolder.isEmpty())
        return QString();
    vx::MakeOwnFolderPath(in.studyFolder + QStringLiteral("/Output"));
    return vx::preview::OutputFileName(in, [](const QString& p) { return QFileInfo::exists(p); });
}

BOOL CVexaLumoraDlg::SaveTwoDPictureAsJpeg()
{
    if (m_nContextView != CTwoDDialog::kExportViewSlot)
        return FALSE;
    // The window may have gone between the post and now.
    CTwoDDialog* screen = TwoDScreen();
    if (!screen) {
        MessageBeep(MB_ICONERROR);
        return TRUE;
    }
    m_bRenderForKey = 1;
    const TwoDExportImage picture = screen->RenderForExport(1.0);
    m_bRenderForKey = 0;
    if (!picture.pBits) {
        MessageBeep(MB_ICONERROR);
        return TRUE;
    }
    vx::ui::BeginWaitCursor();
    const vx::imaging::JpegResult result = vx::imaging::WriteJpegBgr(
        screen->m_szExportPath, picture.pBits.get(), picture.nWidth, picture.nHeight, picture.nBytesPerPixel);
    vx::ui::EndWaitCursor();
    screen->update();
    if (result != vx::imaging::JpegResult::Written) {
        LogError(u"The picture could not be stored as %s", screen->m_szExportPath);
        theApp.MessageBoxFromIds(this, IDS_ERROR_STORING_JPEG, IDS_PRODUCT_TITLE, MB_OK);
    }
    return TRUE;
}

BOOL CVexaLumoraDlg::HandleTwoDCommand(UINT id)
{
    switch (id) {
    case ID_TWOD_CLOSED: OnTwoDClosed(); return TRUE;
    case ID_LOAD_PREVIEW_FRAMES: OnLoadPreviewFrames(); return TRUE;
    case ID_SAVE_AS_JPEG: return SaveTwoDPictureAsJpeg();
    default: return FALSE;
    }
}
