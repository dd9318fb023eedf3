/*
 * Holds a page index with either a kind and id or the whole-page flag, and looks the containers up
 * again at each paste. Cut hides the originals, and Paste makes copies through MakePasteCopy
 * before it deletes them. A finished cut then turns into a copy that refers to the pasted
 * containers, so pasting can be repeated. One cut at most is pending: Cut and Copy both undo the
 * earlier one first.
 */
#include "report/model/ReportClipboard.h"

namespace vx::report {

void ReportClipboard::SelectAll(ReportPageContainers& page, int index)
{
    if (page.SelectAll()) {
        m_bSelectAllActive = true;
        m_nSelectAllPage = index;
    }
}

void ReportClipboard::ClearSelectAll()
{
    m_bSelectAllActive = false;
    m_nSelectAllPage = -1;
}

void ReportClipboard::UndoPendingCut(const ReportPageLookup& pages)
{
    if (!m_bCutPending)
        return;
    // A lookup that finds no page leaves nothing to unhide, but the cut still ends below.
    if (ReportPageContainers* source = pages(m_nSourcePage))
        source->UnhideContainers(m_kind, m_nId, m_bWholePage);
    // The earlier cut is undone whatever follows, so nothing may delete its containers later.
    m_bCutPending = false;
}

void ReportClipboard::Cut(const ReportPageLookup& pages, int shownIndex)
{
    ReportPageContainers* page = pages(shownIndex);
    if (!page)
        return;
    // Must come before the new choice is stored, because the earlier cut is unhidden by the page,
    // kind and id still held here.
    UndoPendingCut(pages);
    if (SelectAllOn(shownIndex)) {
        m_nSourcePage = shownIndex;
        page->HideContainers(kNoContainer, -1, true);
        m_bWholePage = true;
    } else if (IReportContainer* selected = page->Selected()) {
        m_kind = selected->Kind();
        m_nId = selected->Id();
        m_nSourcePage = shownIndex;
        m_bWholePage = false;
        page->HideContainers(m_kind, m_nId, false);
    } else {
        return;
    }
    m_bCutPending = true;
}

void ReportClipboard::Copy(const ReportPageLookup& pages, int shownIndex)
{
    ReportPageContainers* page = pages(shownIndex);
    if (!page)
        return;
    if (m_bCutPending) {
        UndoPendingCut(pages);
        m_nSourcePage = -1;
    }
    if (SelectAllOn(shownIndex)) {
        m_bWholePage = true;
    } else if (IReportContainer* selected = page->Selected()) {
        m_kind = selected->Kind();
        m_nId = selected->Id();
        m_bWholePage = false;
    } else {
        return;
    }
    m_nSourcePage = shownIndex;
    m_bCopyPending = true;
}

IReportContainer* ReportClipboard::PasteOne(const IReportContainer& source, ReportPoint at,
                                            const ReportPasteTarget& target)
{
    // Ids count per kind on the target page, so the copy's id can differ from its source's.
    std::unique_ptr<IReportContainer> copy = source.MakePasteCopy(target.page->GetNextContainerId(source.Kind()), at);
    if (!copy)
        return nullptr;
    IReportContainer* added = target.page->Add(std::move(copy));
    ReportPageContainers::FitContainerToMargins(*added, target.metrics);
    return added;
}

bool ReportClipboard::Paste(const ReportPageLookup& pages, const ReportPasteTarget& target)
{
    if (!target.page || !(m_bCutPending || m_bCopyPending))
        return false;
    ReportPageContainers* source = pages(m_nSourcePage);
    if (!source)
        return false;
    const bool samePage = source == target.page;

    if (m_bWholePage) {
        if (!samePage) {
            // The copies keep the source's stacking order, bottom first.
            const std::vector<IReportContainer*> order = source->StackingOrder();
            for (IReportContainer* c : order)
                PasteOne(*c, c->PasteOrigin(), target);
            if (!m_bCutPending)
                return true;
            // The originals go only after the loop, since each copy is made from its original.
            source->DeleteContainers(kNoContainer, -1, true);
        } else {
            if (!m_bCutPending)
                return false;
            // A whole page cut and pasted back onto itself needs no copies: its hidden containers
            // are simply shown again.
            source->UnhideContainers(kNoContainer, -1, true);
        }
        // The moved containers now serve as the source, so a further paste onto another page
        // copies from this one.
        m_nSourcePage = target.index;
        m_bCutPending = false;
        m_bSelectAllActive = true;
        m_nSelectAllPage = target.index;
        m_bCopyPending = true;
        return true;
    }

    IReportContainer* original = source->Find(m_kind, m_nId);
    if (!original)
        return false;
    // Only a copy pasted onto its own page goes by the paste point; a cut, or a paste onto another
    // page, uses the original's own origin.
    const ReportPoint at = (!m_bCutPending && samePage) ? original->PastePoint(m_pastePoint, target.zoomPercent)
                                                        : original->PasteOrigin();
    IReportContainer* pasted = PasteOne(*original, at, target);
    if (m_bCutPending) {
        // On the same page the hidden original still counts in GetNextContainerId, so cutting id 3
        // gives the copy at least 4 and this delete by id finds the original alone.
        source->DeleteContainers(m_kind, m_nId, false);
        // The clipboard now names the copy on the target page (the id of the deleted source may belong to another
        // container there).
        if (pasted)
            m_nId = pasted->Id();
        m_nSourcePage = target.index;
        m_bCutPending = false;
        m_bCopyPending = true;
    }
    return pasted != nullptr;
}

bool ReportClipboard::CanPasteContainer(const ReportPageLookup& pages) const
{
    if (!(m_bCutPending || m_bCopyPending))
        return false;
    ReportPageContainers* source = pages(m_nSourcePage);
    if (!source)
        return false;
    // With Select All or a whole page, the source page's existence is enough; no single container
    // is looked up.
    if (m_bSelectAllActive || m_bWholePage)
        return true;
    return source->Find(m_kind, m_nId) != nullptr;
}

void ReportClipboard::PageDeleted(int index)
{
    if (m_nSourcePage == index) {
        m_bCutPending = false;
        m_bCopyPending = false;
        m_bWholePage = false;
        m_nSourcePage = -1;
        m_kind = kNoContainer;
        m_nId = -1;
    } else if (m_nSourcePage > index) {
        // Deleting page 2 turns a source page of 4 into 3. The Select All page is shifted
        // separately below, as it may be a different page.
        --m_nSourcePage;
    }
    if (m_nSelectAllPage == index)
        ClearSelectAll();
    else if (m_nSelectAllPage > index)
        --m_nSelectAllPage;
}

// Assigning a fresh object also puts the paste point back to its default.
void ReportClipboard::Reset() { *this = ReportClipboard(); }

}  // namespace vx::report
