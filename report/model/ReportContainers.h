#pragma once
// The containers of a report page as the page manages them: one small interface that every container kind
// implements, and the page's set of containers with their ids, selection, stacking order, cut flags, fitting inside
// the margins, snapping and drawing. The windows of the kinds sit on top of this; the page's window holds one set.

#include "report/model/ReportPageLayout.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace vx::report {

// The kinds of container: the same numbers are the container type in templates, a page's selected kind and the kind
// in the clipboard.
enum ContainerKind : int { kNoContainer = 0, kImageContainer = 1, kTextContainer = 2, kMultiImageContainer = 3 };

// The marker position that hides an image container's marker line.
inline constexpr int kNoImageMarker = -9999;

// Report screen codes that select screen-specific behaviour.
enum ReportScreenCode : int { kReportPreview = 1, kReportImplant = 2, kReportTmj = 3, kReportMpr = 4, kReportCeph = 5 };

class IReportContainer {
public:
    IReportContainer(ContainerKind kind, int id, const ReportRect& rect) : m_kind(kind), m_nId(id), m_rect(rect) {}
    virtual ~IReportContainer() = default;
    IReportContainer(const IReportContainer&) = delete;
    IReportContainer& operator=(const IReportContainer&) = delete;

    ContainerKind Kind() const { return m_kind; }
    int Id() const { return m_nId; }
    const ReportRect& Rect() const { return m_rect; }
    bool IsFront() const { return m_bFront; }
    void SetFront(bool front) { m_bFront = front; }
    bool IsCut() const { return m_bCut; }
    bool IsShown() const { return m_bShown; }

    // Moves and resizes the container (a kind snaps here when its page snaps to the grid).
    virtual void ApplyRect(const ReportRect& rect) { m_rect = rect; }
    // Shows or hides the selection (handles, or the text selection frame).
    virtual void Select(bool selected) { m_bSelected = selected; }
    bool IsSelected() const { return m_bSelected; }
    virtual void ApplyZoom(float /*previousZoom*/, float /*zoom*/) {}
    // Re-applies its own rectangle so that it snaps.
    virtual void Snap() { ApplyRect(m_rect); }
    // Draws itself at a scale (printing, page images and the screen); false when it cannot (no memory for its
    // picture), which stops the drawing of the page.
    virtual bool Draw(QPainter& painter, double scale) = 0;
    // Releases its resources before the page drops it.
    virtual void OnDelete() {}
    virtual void SetShown(bool shown) { m_bShown = shown; }
    // A container in the middle of a move or resize: the page forwards the mouse to it.
    virtual bool IsDragging() const { return false; }
    // Where a move or resize in progress would put it: the page draws this frame until the button is released.
    virtual std::optional<ReportRect> DragFrame() const { return std::nullopt; }
    // Image containers: the image kind (view) and the marker position; other kinds have no image kind.
    virtual int ImageKind() const { return -1; }
    virtual void SetMarker(int /*position*/) {}
    // Renders its pictures again from the screens.
    virtual void Refresh() {}
    // Its copy for Paste at (x, y) with a new id on a page; null when the kind has no copy.
    virtual std::unique_ptr<IReportContainer> MakePasteCopy(int newId, ReportPoint at) const = 0;
    // Where its copy goes on another page, or after a cut: the top-left corner of its rectangle.
    virtual ReportPoint PasteOrigin() const { return {m_rect.left, m_rect.top}; }
    // Where its copy goes at the page's paste point (a text container converts the point to zoom 100).
    virtual ReportPoint PastePoint(ReportPoint point, float /*zoomPercent*/) const { return point; }

    void SetCut(bool cut) { m_bCut = cut; }

protected:
    ContainerKind m_kind;
    int m_nId;
    ReportRect m_rect;
    bool m_bFront = false;
    bool m_bCut = false;
    bool m_bShown = true;
    bool m_bSelected = false;
};

// Where the page stands: its paper at the current dpi and zoom.
struct ReportPageMetrics {
    ReportPaper paper;
    int dpi = 96;
    float zoom = 1.0f;
};

class ReportPageContainers {
public:
    ReportPageContainers() = default;
    ReportPageContainers(const ReportPageContainers&) = delete;
    ReportPageContainers& operator=(const ReportPageContainers&) = delete;
    ~ReportPageContainers() { Clear(); }

    // Appends a container to its kind's list and puts it on top of the stacking order.
    IReportContainer* Add(std::unique_ptr<IReportContainer> container);
    // The id for a new container of a kind: the largest id of that kind on the page + 1.
    int GetNextContainerId(ContainerKind kind) const;
    IReportContainer* Find(ContainerKind kind, int id) const;
    // Every container of a kind, in creation order.
    std::vector<IReportContainer*> OfKind(ContainerKind kind) const;
    // Bottom first.
    const std::vector<IReportContainer*>& StackingOrder() const { return m_stack; }
    std::size_t Count() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }

    // Selection: kind 0 for none, id -1 after a removal.
    ContainerKind SelectedKind() const { return m_selectedKind; }
    int SelectedId() const { return m_nSelectedId; }
    IReportContainer* Selected() const { return Find(m_selectedKind, m_nSelectedId); }
    // A container selects itself: the previous selection is dropped.
    void SelectContainer(ContainerKind kind, int id);
    // With all: every container is deselected; else the selected one, and the selection becomes empty.
    void DeselectContainers(bool all);
    // Select All: every container shows its selection; false when the page holds none.
    bool SelectAll();

    // Removes and frees a container (its own Delete command); the rectangle it covered, or nothing when not found.
    bool Remove(ContainerKind kind, int id, ReportRect* removed = nullptr);
    void Clear();

    // The stacking commands on the selected container; false when nothing is selected.
    bool BringSelectedToFront();
    bool SendSelectedToBack();

    // The clipboard's operations: with all, every container of the page; otherwise the one of that kind and id.
    void HideContainers(ContainerKind kind, int id, bool all);
    void UnhideContainers(ContainerKind kind, int id, bool all);
    void DeleteContainers(ContainerKind kind, int id, bool all);

    // Keeps a container inside the margins: scaled down when it does not fit, then moved in side by side.
    static void FitContainerToMargins(IReportContainer& container, const ReportPageMetrics& page);
    void FitAllToMargins(const ReportPageMetrics& page);
    void SnapAllContainers();
    void ApplyZoom(float previousZoom, float zoom);
    // Where a new container can go at the highest when it is moved up from y: below the lowest bottom edge of the
    // containers whose top lies above y; the bottom limit when there are none.
    int GetLowestBottomAbove(int y, const ReportPageMetrics& page) const;
    // The marker line of the image containers addressed by a screen code and view; the containers changed.
    std::vector<IReportContainer*> SetImageMarker(int screenCode, int position, int view);
    void RefreshContainers();
    // Draws every container but the cut ones bottom first; stops at the first that cannot draw and returns false.
    bool DrawContainers(QPainter& painter, double scale);

private:
    std::vector<std::unique_ptr<IReportContainer>> m_items;   // creation order
    std::vector<IReportContainer*> m_stack;                    // stacking order, bottom first
    ContainerKind m_selectedKind = kNoContainer;
    int m_nSelectedId = -1;
};

}  // namespace vx::report
