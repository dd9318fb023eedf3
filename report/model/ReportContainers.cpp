/*
 * Keeps a page's containers in two lists: m_items owns them, while m_stack holds plain pointers to
 * the same objects in painting order, bottom first. Adding and removing must change both together.
 * The selection is stored as a kind and id rather than a pointer, and ids are unique only within a
 * kind. Cutting hides and flags containers without removing them, so they still count for ids and
 * lookups until they are deleted.
 */
#include "report/model/ReportContainers.h"

#include <algorithm>

namespace vx::report {

IReportContainer* ReportPageContainers::Add(std::unique_ptr<IReportContainer> container)
{
    if (!container)
        return nullptr;
    IReportContainer* raw = container.get();
    m_items.push_back(std::move(container));
    m_stack.push_back(raw);
    return raw;
}

int ReportPageContainers::GetNextContainerId(ContainerKind kind) const
{
    // One more than the largest id of the kind, not the first gap: ids 1 and 4 give 5, and a page
    // without that kind gives 1.
    int largest = 0;
    for (const auto& c : m_items)
        if (c->Kind() == kind)
            largest = std::max(largest, c->Id());
    return largest + 1;
}

IReportContainer* ReportPageContainers::Find(ContainerKind kind, int id) const
{
    for (const auto& c : m_items)
        if (c->Kind() == kind && c->Id() == id)
            return c.get();
    return nullptr;
}

std::vector<IReportContainer*> ReportPageContainers::OfKind(ContainerKind kind) const
{
    std::vector<IReportContainer*> list;
    for (const auto& c : m_items)
        if (c->Kind() == kind)
            list.push_back(c.get());
    return list;
}

void ReportPageContainers::SelectContainer(ContainerKind kind, int id)
{
    // An unknown kind and id leave the present selection untouched.
    IReportContainer* next = Find(kind, id);
    if (!next)
        return;
    if (IReportContainer* previous = Selected(); previous && previous != next)
        previous->Select(false);
    m_selectedKind = kind;
    m_nSelectedId = id;
    next->Select(true);
}

void ReportPageContainers::DeselectContainers(bool all)
{
    if (all) {
        for (const auto& c : m_items)
            c->Select(false);
    } else if (IReportContainer* selected = Selected()) {
        selected->Select(false);
    }
    // Clearing the kind alone marks the page as having no selection; the old id stays behind,
    // which is why the stacking methods test the kind first.
    m_selectedKind = kNoContainer;
}

bool ReportPageContainers::SelectAll()
{
    for (const auto& c : m_items)
        c->Select(true);
    // The stored single selection is not changed here. An empty page returns false, which keeps
    // the clipboard from starting Select All on it.
    return !m_items.empty();
}

bool ReportPageContainers::Remove(ContainerKind kind, int id, ReportRect* removed)
{
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [&](const auto& c) { return c->Kind() == kind && c->Id() == id; });
    if (it == m_items.end())
        return false;
    // The rectangle is read now because the erase below destroys the container.
    if (removed)
        *removed = (*it)->Rect();
    // The plain pointer leaves the stack before its owner is erased, or DrawContainers would later
    // follow a dangling pointer.
    m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), it->get()), m_stack.end());
    m_items.erase(it);
    m_selectedKind = kNoContainer;
    m_nSelectedId = -1;
    return true;
}

void ReportPageContainers::Clear()
{
    m_stack.clear();
    m_items.clear();
    m_selectedKind = kNoContainer;
    m_nSelectedId = -1;
}

bool ReportPageContainers::BringSelectedToFront()
{
    IReportContainer* c = m_selectedKind == kNoContainer ? nullptr : Selected();
    if (!c)
        return false;
    // Taken out and put back at the end, the container is painted last and so lies on top: a stack
    // of 1, 2, 3 with 1 selected becomes 2, 3, 1.
    m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), c), m_stack.end());
    m_stack.push_back(c);
    c->SetFront(true);
    return true;
}

bool ReportPageContainers::SendSelectedToBack()
{
    IReportContainer* c = m_selectedKind == kNoContainer ? nullptr : Selected();
    if (!c)
        return false;
    m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), c), m_stack.end());
    // First in the stack means painted first, underneath the others.
    m_stack.insert(m_stack.begin(), c);
    c->SetFront(false);
    return true;
}

void ReportPageContainers::HideContainers(ContainerKind kind, int id, bool all)
{
    for (const auto& c : m_items) {
        if (all || (c->Kind() == kind && c->Id() == id)) {
            c->SetShown(false);
            c->SetCut(true);
            if (!all)
                return;
        }
    }
}

void ReportPageContainers::UnhideContainers(ContainerKind kind, int id, bool all)
{
    for (const auto& c : m_items) {
        // Containers that are not cut are skipped, so one hidden for another reason is not shown
        // by undoing a cut.
        if (!c->IsCut())
            continue;
        if (all || (c->Kind() == kind && c->Id() == id)) {
            c->SetShown(true);
            c->SetCut(false);
        }
    }
}

void ReportPageContainers::DeleteContainers(ContainerKind kind, int id, bool all)
{
    if (all) {
        // Remove erases from m_items, which would invalidate a running iterator, so the loop takes
        // the front item until none is left. OnDelete runs while the container is still in both
        // lists.
        while (!m_items.empty()) {
            IReportContainer* head = m_items.front().get();
            head->OnDelete();
            Remove(head->Kind(), head->Id());
        }
        return;
    }
    if (IReportContainer* c = Find(kind, id)) {
        c->OnDelete();
        Remove(kind, id);
    }
}

// First shrinks a container that is too large for the area inside the margins, then shifts it back
// inside. All edges are in zoomed page pixels.
void ReportPageContainers::FitContainerToMargins(IReportContainer& container, const ReportPageMetrics& page)
{
    const double z = page.zoom;
    const double d = page.dpi;
    const ReportPaper& p = page.paper;
    const double pageW = PageWidthPixels(p, page.dpi, page.zoom);
    const double pageH = PageHeightPixels(p, page.dpi, page.zoom);
    const double L = p.left * d * z;
    const double T = p.top * d * z;
    const double Xr = pageW - p.right * d * z;
    const double Yb = pageH - p.bottom * d * z;
    const double W = pageW - z * d * (static_cast<double>(p.left) + p.right);
    const double H = pageH - z * d * (static_cast<double>(p.top) + p.bottom);

    ReportRect r = container.Rect();
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const bool widthFits = static_cast<int>(W) >= w + 10;
    const bool heightFits = static_cast<int>(H) >= h + 10;
    if (!widthFits || !heightFits) {
        // One factor for both axes keeps the proportions, and the 10 extra pixels leave about 5 on
        // each side. For an area of 500 by 700 and a container of 600 by 300, the factor is
        // 500/610, giving 491 by 245; only the left edge is reset, as the height already fitted.
        const double s = std::min(H / (h + 10), W / (w + 10));
        if (!widthFits)
            r.left = static_cast<int>(L + 5);
        if (!heightFits)
            r.top = static_cast<int>(T + 5);
        r.right = static_cast<int>(s * w) + r.left;
        r.bottom = static_cast<int>(s * h) + r.top;
        container.ApplyRect(r);
    }
    auto move = [&](int dx, int dy) {
        ReportRect m = container.Rect();
        m.left += dx;
        m.right += dx;
        m.top += dy;
        m.bottom += dy;
        container.ApplyRect(m);
    };
    // Each shift keeps the size and reads the rectangle afresh, so it builds on the one before.
    // With the left margin at 50, a container starting at 30 moves right by 20.
    if (L > container.Rect().left)
        move(static_cast<int>(L) - container.Rect().left, 0);
    if (T > container.Rect().top)
        move(0, static_cast<int>(T) - container.Rect().top);
    if (Xr < container.Rect().right)
        move(static_cast<int>(Xr) - container.Rect().right, 0);
    if (Yb < container.Rect().bottom)
        move(0, static_cast<int>(Yb) - container.Rect().bottom);
}

void ReportPageContainers::FitAllToMargins(const ReportPageMetrics& page)
{
    // A kind absent from this list would not be fitted; ApplyZoom goes by the same list.
    for (ContainerKind kind : {kImageContainer, kTextContainer, kMultiImageContainer})
        for (IReportContainer* c : OfKind(kind))
            FitContainerToMargins(*c, page);
}

void ReportPageContainers::SnapAllContainers()
{
    for (const auto& c : m_items)
        c->Snap();
}

void ReportPageContainers::ApplyZoom(float previousZoom, float zoom)
{
    for (ContainerKind kind : {kImageContainer, kTextContainer, kMultiImageContainer})
        for (IReportContainer* c : OfKind(kind))
            c->ApplyZoom(previousZoom, zoom);
}

int ReportPageContainers::GetLowestBottomAbove(int y, const ReportPageMetrics& page) const
{
    const int limit = static_cast<int>(PageHeightPixels(page.paper, page.dpi, page.zoom) -
                                       InchToPixels(page.paper.bottom, page.dpi, page.zoom));
    // Below every container that starts above y, so a range moved up never covers one of them.
    bool any = false;
    int bottom = 0;
    for (const auto& c : m_items)
        if (c->Rect().top < y) {
            // The first match is taken as it is and later ones can only lower the edge: tops 100
            // and 300 with bottoms 400 and 350 give 400 for y = 320. With no container above y,
            // the bottom margin's edge is returned.
            bottom = any ? std::max(bottom, c->Rect().bottom) : c->Rect().bottom;
            any = true;
        }
    return any ? bottom : limit;
}

std::vector<IReportContainer*> ReportPageContainers::SetImageMarker(int screenCode, int position, int view)
{
    // Which image kinds show the marker of a view, by screen.
    auto addressed = [&](int imageKind) {
        // For example, kReportMpr with view 1 addresses image kinds 0 and 2, while kReportTmj with
        // view 0 addresses none.
        switch (screenCode) {
        case kReportImplant:
            return imageKind == 0 || imageKind == 1;
        case kReportTmj:
            return (view == 1 && imageKind == 2) || (view == 2 && imageKind == 3);
        case kReportMpr:
            return (view == 0 && (imageKind == 1 || imageKind == 2)) ||
                   (view == 1 && (imageKind == 0 || imageKind == 2)) ||
                   (view == 2 && (imageKind == 0 || imageKind == 1));
        default:
            return false;
        }
    };
    std::vector<IReportContainer*> changed;
    for (IReportContainer* c : OfKind(kImageContainer)) {
        if (addressed(c->ImageKind())) {
            c->SetMarker(position);
            // Lists each addressed container, even if its marker already stood at this position.
            changed.push_back(c);
        }
    }
    return changed;
}

void ReportPageContainers::RefreshContainers()
{
    for (IReportContainer* c : OfKind(kImageContainer))
        c->Refresh();
    for (IReportContainer* c : OfKind(kMultiImageContainer))
        c->Refresh();
}

bool ReportPageContainers::DrawContainers(QPainter& painter, double scale)
{
    for (IReportContainer* c : m_stack) {
        // A cut container stays off the paper and out of sight until a paste deletes it or the cut is undone.
        if (c->IsCut())
            continue;
        c->SetShown(true);
        // The first failed draw ends the pass, leaving the containers higher in the stack undrawn.
        if (!c->Draw(painter, scale))
            return false;
    }
    return true;
}

}  // namespace vx::report
