/*
 * Shows patients in the upper list and the selected patient's studies in the lower one, filtered
 * and sorted, and posts the user's choice to the main window. LoadFromDB reads the snapshot into
 * local arrays, swaps them in under m_csLists and posts a refill, so it can run off the
 * user-interface thread. Rows hold indexes into the arrays, and each list remembers the array
 * generation it was filled from; lookups through rows of an older generation are refused. Sorting
 * reorders the arrays in place, so a refill has to follow it. Selections and ticks are kept as
 * keys and folders, which survive reloads.
 */
#include "database/ui/StudyListDlg.h"

#include "app/DrawingHelpers.h"
#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "database/store/StudyListColumns.h"
#include "database/store/StudyListSnapshot.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/ui/Controls.h"
#include "platform/GuiThread.h"
#include "platform/ui/Menu.h"
#include "resources/StringTable.h"
#include "platform/ui/SystemMetrics.h"

#include <algorithm>
#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QSplitter>
#include <QTreeWidget>

#include <cmath>
#include <new>

// The column tables' format values go straight to InsertColumn, so they must equal the list
// control's own constants.
static_assert(kColumnLeft == LVCFMT_LEFT && kColumnRight == LVCFMT_RIGHT && kColumnCentre == LVCFMT_CENTER);

namespace {

const QString kSection = QStringLiteral("Study List");
// The order is part of the meaning: the position in the combo box is the choice handed to
// SetDateFilter, and position 0 is the one OnClear sets for no date filter.
constexpr UINT kDateFilterTexts[] = {5743, 6223, 5609, 5615, 5608, 5614, 5616, 5617};
constexpr COLORREF kListBlack = RGB(0, 0, 0);
constexpr COLORREF kListText = RGB(255, 255, 255);
constexpr COLORREF kFallbackRootColour = RGB(220, 170, 0);

// Null when the list has no window or its window is not a tree widget, so callers test the result.
QTreeWidget* TreeOf(const CListCtrl& list)
{
    return qobject_cast<QTreeWidget*>(list.GetSafeHwnd());
}

} // namespace

// --- Construction and profile ----------------------------------------------------------------------------------------

CStudyListDlg::CStudyListDlg(QWidget* parent) : CDialog(IDD, parent)
{
    m_sort.bSortDescPatient = theApp.GetProfileInt(kSection, QStringLiteral("Sort Direction Patient"), 0) != 0;
    m_sort.bSortDescStudy = theApp.GetProfileInt(kSection, QStringLiteral("Sort Direction Study"), 0) != 0;
    const int patientColumn = static_cast<int>(theApp.GetProfileInt(kSection, QStringLiteral("Sort Column Patient"), 0));
    const int studyColumn = static_cast<int>(theApp.GetProfileInt(kSection, QStringLiteral("Sort Column Study"), 0));
    // A stored column beyond the list counts as the first.
    m_sort.nSortColumnPatient = patientColumn >= 0 && patientColumn < kPatientColumns ? patientColumn : 0;
    m_sort.nSortColumnStudy = studyColumn >= 0 && studyColumn < kStudyColumns ? studyColumn : 0;
    m_sort.bSortNameMode = theApp.GetProfileInt(kSection, QStringLiteral("Sort Name Mode"), 0) != 0;
    // The default of -1 survives the trip through UINT and back, and stands for a position not
    // stored yet; LayoutControls then picks one.
    m_nSplitterPos = static_cast<int>(theApp.GetProfileInt(kSection, QStringLiteral("Splitter Position"), static_cast<UINT>(-1)));
    // The profile keys count from 1, so column 0 is read from "Column Width Patient 1". A missing
    // entry takes the width in the column table, and either value is clamped.
    for (int n = 0; n < kPatientColumns; ++n)
        m_anPatientWidths[n] = ClampColumnWidth(static_cast<int>(theApp.GetProfileInt(
            kSection, vx::Format(u"%s %d", QStringLiteral("Column Width Patient"), n + 1), PatientListColumns()[n].width)));
    for (int n = 0; n < kStudyColumns; ++n)
        m_anStudyWidths[n] = ClampColumnWidth(static_cast<int>(theApp.GetProfileInt(
            kSection, vx::Format(u"%s %d", QStringLiteral("Column Width Study"), n + 1), StudyListColumns()[n].width)));
}

// Covers a pane deleted without DestroyWindow; m_bProfileWritten keeps the settings from being
// written twice.
CStudyListDlg::~CStudyListDlg()
{
    if (IsWindow())
        WriteProfile();
}

void CStudyListDlg::WriteProfile()
{
    if (m_bProfileWritten)
        return;
    m_bProfileWritten = true;
    theApp.WriteProfileInt(kSection, QStringLiteral("Sort Direction Patient"), m_sort.bSortDescPatient ? 1 : 0);
    theApp.WriteProfileInt(kSection, QStringLiteral("Sort Direction Study"), m_sort.bSortDescStudy ? 1 : 0);
    theApp.WriteProfileInt(kSection, QStringLiteral("Sort Column Patient"), m_sort.nSortColumnPatient);
    theApp.WriteProfileInt(kSection, QStringLiteral("Sort Column Study"), m_sort.nSortColumnStudy);
    theApp.WriteProfileInt(kSection, QStringLiteral("Sort Name Mode"), m_sort.bSortNameMode ? 1 : 0);
    // The first size is the height of the patient list. If the splitter reports no sizes, the
    // remembered position is kept.
    if (m_pSplitter)
        m_nSplitterPos = m_pSplitter->sizes().value(0, m_nSplitterPos);
    theApp.WriteProfileInt(kSection, QStringLiteral("Splitter Position"), m_nSplitterPos);
    // Widths come from the live list when it is attached, so the user's dragging is kept; before
    // that, the widths read by the constructor are written back.
    for (int n = 0; n < kPatientColumns; ++n)
        theApp.WriteProfileInt(kSection, vx::Format(u"%s %d", QStringLiteral("Column Width Patient"), n + 1),
                               m_lcPatients ? m_lcPatients.GetColumnWidth(n) : m_anPatientWidths[n]);
    for (int n = 0; n < kStudyColumns; ++n)
        theApp.WriteProfileInt(kSection, vx::Format(u"%s %d", QStringLiteral("Column Width Study"), n + 1),
                               m_lcStudies ? m_lcStudies.GetColumnWidth(n) : m_anStudyWidths[n]);
}

BOOL CStudyListDlg::DestroyWindow()
{
    // Must come before the base call, because the column widths and the splitter position are read
    // from the live controls.
    if (IsWindow())
        WriteProfile();
    return CDialog::DestroyWindow();
}

BOOL CStudyListDlg::CreateWithMessageFont(QWidget* parent)
{
    int points = 0;
    const QString face = GetMessageFontName(points);
    // The font has to be set before Create, which builds the controls from the template. Without a
    // usable face or size the template keeps its own font.
    if (!face.isEmpty() && points > 0)
        SetTemplateFont(face, points);
    return Create(IDD, parent);
}

BOOL CStudyListDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Kept as a handle, so that PostToMain, which a loading thread may reach through LoadFromDB,
    // need not ask the window for its parent.
    if (CWndBase* parent = GetParentWnd())
        m_hMainWnd = parent->GetSafeHwnd();
    m_lcPatients.Attach(GetDlgItemWidget(kPatientListId));
    m_lcStudies.Attach(GetDlgItemWidget(kStudyListId));

    // The splitter holds both lists, the patients on top; hiding it hides both.
    m_pSplitter = new QSplitter(Qt::Vertical, this);
    m_pSplitter->setChildrenCollapsible(false);
    // The patient list must be added first: m_nSplitterPos and the first entry of the splitter's
    // sizes both mean the height of the upper list.
    if (QWidget* w = m_lcPatients.GetSafeHwnd()) {
        w->setMinimumHeight(45);
        m_pSplitter->addWidget(w);
    }
    if (QWidget* w = m_lcStudies.GetSafeHwnd()) {
        w->setMinimumHeight(60);
        m_pSplitter->addWidget(w);
    }
    m_pSplitter->show();
    // Follows each drag, so that the next resize lays the lists out at the position the user
    // chose.
    connect(m_pSplitter, &QSplitter::splitterMoved, this, [this](int pos, int) { m_nSplitterPos = pos; });

    // Both lists take the fallback colour as background when theApp.m_bLocalRootFallback is set,
    // and black otherwise. It is read once here, so a later change does not recolour them.
    const bool fallback = theApp.m_bLocalRootFallback != 0;
    for (CListCtrl* list : {&m_lcPatients, &m_lcStudies}) {
        list->SetExtendedStyle(LVS_EX_FULLROWSELECT);
        list->SetBkColor(fallback ? kFallbackRootColour : kListBlack);
        list->SetTextBkColor(fallback ? kFallbackRootColour : kListBlack);
        list->SetTextColor(kListText);
    }
    // Stored widths go down to 10 pixels.
    for (CListCtrl* list : {&m_lcPatients, &m_lcStudies})
        if (QTreeWidget* tree = TreeOf(*list))
            tree->header()->setMinimumSectionSize(10);
    for (int n = 0; n < kPatientColumns; ++n)
        m_lcPatients.InsertColumn(n, vx::res::LoadString(PatientListColumns()[n].titleId), PatientListColumns()[n].format,
                                  m_anPatientWidths[n]);
    for (int n = 0; n < kStudyColumns; ++n)
        m_lcStudies.InsertColumn(n, vx::res::LoadString(StudyListColumns()[n].titleId), StudyListColumns()[n].format,
                                 m_anStudyWidths[n]);

    CComboBox combo(GetDlgItemWidget(kDateFilterId));
    for (UINT id : kDateFilterTexts)
        combo.AddString(vx::res::LoadString(id));
    combo.SetCurSel(0);
    SetDlgItemText(kClearId, vx::res::LoadString(6204));
    GetDlgItem(kClearId).EnableWindow(FALSE);
    SetCheckMode(FALSE);
    // The wait cursor stays until ApplyLoadFace shows the first loaded lists.
    setCursor(Qt::WaitCursor);
    LayoutControls();
    return TRUE;
}

// --- Layout and painting -------------------------------------------------------------------------------------------

void CStudyListDlg::LayoutControls()
{
    // A resize can arrive before OnInitDialog has made the splitter; there is nothing to lay out
    // then.
    if (!m_pSplitter)
        return;
    // One row of height m at the bottom holds the filters and the lists get the rest. With W =
    // 501, H = 421 and m = 20, B is 500 and A is 400, so the splitter is 500 by 400 and the row
    // starts at y = 400.
    const int W = width();
    const int H = height();
    const int m = GetSystemMetrics(SM_CYMENU);
    const int B = W - 1;
    const int A = H - m - 1;
    m_pSplitter->setGeometry(0, 0, std::max(B, 0), std::max(A, 0));
    // A position not stored, or one beyond a pane that has become smaller, falls back to three
    // quarters for the patients: 300 of a height of 400.
    if (m_nSplitterPos < 0 || m_nSplitterPos > A)
        m_nSplitterPos = static_cast<int>(A * 0.75);
    m_pSplitter->setSizes({m_nSplitterPos, std::max(A - m_nSplitterPos - m_pSplitter->handleWidth(), 0)});
    const int d = B / 5;
    auto rounded = [](double v) { return static_cast<int>(v + 0.5); };
    // The date filter gets three tenths of the row, but at least what its texts need (the font may be wider than
    // the row was drawn for); the name filter gives up the difference and keeps half of Clear's width.
    int dateWidth = rounded(1.5 * d);
    // With B = 500, d is 100 and the drawn width 150; a combo box asking for 170 gets it, and the
    // name filter keeps 500 - 100 - 170 = 230. The cap is 500 - 100 - 50 = 350. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp requires: at width
    // 0, B is -1 and the cap would be -1 against a lower bound of 0.
    if (QWidget* combo = GetDlgItemWidget(kDateFilterId))
        dateWidth = std::clamp(combo->sizeHint().width(), dateWidth, std::max(dateWidth, B - d - d / 2));
    GetDlgItem(kNameFilterId).MoveWindow(0, A, B - d - dateWidth, m);
    GetDlgItem(kDateFilterId).MoveWindow(B - d - dateWidth, A, dateWidth, m);
    GetDlgItem(kClearId).MoveWindow(B - d, A, d, m);
}

void CStudyListDlg::resizeEvent(QResizeEvent* e)
{
    CDialog::resizeEvent(e);
    LayoutControls();
}

void CStudyListDlg::paintEvent(QPaintEvent* e)
{
    CDialog::paintEvent(e);
    // The message is painted only while no loaded lists are shown; ApplyLoadFace has hidden the
    // controls that would cover it.
    if (!m_bUpdating)
        return;
    QPainter painter(this);
    const QRect r(1, 1, width() - 2, height() - 3);
    painter.fillRect(r, Qt::black);
    painter.setPen(Qt::white);
    painter.setFont(font());
    const QString text = vx::res::LoadString(6227);
    const int textHeight = painter.fontMetrics().height();
    // The rectangle is one text line high and ends at the middle of the pane, so the text stands
    // just above the centre.
    const QRect textRect(r.left(), r.center().y() - textHeight, r.width(), textHeight);
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, text);
}

void CStudyListDlg::OnContextMenu(CWndRef, CPoint)
{
    // The pane itself has no menu, and the main window's is not for it.
}

// --- Loading -------------------------------------------------------------------------------------------------------

void CStudyListDlg::LoadFromDB()
{
    // Cleared before the file is read, so a request that comes in during the read is not wiped
    // out.
    m_bReloadDB = 0;
    // The file is read outside the lock; only the exchange of the arrays holds it, so the user-interface thread
    // never waits for a file on the shared folder.
    CStudyListSnapshot snapshot(theApp.m_szImageRoot);
    CPatientListArray patients;
    CStudyListArray studies;
    const int result = snapshot.Load(&patients, &studies);
    const StudyListSnapshotHeader header = snapshot.GetHeader();
    // A failed load still swaps when the snapshot reports that it emptied the arrays, so the pane
    // does not go on holding entries from before. The old contents move into the local arrays and
    // are freed after the lock is released.
    if (result == CStudyListSnapshot::Ok || snapshot.EmptiedArrays()) {
        CSingleLock lock(&m_csLists, TRUE);
        m_aPatients.swap(patients);
        m_aStudies.swap(studies);
        ++m_nArrayGeneration;   // rows made from the old arrays are stale
        if (result == CStudyListSnapshot::Ok) {
            // The new arrays have not been through the user's sort order, so both must be sorted
            // before they are shown.
            m_bResortPatients = true;
            m_bResortStudies = true;
        }
    }
    if (result == CStudyListSnapshot::SharingViolation || snapshot.Unreadable()) {
        m_bReloadDB = 1;   // tried again at the next tick; the lists shown stay
        return;
    }
    m_bListsLoaded = 1;
    const bool loaded = result == CStudyListSnapshot::Ok;
    // Set before the message is posted, because the handler of kMsgLoadFace reads it to decide
    // which face to show.
    m_bUpdating = !loaded;
    // Widgets may be touched on the user-interface thread only; any other thread asks for the
    // change by message.
    if (vx::ui::IsGuiThread())
        ApplyLoadFace(loaded);
    else if (!m_bFacePosted.exchange(true))
        PostMessage(kMsgLoadFace);   // the handler shows the face of the latest load
    if (!loaded) {
        LogInfo(u"CStudyListDlg::LoadFromDB() Snapshot.Load failed.");
        return;
    }
    // A header with a folder total means the list is still being built: the main window gets 1 and
    // the percentage. Without a total it gets 0 and 0.
    if (header.nFoldersTotal != 0)
        PostToMain(WM_STUDY_LIST_LOADED, 1, LoadProgressPercent(header.nFoldersTotal, header.nFoldersDone));
    else
        PostToMain(WM_STUDY_LIST_LOADED, 0, 0);
    PostRefill();
}

void CStudyListDlg::PostRefill()
{
    // One refill request waits in the queue at a time; it fills from the arrays as they are when it runs.
    if (!m_bRefillPosted.exchange(true))
        PostMessage(WM_STUDYLIST_REFILL);
}

// Swaps between the lists with their filters and the bare pane; the repaint asked for at the end
// draws or removes the waiting text, depending on m_bUpdating.
void CStudyListDlg::ApplyLoadFace(bool loaded)
{
    const int show = loaded ? SW_SHOW : SW_HIDE;
    if (m_pSplitter)
        m_pSplitter->setVisible(loaded);
    GetDlgItem(kNameFilterId).ShowWindow(show);
    GetDlgItem(kDateFilterId).ShowWindow(show);
    GetDlgItem(kClearId).ShowWindow(show);
    setCursor(loaded ? Qt::ArrowCursor : Qt::WaitCursor);
    update();
}

// Posts and does not wait, so it can be called while m_csLists is held. Without a parent window
// the message is dropped.
void CStudyListDlg::PostToMain(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_hMainWnd)
        ::PostMessage(m_hMainWnd, message, wParam, lParam);
}

LRESULT CStudyListDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_STUDYLIST_REFILL) {
        // Cleared before the refill runs: a request made while the lists are being filled then
        // posts a new message instead of being swallowed.
        m_bRefillPosted = false;
        OnRefill();
        return 0;
    }
    if (message == kMsgLoadFace) {
        m_bFacePosted = false;
        ApplyLoadFace(!m_bUpdating);
        return 0;
    }
    return CDialog::OnMessage(message, wParam, lParam);
}

// --- Filling -------------------------------------------------------------------------------------------------------

void CStudyListDlg::OnRefill()
{
    // The rows go before the sort, since their indexes would point at other patients once the
    // array is reordered.
    m_lcPatients.DeleteAllItems();
    {
        // SortPatients and SelectPatientRow take the same lock again inside this block, so
        // m_csLists has to allow nested locking by one thread.
        CSingleLock lock(&m_csLists, TRUE);
        m_nPatientRowsGeneration = m_nArrayGeneration;
        if (!m_aPatients.empty()) {
            // Display names are made before sorting and filtering, so both see complete items,
            // including those just loaded.
            for (CPatientListItem& p : m_aPatients)
                p.m_szDisplayName = MakeDisplayName(p);
            // A failed sort leaves the patient list empty; the flag stays set, so the next refill
            // tries again.
            if (m_bResortPatients && !SortPatients())
                return;
            m_lcPatients.SetRedraw(FALSE);
            for (std::size_t k = 0; k < m_aPatients.size(); ++k) {
                const CPatientListItem& p = m_aPatients[k];
                if (!m_filter.PatientPasses(p, m_aStudies))
                    continue;
                const int row = m_lcPatients.InsertItem(m_lcPatients.GetItemCount(), PatientCellText(p, 0, m_sort.bSortNameMode));
                // The array index is stored, not the row: if patients 0, 3 and 7 pass the filter,
                // row 1 carries 3.
                m_lcPatients.SetItemData(row, k);
                for (int c = 1; c < kPatientColumns; ++c)
                    m_lcPatients.SetItemText(row, c, PatientCellText(p, c, m_sort.bSortNameMode));
            }
            m_lcPatients.SetRedraw(TRUE);
            SelectPatientRow();
        }
    }
    // Without a selected patient the study list is left as it is; ApplyFilterState therefore
    // empties it itself when it clears the key.
    if (!m_szSelectedPatientKey.isEmpty())
        FillStudyList();
}

// Finds the selected patient again by key after the rows were rebuilt. Rows of an older generation
// are left alone, as the pending refill selects the row itself. If the filter hides the patient,
// no row is selected and the key stays.
void CStudyListDlg::SelectPatientRow()
{
    CSingleLock lock(&m_csLists, TRUE);
    if (m_nPatientRowsGeneration != m_nArrayGeneration)
        return;
    for (int row = 0; row < m_lcPatients.GetItemCount(); ++row) {
        const std::size_t k = m_lcPatients.GetItemData(row);
        if (k < m_aPatients.size() && m_aPatients[k].m_szKey == m_szSelectedPatientKey) {
            m_lcPatients.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            m_lcPatients.EnsureVisible(row, FALSE);
            return;
        }
    }
}

// Rebuilds the lower list for m_szSelectedPatientKey. Returns -1 with the list empty when the
// studies could not be sorted, otherwise 0.
int CStudyListDlg::FillStudyList()
{
    m_lcStudies.DeleteAllItems();
    CSingleLock lock(&m_csLists, TRUE);
    m_nStudyRowsGeneration = m_nArrayGeneration;
    if (!m_aStudies.empty()) {
        if (m_bResortStudies && !SortStudies())
            return -1;
        // The date filter narrows the studies as well as the patients, so a patient who passes
        // shows just the studies within the chosen dates.
        const bool dateFilter = m_filter.IsActive() && m_filter.HasDateFilter();
        m_lcStudies.SetRedraw(FALSE);
        for (std::size_t k = 0; k < m_aStudies.size(); ++k) {
            const CStudyListItem& s = m_aStudies[k];
            // Patient keys are compared without regard to case here, while SelectPatientRow needs
            // an exact match.
            if (s.m_szPatientKey.compare(m_szSelectedPatientKey, Qt::CaseInsensitive) != 0)
                continue;
            if (dateFilter && !m_filter.StudyPassesDateFilter(s))
                continue;
            const int row = m_lcStudies.InsertItem(m_lcStudies.GetItemCount(), StudyCellText(s, 0));
            m_lcStudies.SetItemData(row, k);
            for (int c = 1; c < kStudyColumns; ++c)
                m_lcStudies.SetItemText(row, c, StudyCellText(s, c));
        }
        m_lcStudies.SetRedraw(TRUE);
    }
    // New rows come without ticks; they are put back from the folders in m_aCheckedStudies.
    if (m_bCheckMode)
        UpdateCheckMarks();
    SelectStudyRow();
    return 0;
}

// The caller must hold m_csLists for as long as it uses the pointer: a reload swaps the array and
// a sort moves its items. Null for a row out of range or made from older arrays.
const CStudyListItem* CStudyListDlg::StudyOfRow(int row) const
{
    if (row < 0 || row >= m_lcStudies.GetItemCount() || m_nStudyRowsGeneration != m_nArrayGeneration)
        return nullptr;
    const std::size_t k = m_lcStudies.GetItemData(row);
    return k < m_aStudies.size() ? &m_aStudies[k] : nullptr;
}

void CStudyListDlg::UpdateCheckMarks()
{
    CSingleLock lock(&m_csLists, TRUE);
    for (int row = 0; row < m_lcStudies.GetItemCount(); ++row)
        if (const CStudyListItem* s = StudyOfRow(row))
            m_lcStudies.SetCheck(row, m_aCheckedStudies.contains(s->m_szFolder, Qt::CaseSensitive));
}

// Finds the current study by folder, ignoring case. When it belongs to another patient or is
// filtered out, no row is selected and the folder stays remembered.
void CStudyListDlg::SelectStudyRow()
{
    if (m_szSelectedStudy.isEmpty())
        return;
    CSingleLock lock(&m_csLists, TRUE);
    for (int row = 0; row < m_lcStudies.GetItemCount(); ++row) {
        const CStudyListItem* s = StudyOfRow(row);
        if (s && s->m_szFolder.compare(m_szSelectedStudy, Qt::CaseInsensitive) == 0) {
            m_lcStudies.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            m_lcStudies.EnsureVisible(row, FALSE);
            return;
        }
    }
}

// --- Sorting -------------------------------------------------------------------------------------------------------

BOOL CStudyListDlg::SortPatients()
{
    CSingleLock lock(&m_csLists, TRUE);
    // Cheap to call when the order still holds; the flag is raised by a reload or by a header
    // click that changes the sorting.
    if (!m_bResortPatients || m_aPatients.empty())
        return TRUE;
    try {
        SortPatientArray(m_aPatients, m_sort.nSortColumnPatient, m_sort.bSortDescPatient, m_sort.bSortNameMode);
    } catch (const std::bad_alloc&) {
        // The flag is left set and the header untouched, so the arrow does not claim an order that
        // was not reached.
        vx::ui::ShowMessageBox(this, vx::res::LoadString(5710), theApp.m_pszAppName, MB_OK);
        return FALSE;
    }
    // The header text of the name column depends on the sorting, since that column can be sorted
    // in more than one name mode.
    if (QTreeWidget* tree = TreeOf(m_lcPatients))
        tree->headerItem()->setText(0, PatientNameHeaderText(m_sort.nSortColumnPatient, m_sort.bSortNameMode));
    SetSortArrow(m_lcPatients, m_sort.nSortColumnPatient, m_sort.bSortDescPatient);
    m_bResortPatients = false;
    return TRUE;
}

BOOL CStudyListDlg::SortStudies()
{
    CSingleLock lock(&m_csLists, TRUE);
    if (!m_bResortStudies || m_aStudies.empty())
        return TRUE;
    try {
        SortStudyArray(m_aStudies, m_sort.nSortColumnStudy, m_sort.bSortDescStudy);
    } catch (const std::bad_alloc&) {
        vx::ui::ShowMessageBox(this, vx::res::LoadString(5710), theApp.m_pszAppName, MB_OK);
        return FALSE;
    }
    // Set only after the sort succeeded, so the mark matches the order of the array.
    SetSortArrow(m_lcStudies, m_sort.nSortColumnStudy, m_sort.bSortDescStudy);
    m_bResortStudies = false;
    return TRUE;
}

void CStudyListDlg::SetSortArrow(CListCtrl& list, int column, bool descending)
{
    // Down for descending, up for ascending, on the sorted column only.
    list.SetSortMark(column, descending ? HDF_SORTDOWN : HDF_SORTUP);
}

// Patients are refilled through the posted request, whose handler deletes the rows before it
// sorts. Studies are refilled at once, because FillStudyList does the same in one call. A click
// that changes nothing in m_sort costs no refill.
void CStudyListDlg::OnHeaderClick(const NMHEADER* nm)
{
    if (nm->hdr.idFrom == kPatientListId) {
        if (m_sort.ClickPatientHeader(nm->iItem)) {
            m_bResortPatients = true;
            PostRefill();
        }
    } else if (nm->hdr.idFrom == kStudyListId) {
        if (m_sort.ClickStudyHeader(nm->iItem)) {
            m_bResortStudies = true;
            FillStudyList();
        }
    }
}

// --- Filters -------------------------------------------------------------------------------------------------------

void CStudyListDlg::ApplyFilterState()
{
    GetDlgItem(kClearId).EnableWindow(m_filter.IsActive() ? TRUE : FALSE);
    // A filter change drops the patient selection, as the patient may no longer be listed.
    // OnRefill skips the studies when the key is empty, so they have to be removed here.
    m_szSelectedPatientKey.clear();
    m_lcStudies.DeleteAllItems();
    PostRefill();
}

void CStudyListDlg::OnNameFilterChanged()
{
    m_filter.SetNameFilterText(GetDlgItemText(kNameFilterId));
    ApplyFilterState();
}

void CStudyListDlg::SetDateFilter(int choice)
{
    // The present time is handed over when the choice is made; the refills that follow pass no
    // time to the filter.
    m_filter.SetDateFilter(choice, COleDateTime::GetCurrentTime());
    ApplyFilterState();
}

void CStudyListDlg::OnDateFilterChanged()
{
    SetDateFilter(CComboBox(GetDlgItemWidget(kDateFilterId)).GetCurSel());
}

void CStudyListDlg::OnClear()
{
    if (!m_filter.IsActive())
        return;
    SetDlgItemText(kNameFilterId, QString());   // runs the name filter's change
    // Set directly as well, so the name filter is empty whether or not the text box reported a
    // change.
    m_filter.SetNameFilterText(QString());
    CComboBox(GetDlgItemWidget(kDateFilterId)).SetCurSel(0);
    // Called directly, so clearing the date filter does not depend on a notification from the
    // combo box.
    SetDateFilter(0);
    GetDlgItem(kClearId).EnableWindow(FALSE);
}

// --- Selection and requests ----------------------------------------------------------------------------------------

void CStudyListDlg::OnPatientChanged(const NMLISTVIEW* nm)
{
    // The notification also comes for rows losing their selection; just a row that becomes
    // selected counts.
    if (nm->iItem < 0 || nm->uNewState == 0 || !(nm->uNewState & LVIS_SELECTED))
        return;
    QString key, name;
    {
        // Key and name are copied out under the lock, so nothing below holds a reference into an
        // array that a reload may swap.
        CSingleLock lock(&m_csLists, TRUE);
        const std::size_t k = m_lcPatients.GetItemData(nm->iItem);
        if (m_nPatientRowsGeneration != m_nArrayGeneration || k >= m_aPatients.size())
            return;
        key = m_aPatients[k].m_szKey;
        name = m_aPatients[k].m_szPatientName;
    }
    // The same patient comes again when code has selected the row, for instance after a refill.
    // The current study is then kept, and a name not known until now is filled in.
    if (key == m_szSelectedPatientKey) {
        if (m_szSelectedPatientName.isEmpty())
            m_szSelectedPatientName = name;
        SelectPatientRow();
        FillStudyList();
        return;
    }
    m_szSelectedPatientKey = key;
    m_szSelectedPatientName = name;
    // The remembered study belongs to the patient before, so it is dropped before the new studies
    // are listed.
    m_szSelectedStudy.clear();
    FillStudyList();
}

// Copies what is needed, so the choice stays valid after the array it came from is replaced.
void CStudyListDlg::MakeCurrentStudy(const CStudyListItem& study)
{
    m_szSelectedStudy = study.m_szFolder;
    m_nSelectedDataType = study.m_nDataType;
    m_dSelectedVoxelSize = study.m_dVoxelSize;
}

LRESULT CStudyListDlg::OnStudyClick(const NMITEMACTIVATE* nm)
{
    // Held throughout, because the study pointers below lead into m_aStudies. Posting does not
    // wait for the main window, so the lock is not held for its work.
    CSingleLock lock(&m_csLists, TRUE);
    if (m_bCheckMode) {
        LVHITTESTINFO hit;
        hit.pt = nm->ptAction;
        m_lcStudies.HitTest(&hit);
        // Compared for equality: a click counts as a tick only on the check box itself, and one on
        // the text of the row changes nothing in this mode.
        if (hit.iItem < 0 || hit.flags != LVHT_ONITEMSTATEICON)
            return 0;
        const CStudyListItem* s = StudyOfRow(hit.iItem);
        if (!s || !s->IsReady())
            return 1;   // the tick is refused
        // Each accepted click toggles the folder in the list of ticked studies, and the main
        // window is told after either change.
        const qsizetype at = m_aCheckedStudies.indexOf(s->m_szFolder);
        if (at >= 0)
            m_aCheckedStudies.removeAt(at);
        else
            m_aCheckedStudies.append(s->m_szFolder);
        PostToMain(WM_OPEN_STUDY_VOLUME);
        return 0;
    }
    const CStudyListItem* s = StudyOfRow(nm->iItem);
    // A study that is not ready, or a row from older arrays, is ignored without a message.
    if (!s || !s->IsReady())
        return 0;
    MakeCurrentStudy(*s);
    // Reset before the open message is posted, so the main window finds it at 0 when it handles
    // the message.
    theApp.m_bTwoDStudyOpen = 0;
    PostToMain(StudyOpenMessage(*s));
    return 0;
}

void CStudyListDlg::OnStudyRightClick(const NMITEMACTIVATE* nm)
{
    // A right click beside the rows puts the selection back on the current study.
    if (nm->iItem < 0) {
        SelectStudyRow();
        return;
    }
    // Copied under the lock and used after it, so the lock is not held while the menu is open and
    // a reload need not wait for the user.
    std::int32_t dataType = 0;
    QString fileType;
    {
        CSingleLock lock(&m_csLists, TRUE);
        const CStudyListItem* s = StudyOfRow(nm->iItem);
        if (!s || !s->IsReady())
            return;
        MakeCurrentStudy(*s);
        dataType = s->m_nDataType;
        fileType = s->m_szFileType;
    }
    CMenu menu;
    if (!menu.LoadMenu(5604))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    popup->RemoveMenu(35065, MF_BYCOMMAND);
    popup->RemoveMenu(35066, MF_BYCOMMAND);
    // Removing the entries above can leave a separator as the first line of the menu; it goes too.
    if (popup->GetMenuState(0, MF_BYPOSITION) & MF_SEPARATOR)
        popup->RemoveMenu(0, MF_BYPOSITION);
    popup->RemoveMenu(35046, MF_BYCOMMAND);
    // Stays for data types 1 and 3 unless the file type begins with RAW: type 3 with a file type
    // of RAW loses the entry, and type 0 loses it in any case.
    if (!((dataType == 1 || dataType == 3) && !fileType.startsWith(u"RAW")))
        popup->RemoveMenu(35002, MF_BYCOMMAND);
    if (!(dataType == 0 || dataType == 2))
        popup->RemoveMenu(35095, MF_BYCOMMAND);
    if (!theApp.m_bShowDapSummary)
        popup->RemoveMenu(35256, MF_BYCOMMAND);
    if (dataType != 1)
        popup->RemoveMenu(35258, MF_BYCOMMAND);
    POINT pt = nm->ptAction;
    if (QWidget* list = m_lcStudies.GetSafeHwnd()) {
        // The click is given in the list's own coordinates, but the menu is placed by screen
        // coordinates.
        const QPoint global = list->mapToGlobal(QPoint(pt.x, pt.y));
        pt.x = global.x();
        pt.y = global.y();
    }
    // The pane handles none of the commands: its parent, the main window, does.
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, pt.x, pt.y, GetParentWnd() ? GetParentWnd() : this);
}

BOOL CStudyListDlg::SelectPatientOrStudy(const QString& text)
{
    if (text.isEmpty())
        return FALSE;
    // A slash of either kind marks a study folder; anything else is taken as a patient key. The
    // key is not checked against the array, so the result is TRUE even if no row matches.
    if (!text.contains(u'\\') && !text.contains(u'/')) {
        m_szSelectedPatientKey = text;
        SelectPatientRow();
        return TRUE;
    }
    {
        CSingleLock lock(&m_csLists, TRUE);
        const CStudyListItem* study = FindStudy(text);
        if (!study)
            return FALSE;
        // Patient and study are both set before a row is selected: OnPatientChanged then finds the
        // key unchanged and keeps the study, where a different key would clear it.
        m_szSelectedPatientKey = study->m_szPatientKey;
        m_szSelectedStudy = text;
        m_nSelectedDataType = study->m_nDataType;
        m_dSelectedVoxelSize = study->m_dVoxelSize;
    }
    SelectPatientRow();
    FillStudyList();
    return TRUE;
}

// The caller must hold m_csLists, both for the search and for as long as it uses the pointer. Case
// is ignored, and the first match wins.
const CStudyListItem* CStudyListDlg::FindStudy(const QString& folder) const
{
    const auto it = std::find_if(m_aStudies.begin(), m_aStudies.end(), [&](const CStudyListItem& s) {
        return s.m_szFolder.compare(folder, Qt::CaseInsensitive) == 0;
    });
    return it == m_aStudies.end() ? nullptr : &*it;
}

// Returns 0 when no study is selected or the selected folder is not in the loaded array.
UINT CStudyListDlg::SelectedStudyOpenMessage() const
{
    CSingleLock lock(&m_csLists, TRUE);
    const CStudyListItem* study = m_szSelectedStudy.isEmpty() ? nullptr : FindStudy(m_szSelectedStudy);
    return study ? StudyOpenMessage(*study) : 0;
}

// Joins the study's date with the ID of the patient whose key it carries. Empty when no study is
// selected, the folder is not loaded or its patient is not in the list.
std::optional<vx::load::StudyIdentity> CStudyListDlg::SelectedStudyIdentity() const
{
    CSingleLock lock(&m_csLists, TRUE);
    const CStudyListItem* study = m_szSelectedStudy.isEmpty() ? nullptr : FindStudy(m_szSelectedStudy);
    if (!study)
        return std::nullopt;
    for (const CPatientListItem& patient : m_aPatients)
        if (patient.m_szKey.compare(study->m_szPatientKey, Qt::CaseInsensitive) == 0)
            return vx::load::StudyIdentity{patient.m_szPatientID, study->m_szStudyDate};
    return std::nullopt;
}

void CStudyListDlg::SetCurrentStudy(const QString& folder)
{
    // Set first, so the folder is remembered even when SelectPatientOrStudy does not find it in
    // the arrays. An empty folder clears the current study.
    m_szSelectedStudy = folder;
    SelectPatientOrStudy(folder);
}

void CStudyListDlg::SetCheckMode(BOOL on)
{
    m_bCheckMode = on != FALSE;
    // Ticks are dropped on entering and on leaving the mode, so each round starts with none.
    m_aCheckedStudies.clear();
    const DWORD style = m_lcStudies.GetExtendedStyle();
    if (m_bCheckMode) {
        m_lcStudies.SetExtendedStyle(style | LVS_EX_CHECKBOXES);
    } else {
        // Row -1 addresses all rows: leaving the mode takes the selection off the patient list.
        m_lcPatients.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        m_lcStudies.SetExtendedStyle(style & ~LVS_EX_CHECKBOXES);
    }
}

// --- Notifications -------------------------------------------------------------------------------------------------

BOOL CStudyListDlg::OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    switch (pNMHDR->code) {
    case HDN_ITEMCLICK:
        OnHeaderClick(reinterpret_cast<NMHEADER*>(pNMHDR));
        return TRUE;
    case LVN_ITEMCHANGED:
        // Changes in the study list are swallowed: a study becomes current by a click or by code,
        // not by moving the selection.
        if (id == kPatientListId)
            OnPatientChanged(reinterpret_cast<NMLISTVIEW*>(pNMHDR));
        return TRUE;
    case NM_CLICK:
        if (id == kStudyListId)
            *pResult = OnStudyClick(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR));
        return TRUE;
    case NM_RCLICK:
        if (id == kStudyListId) {
            // The menu is not offered while studies are being ticked, so a right click there
            // cannot change the current study.
            if (m_bCheckMode)
                *pResult = 1;
            else
                OnStudyRightClick(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR));
        } else if (id == kPatientListId) {
            *pResult = m_bCheckMode ? 1 : 0;
        }
        return TRUE;
    case NM_DBLCLK:
        if (id == kStudyListId)
            *pResult = m_bCheckMode ? 1 : 0;
        return TRUE;
    case LVN_KEYDOWN:
        // Space gets the same answer as a refused tick: m_aCheckedStudies is toggled in
        // OnStudyClick alone, so a tick set from the keyboard would not be recorded.
        if (id == kStudyListId)
            *pResult = reinterpret_cast<NMLVKEYDOWN*>(pNMHDR)->wVKey == VK_SPACE ? 1 : 0;
        return TRUE;
    default:
        return CDialog::OnNotify(id, pNMHDR, pResult);
    }
}

BOOL CStudyListDlg::OnCommand(UINT id, UINT code)
{
    if (id == kClearId && code == BN_CLICKED) {
        OnClear();
        return TRUE;
    }
    // Runs for each change of the text, including the one OnClear makes, so the filter follows the
    // typing.
    if (id == kNameFilterId && code == EN_CHANGE) {
        OnNameFilterChanged();
        return TRUE;
    }
    if (id == kDateFilterId && code == CBN_SELCHANGE) {
        OnDateFilterChanged();
        return TRUE;
    }
    return CDialog::OnCommand(id, code);
}

void PlaceStudyListPane(CStudyListDlg& pane, const RECT& paneRect)
{
    // Placed before it is shown, so the pane does not appear at its old position first.
    pane.MoveWindow(paneRect);
    pane.ShowWindow(SW_SHOW);
}
