// The main window's work-ups: listing, copying and clearing work-up folders, the save question, saving the working
// copy as a numbered work-up, and the Preview's status file. The formats and the folder logic are in the work-up
// store and the Preview's model; this file asks the user and moves theApp's state.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "database/store/PrivateWorkingCopy.h"
#include "database/store/StudyGone.h"
#include "database/store/WorkupFolders.h"
#include "database/ui/SelectWorkupDialog.h"
#include "platform/UiService.h"
#include "platform/ui/Feedback.h"
#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"
#include "platform/Format.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "screens/preview/model/PreviewStatusFile.h"
#include "volume/StatusFileHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

constexpr UINT kTemporaryStorageText = 5802;
constexpr UINT kAskSaveText = 5803;
constexpr UINT kWarningCaption = 5776;
constexpr UINT kRetrySaveText = 5804;
constexpr UINT kRetrySaveCaption = 5805;
const QString kFilterSection = QStringLiteral("FilterSettings");
// SaveWorkup's result when nothing may be saved (the study's folder is gone from the disk, or the study is open to look
// only): the user has been told, and nothing more is asked.
constexpr int kSaveRefused = 3;

// The position in `folders` of work-up `number` (-1 when the list holds none of that number): the listing keeps the
// work-ups after a gap in the numbering, so a number is no position.
int IndexOfWorkup(const QStringList& folders, int number)
{
    for (int k = 0; k < folders.size(); ++k)
        if (vx::workup::WorkupNumberOfFolder(folders[k]) == number)
            return k;
    return -1;
}

} // namespace

int CVexaLumoraDlg::GetWorkupFolders(const QString& studyFolder, QStringList& folders, QString* failedPath, bool lookOnly)
{
    vx::workup::FolderListing listing = vx::workup::ListWorkupFolders(studyFolder, lookOnly);
    folders = std::move(listing.folders);
    if (failedPath)
        *failedPath = listing.failedPath;
    return listing.Ok() ? listing.saved : -1;
}

void CVexaLumoraDlg::ClearWorkupFolder(const QString& folder, BOOL keepInfo)
{
    vx::workup::ClearWorkupFiles(folder, keepInfo);
}

BOOL CVexaLumoraDlg::CopyWorkupFolder(int from, int to, const QStringList& folders, BOOL skipInfo)
{
    if (from < 0 || to < 0 || from >= folders.size() || to >= folders.size() || from == to)
        return FALSE;
    return vx::workup::CopyWorkupFiles(folders[from], folders[to], skipInfo);
}

int CVexaLumoraDlg::AskSaveWorkup()
{
    if (RefuseLookOnlyWrite()) {
        // The changes have nowhere to go: they go with the study.
        theApp.m_abWorkupModified[0] = 0;
        return 1;
    }
    if (theApp.m_bTemporaryStorage) {
        theApp.MessageBoxFromIds(this, kTemporaryStorageText, kWarningCaption, MB_OK);
        return 1;
    }
    const int answer = theApp.MessageBoxFromIds(this, kAskSaveText, kWarningCaption, MB_ICONQUESTION | MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        return 2;
    if (answer == IDYES) {
        const BYTE modified = theApp.m_abWorkupModified[0];
        for (;;) {
            int number = 0;
            const int result = SaveWorkup(number);
            if (result == 0 || result == kSaveRefused)
                break;
            if (result == 2) {
                // Cancel in the save-target dialog cancels the whole question: the changes stay pending.
                theApp.m_abWorkupModified[0] = modified;
                return 2;
            }
            if (theApp.MessageBoxFromIds(this, kRetrySaveText, kRetrySaveCaption, MB_YESNO) != IDYES)
                break;
        }
    }
    theApp.m_abWorkupModified[0] = 0;
    return 1;
}

BOOL CVexaLumoraDlg::RefuseLookOnlyWrite()
{
    if (!m_LookOnly.IsSet())
        return FALSE;
    LogInfo(u"The study %s is open to look only: nothing of this workstation's is saved into it",
            theApp.m_szStudyFolder);
    theApp.MessageBoxWithCaptionId(this, m_LookOnly.RefusalText(), kWarningCaption, MB_OK | MB_ICONWARNING);
    return TRUE;
}

void CVexaLumoraDlg::ReleaseStudyWorkup()
{
    m_pWorkupLock.reset();
    vx::workup::RemovePrivateWorkingCopy(m_szLookOnlyWorkup);
    m_szLookOnlyWorkup.clear();
    m_LookOnly = vx::workup::LookOnly{};
    ShowLookOnlyState();
}

void CVexaLumoraDlg::ShowLookOnlyState()
{
    SetWindowText(m_LookOnly.CaptionText(vx::res::LoadString(IDS_PRODUCT_TITLE)));
    if (theApp.m_pStatusText)
        UpdateStatusLine();
}

BOOL CVexaLumoraDlg::AnnounceGoneStudy(const QString& path)
{
    switch (vx::store::AnnounceStudyIfGone(path, theApp.m_szImageRoot)) {
    case vx::store::StudyGoneStatus::Announced:
        LogInfo(u"The study %s is gone from the image root: announced as deleted", path);
        return TRUE;
    case vx::store::StudyGoneStatus::MessageNotWritten:
        LogError(u"The study %s is gone from the image root, but its delete message could not be written", path);
        break;
    case vx::store::StudyGoneStatus::RootUnreachable:
        LogWarning(u"The study %s cannot be reached, nor can the image root %s", path, theApp.m_szImageRoot);
        break;
    case vx::store::StudyGoneStatus::Present:
    case vx::store::StudyGoneStatus::OutsideImageRoot: break;
    }
    return FALSE;
}

BOOL CVexaLumoraDlg::RefuseGoneStudy(const QString& path)
{
    if (QFileInfo::exists(path))
        return FALSE;
    // A link on the way that leads nowhere (to nothing, to itself, to a folder this user may not enter) is named as the
    // link it is: the study may be there behind it, and it is not announced as deleted.
    QString link;
    if (vx::store::LookAtStudyPath(path, theApp.m_szImageRoot, &link) == vx::store::StudyPathState::Link) {
        LogWarning(u"The study %s was not opened: %s, and it leads to no folder that can be read", path,
                   vx::LinkNotFollowedText(link));
        theApp.MessageBoxWithCaptionId(this,
                                       vx::Format(vx::res::LoadString(IDS_STUDY_LINK_ON_OPEN), QDir::toNativeSeparators(link)),
                                       kWarningCaption, MB_OK | MB_ICONWARNING);
        return TRUE;
    }
    LogWarning(u"The study %s was not opened: it is gone from the disk", path);
    QString text = vx::Format(vx::res::LoadString(IDS_STUDY_GONE_ON_OPEN), QDir::toNativeSeparators(path));
    if (AnnounceGoneStudy(path))
        text += QStringLiteral("\n\n") + vx::res::LoadString(IDS_STUDY_GONE_DROPPED);
    theApp.MessageBoxWithCaptionId(this, text, kWarningCaption, MB_OK | MB_ICONWARNING);
    return TRUE;
}

BOOL CVexaLumoraDlg::StudyFolderGone()
{
    if (theApp.m_szStudyFolder.isEmpty())
        return FALSE;
    // Looked at from the image root as the writes reach it, but without changing anything: a folder on the way that
    // was removed, or replaced by a link, is gone (the writes would make a new, image-less one in its place), and so
    // is the folder whose lock is held once another has taken its place (the writes would reach that one).
    const vx::WorkFolder folder(theApp.m_szStudyFolder, vx::WorkFolder::Mode::Look, theApp.m_szImageRoot);
    const int error = folder.Error();
    if (folder.IsOpen() || (error != ENOENT && error != ELOOP && error != ENOTDIR && error != ESTALE))
        return FALSE;
    if (error == ELOOP) {
        // A link put where a folder of the study stood is named as the link it is, whatever it leads to; the study
        // may be behind it, so it is not announced as deleted.
        LogError(u"The study folder %s cannot be written: %s; the work-up is not saved", theApp.m_szStudyFolder,
                 vx::LinkNotFollowedText(folder.FailedStep()));
        theApp.MessageBoxWithCaptionId(
            this, vx::Format(vx::res::LoadString(IDS_STUDY_FOLDER_LINK), QDir::toNativeSeparators(folder.FailedStep())),
            kWarningCaption, MB_OK | MB_ICONWARNING);
        return TRUE;
    }
    LogError(u"The study folder %s is gone (%s): the work-up is not saved", theApp.m_szStudyFolder,
             error == ESTALE ? QStringLiteral("renamed, and another folder put in its place") : QStringLiteral("missing"));
    TellStudyFolderGone(IDS_STUDY_FOLDER_GONE);
    return TRUE;
}

void CVexaLumoraDlg::TellWorkupNotSaved()
{
    LogError(u"The study folder %s went away while a work-up was saved into it: the work-up is not saved",
             theApp.m_szStudyFolder);
    TellStudyFolderGone(IDS_WORKUP_NOT_SAVED_STUDY_AWAY);
}

void CVexaLumoraDlg::TellStudyFolderGone(UINT textId)
{
    QString text = vx::Format(vx::res::LoadString(textId), QDir::toNativeSeparators(theApp.m_szStudyFolder));
    if (AnnounceGoneStudy(theApp.m_szStudyFolder))
        text += QStringLiteral("\n\n") + vx::res::LoadString(IDS_STUDY_GONE_DROPPED);
    theApp.MessageBoxWithCaptionId(this, text, kWarningCaption, MB_OK | MB_ICONWARNING);
}

int CVexaLumoraDlg::SaveWorkup(int& number)
{
    CWaitCursor wait;
    if (RefuseLookOnlyWrite() || StudyFolderGone())
        return kSaveRefused;
    // The working copy is brought up to date before it is copied: the measurements, the Zavrin Preview's state and
    // the Preview's own file.
    if (!WritePreviewMeasurementFiles() || !WriteZcfPreviewStatusFile() || !WritePreviewStatusFile())
        return 1;
    theApp.m_abWorkupModified[0] = 0;
    QStringList folders;
    if (GetWorkupFolders(theApp.m_szStudyFolder, folders) < 0)
        return 1;
    theApp.m_szWorkupFolder = folders.first();
    CSelectWorkupDialog dlg(this);
    dlg.m_pFolders = &folders;
    dlg.m_szStudyFolder = theApp.m_szStudyFolder;
    dlg.m_bSaveMode = TRUE;
    const INT_PTR chosen = dlg.DoModal();
    if (chosen == CSelectWorkupDialog::kStudyFolderAway) {
        TellWorkupNotSaved();
        // The changes were not saved: they stay pending, to be saved once the folder is back.
        theApp.m_abWorkupModified[0] = 1;
        return kSaveRefused;
    }
    if (chosen != IDOK)
        return 2;
    // The choice may have taken a while: the folder is looked at again before anything is copied into it.
    if (StudyFolderGone())
        return kSaveRefused;
    const int index = dlg.m_nChosenIndex;
    if (index < 0 || index >= folders.size())
        return 1;
    number = dlg.m_nChosenNumber;
    theApp.m_szWorkupFolder = folders[index];
    theApp.m_nWorkupNumber = number;
    const bool copied = number <= 0 || CopyWorkupFolder(0, index, folders, TRUE);
    theApp.m_nWorkupNumber = 0;
    theApp.m_szWorkupFolder = folders.first();
    return copied ? 0 : 1;
}

void CVexaLumoraDlg::OnSaveThisWorkup()
{
    if (RefuseLookOnlyWrite())
        return;
    int number = 0;
    bool saved = false;
    if (theApp.m_abWorkupModified[0]) {
        for (;;) {
            const int result = SaveWorkup(number);
            if (result == 0) {
                saved = true;
                break;
            }
            if (result == 2 || result == kSaveRefused)
                return;
            if (theApp.MessageBoxFromIds(this, kRetrySaveText, kRetrySaveCaption, MB_YESNO) != IDYES)
                break;
        }
    }
    theApp.m_abWorkupModified[0] = 0;
    if (!saved && StudyFolderGone())
        return;
    QStringList folders;
    if (GetWorkupFolders(theApp.m_szStudyFolder, folders) < 0)
        return;
    int index = saved ? IndexOfWorkup(folders, number) : -1;
    if (!saved) {
        CSelectWorkupDialog dlg(this);
        dlg.m_pFolders = &folders;
        dlg.m_szStudyFolder = theApp.m_szStudyFolder;
        dlg.m_bSaveMode = TRUE;
        const INT_PTR chosen = dlg.DoModal();
        if (chosen == CSelectWorkupDialog::kStudyFolderAway)
            TellWorkupNotSaved();
        if (chosen != IDOK || StudyFolderGone())
            return;
        number = dlg.m_nChosenNumber;
        index = IndexOfWorkup(folders, number);
        if (number <= 0 || index <= 0)
            return;
        ClearWorkupFolder(folders[index], TRUE);
        if (!CopyWorkupFolder(0, index, folders, TRUE))
            return;   // the working copy stays as it is
    }
    // The working copy is rebuilt from the saved work-up (never from itself).
    if (index <= 0 || index >= folders.size())
        return;
    ClearWorkupFolder(folders.first(), FALSE);
    CopyWorkupFolder(index, 0, folders, FALSE);
}

BOOL CVexaLumoraDlg::WritePreviewMeasurementFiles()
{
    if (theApp.m_szWorkupFolder.isEmpty())
        return FALSE;
    vx::pano::PanoState& state = m_PanoState;
    state.sliceCount = theApp.m_StudyInfo.m_nNumSlices;
    state.volumeMin = theApp.m_sVolumeMin;
    state.volumeMax = theApp.m_sVolumeMax;
    vx::pano::PanoStatusFiles files(state);
    files.m_szWorkupFolder = theApp.m_szWorkupFolder;
    if (!files.WriteParamsFile(vx::pano::kPreviewView)) {
        LogError(u"The Preview's measurements could not be written to %s", files.m_LastWriteFailure.path);
        return FALSE;
    }
    // The Zavrin panoramic's measurements are kept in their own file (its writer tells the user of a failure).
    return !m_bZcfMode || WriteZcfMeasFile();
}

BOOL CVexaLumoraDlg::WritePreviewStatusFile()
{
    CWaitCursor wait;
    vx::preview::PreviewState state;
    for (std::size_t i = 0; i < vx::preview::kPreviewSlots.size(); ++i) {
        const int slot = vx::preview::kPreviewSlots[i];
        vx::preview::PreviewSlotState& view = state.views[i];
        view.mode = theApp.m_aViewMode[slot];
        view.filterMode = static_cast<std::int32_t>(
            theApp.GetProfileInt(kFilterSection, QString::fromLatin1(vx::preview::kPreviewFilterKeys[i]), 1));
        view.windowLevel = theApp.m_aWindowLevel[slot];
    }
    state.scanFieldRemoved = theApp.m_bScanFieldRemoved;
    state.mandible = m_bMandible;
    const QString path = theApp.m_szWorkupFolder + u'/' + QLatin1String(vx::preview::kPreviewStatusFileName);
    if (theApp.m_szWorkupFolder.isEmpty() || !SaveStatusFile(path, vx::preview::EncodePreviewStatus(state)))
        return FALSE;
    theApp.m_abWorkupModified[0] = 0;
    return TRUE;
}

void CVexaLumoraDlg::RestorePanoramicFromWorkup()
{
    // The study's panoramic comes from its work-up: the panoramic step ends with this method, and fails when the
    // work-up holds no panoramic image of the jaw and mode shown.
    m_nPrevPanMethod = m_nPanMethod;
    m_nPanMethod = kPanMethodRestore;
    m_bPanRestoreFailed = 1;
    vx::pano::PanoState cached = m_PanoState;
    cached.mandibleShown = m_bMandible != 0;
    std::copy(std::begin(theApp.m_aViewMode), std::begin(theApp.m_aViewMode) + vx::pano::kViewSlots,
              cached.viewModes.begin());
    vx::pano::PanoStatusFiles files(cached);
    files.m_szWorkupFolder = theApp.m_szWorkupFolder;
    if (files.FindCachedPanoImage(theApp.m_aViewMode[kPanoramicSlot].nMode)) {
        // Loaded into a scratch state: the panoramic worker takes the work-up's files into the study's own.
        m_bPanResult = files.LoadPanoStatusFiles(files.m_szCachedImagePath, false) ? 1 : 0;
        m_bPanRestoreFailed = 0;
    }
}

void CVexaLumoraDlg::ReadPreviewStatusFile()
{
    CWaitCursor wait;
    m_dPanZoom = -1.0;
    const QString path = theApp.m_szWorkupFolder + u'/' + QLatin1String(vx::preview::kPreviewStatusFileName);
    QByteArray bytes;
    if (!theApp.m_szWorkupFolder.isEmpty()
        && vx::ReadRegularFile(path, vx::workup::MaxWorkupFileBytes(QLatin1String(vx::preview::kPreviewStatusFileName)),
                               bytes) == vx::RegularFileStatus::Ok) {
        vx::preview::PreviewState state;
        for (std::size_t i = 0; i < vx::preview::kPreviewSlots.size(); ++i) {
            state.views[i].mode = theApp.m_aViewMode[vx::preview::kPreviewSlots[i]];
            state.views[i].windowLevel = theApp.m_aWindowLevel[vx::preview::kPreviewSlots[i]];
        }
        state.scanFieldRemoved = theApp.m_bScanFieldRemoved;
        state.mandible = m_bMandible;
        if (vx::preview::DecodePreviewStatus(bytes, state)) {
            for (std::size_t i = 0; i < vx::preview::kPreviewSlots.size(); ++i) {
                const int slot = vx::preview::kPreviewSlots[i];
                theApp.m_aViewMode[slot] = state.views[i].mode;
                theApp.m_aWindowLevel[slot] = state.views[i].windowLevel;
                if (state.views[i].filterRead)
                    theApp.WriteProfileInt(kFilterSection, QString::fromLatin1(vx::preview::kPreviewFilterKeys[i]),
                                           state.views[i].filterMode);
            }
            theApp.m_bScanFieldRemoved = state.scanFieldRemoved;
            m_bMandible = state.mandible;
            m_bPreviewStatusLoaded = 1;
            RestorePanoramicFromWorkup();
        }
    }
    ReadZcfPreviewStatusFile();
    theApp.m_abWorkupModified[0] = 0;
    m_bManualArchesDeclined = 0;
}
