#pragma once
// The report designer's clipboard: a reference to containers on a page (never a copy of their data). Cut containers
// stay hidden on their page until a paste deletes them or a later cut or copy brings them back. The page is
// remembered by its index, which follows the pages when one is deleted.

#include "report/model/ReportContainers.h"

#include <functional>

namespace vx::report {

// The pages as the clipboard sees them: by index, null past the end.
using ReportPageLookup = std::function<ReportPageContainers*(int index)>;

// Where the copies land: the target page's metrics (for fitting the copy inside its margins) and the zoom percent.
struct ReportPasteTarget {
    ReportPageContainers* page = nullptr;
    int index = -1;
    ReportPageMetrics metrics;
    float zoomPercent = 100.0f;
};

class ReportClipboard {
public:
    bool CutPending() const { return m_bCutPending; }
    bool CopyPending() const { return m_bCopyPending; }
    bool SelectAllActive() const { return m_bSelectAllActive; }
    int SelectAllPage() const { return m_nSelectAllPage; }
    bool WholePage() const { return m_bWholePage; }
    int SourcePage() const { return m_nSourcePage; }
    ContainerKind Kind() const { return m_kind; }
    int Id() const { return m_nId; }
    ReportPoint PastePoint() const { return m_pastePoint; }
    void SetPastePoint(ReportPoint point) { m_pastePoint = point; }

    // Select All on a page: every container selected; active when the page holds any.
    void SelectAll(ReportPageContainers& page, int index);
    // The page's click on empty paper with Select All on that page, or a deselection: Select All ends.
    void ClearSelectAll();
    bool SelectAllOn(int index) const { return m_bSelectAllActive && m_nSelectAllPage == index; }

    void Cut(const ReportPageLookup& pages, int shownIndex);
    void Copy(const ReportPageLookup& pages, int shownIndex);
    // Pastes onto the page shown; false when nothing was pasted.
    bool Paste(const ReportPageLookup& pages, const ReportPasteTarget& target);
    // Whether the page popup offers Paste Container: something is held and it still exists.
    bool CanPasteContainer(const ReportPageLookup& pages) const;

    // A page was deleted: a clipboard on it is emptied, one on a later page follows it down.
    void PageDeleted(int index);
    // The report was closed.
    void Reset();

private:
    void UndoPendingCut(const ReportPageLookup& pages);
    static IReportContainer* PasteOne(const IReportContainer& source, ReportPoint at, const ReportPasteTarget& target);

    bool m_bCutPending = false;
    bool m_bCopyPending = false;
    bool m_bSelectAllActive = false;
    bool m_bWholePage = false;
    int m_nSourcePage = -1;
    ContainerKind m_kind = kNoContainer;
    int m_nId = -1;
    int m_nSelectAllPage = -1;
    ReportPoint m_pastePoint{100, 100};
};

}  // namespace vx::report
