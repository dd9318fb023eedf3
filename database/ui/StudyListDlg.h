// The study list pane of the main window: the patients of the image root's snapshot over the studies of the selected
// patient, with a name filter, a date filter and a Clear button along the bottom. A click on a ready study asks the
// main window (by posted message) to open it as a volume (2025) or in the 2D window (2026); in check mode (while the
// export CD dialog is open) ticks pick studies for export instead.
//
// Threads: LoadFromDB may run on the image-root observer's thread. It then only replaces the arrays under m_csLists
// and posts the change of face and the refill (6253) to the pane; every control is touched on the GUI thread only.
// The handlers that map a row to an array index take m_csLists and ignore rows made from arrays a later load has
// replaced (their refill is already queued).
#pragma once

#include "database/store/StudyListItems.h"
#include "database/store/StudyListSort.h"
#include "platform/DateTime.h"
#include "platform/Sync.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "volume/StudyLoadSteps.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>

class QSplitter;

inline constexpr UINT WM_STUDYLIST_REFILL = 6253;

class CStudyListDlg : public CDialog {
public:
    static constexpr UINT IDD = 5497;
    static constexpr int kPatientListId = 5310;
    static constexpr int kStudyListId = 5430;
    static constexpr int kNameFilterId = 5432;
    static constexpr int kDateFilterId = 5181;
    static constexpr int kClearId = 5431;

    // Reads the profile section "Study List".
    explicit CStudyListDlg(QWidget* parent = nullptr);
    ~CStudyListDlg() override;

    // Creates the pane from its template inside `parent` (the main window) in the system's message font; the parent
    // positions and shows it and receives the pane's requests.
    BOOL CreateWithMessageFont(QWidget* parent);

    // Reloads both arrays from the snapshot of theApp's image root; see the file comment for threads.
    void LoadFromDB();

    // A text without a '/' or '\' is a patient key, anything else a study folder (case-insensitive). FALSE for an
    // empty text or a folder no study has.
    BOOL SelectPatientOrStudy(const QString& text);
    void SetCurrentStudy(const QString& folder);
    QString GetSelectedStudyPath() const { return m_szSelectedStudy; }
    // The request that opens the selected study as a click on its row does (2026: the 2D window, for raw frames and
    // 2D images; 2025: a volume); 0 when the list holds no study of that path.
    UINT SelectedStudyOpenMessage() const;
    // What the row of the selected study names of it (its patient's ID, its date); none when the list holds no study
    // of that path or no patient of its key.
    std::optional<vx::load::StudyIdentity> SelectedStudyIdentity() const;
    QString GetSelectedPatientName() const { return m_szSelectedPatientName; }
    // Check mode on or off; either way the checked list is emptied.
    void SetCheckMode(BOOL on);
    // Writes the profile values, then ends the pane.
    BOOL DestroyWindow() override;

    // Sorts before the next fill when asked for (header click, load); FALSE only without memory for the sort.
    BOOL SortPatients();
    BOOL SortStudies();
    // Date filter choice 0..7 of the combo box (0: none), against today's date of the platform's clock.
    void SetDateFilter(int choice);
    BOOL PatientMatchesNameFilter(const CPatientListItem& patient) const { return m_filter.PatientMatchesNameFilter(patient); }
    BOOL StudyPassesDateFilter(const CStudyListItem& study) const { return m_filter.StudyPassesDateFilter(study); }

    // --- Shared with the main window, the observer and the rescan worker -----------------------------------------
    std::atomic<BYTE> m_bReloadDB{0};
    std::atomic<BYTE> m_bListsLoaded{0};
    std::atomic<bool> m_bUpdating{true};
    CPatientListArray m_aPatients;
    CStudyListArray m_aStudies;
    mutable CCriticalSection m_csLists;
    QStringList m_aCheckedStudies;

    QString m_szSelectedPatientKey;
    QString m_szSelectedPatientName;
    QString m_szSelectedStudy;
    std::int32_t m_nSelectedDataType = 0;
    double m_dSelectedVoxelSize = 0.0;

    // Sorting (profile values) and the re-sort requests.
    StudyListSortState m_sort;
    std::atomic<bool> m_bResortPatients{true};
    std::atomic<bool> m_bResortStudies{true};
    bool m_bCheckMode = false;
    int m_nSplitterPos = -1;
    int m_anPatientWidths[kPatientColumns];
    int m_anStudyWidths[kStudyColumns];

    CListCtrl m_lcPatients;
    CListCtrl m_lcStudies;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnCommand(UINT id, UINT code) override;
    BOOL OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;

private:
    // The private message by which a load made on another thread changes the pane's face (wParam 1: loaded).
    static constexpr UINT kMsgLoadFace = 6254 + 0x8000;

    void LayoutControls();
    // The listed study of that folder or file (without case); null when none. Under m_csLists.
    const CStudyListItem* FindStudy(const QString& folder) const;
    void ApplyLoadFace(bool loaded);
    void OnRefill();
    int FillStudyList();
    void SelectPatientRow();
    void SelectStudyRow();
    void UpdateCheckMarks();
    void OnPatientChanged(const NMLISTVIEW* nm);
    LRESULT OnStudyClick(const NMITEMACTIVATE* nm);
    void OnStudyRightClick(const NMITEMACTIVATE* nm);
    void OnHeaderClick(const NMHEADER* nm);
    void OnNameFilterChanged();
    void OnDateFilterChanged();
    void OnClear();
    void MakeCurrentStudy(const CStudyListItem& study);
    void SetSortArrow(CListCtrl& list, int column, bool descending);
    void ApplyFilterState();
    void PostRefill();
    void PostToMain(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void WriteProfile();
    // The study behind a study row, or null for a row of replaced arrays or a bad index (m_csLists held).
    const CStudyListItem* StudyOfRow(int row) const;

    StudyListFilter m_filter;
    QSplitter* m_pSplitter = nullptr;
    HWND m_hMainWnd;
    // Which load the arrays come from, and from which load the rows were made.
    std::uint64_t m_nArrayGeneration = 0;
    std::uint64_t m_nPatientRowsGeneration = 0;
    std::uint64_t m_nStudyRowsGeneration = 0;
    bool m_bProfileWritten = false;
    std::atomic<bool> m_bRefillPosted{false};
    std::atomic<bool> m_bFacePosted{false};
};

// Places the pane in the main window's rectangle for it (client coordinates) and shows it.
void PlaceStudyListPane(CStudyListDlg& pane, const RECT& paneRect);
