// The designer's clipboard over real page container sets: cut, copy and paste between pages, the popup's Paste
// Container, and pages deleted while the clipboard remembers one.
#include "report/model/ReportClipboard.h"
#include "tests/report/ReportPageTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace vx::report;
using vx::report::test::AddTest;
using vx::report::test::TestContainer;

struct Report {
    std::vector<std::unique_ptr<ReportPageContainers>> pages;
    ReportClipboard clip;

    explicit Report(int count)
    {
        for (int i = 0; i < count; ++i)
            pages.push_back(std::make_unique<ReportPageContainers>());
    }
    ReportPageLookup Lookup()
    {
        return [this](int i) {
            return i >= 0 && i < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(i)].get() : nullptr;
        };
    }
    ReportPageContainers& Page(int i) { return *pages[static_cast<std::size_t>(i)]; }
    bool Paste(int target)
    {
        ReportPasteTarget t;
        t.page = &Page(target);
        t.index = target;
        return clip.Paste(Lookup(), t);
    }
    void Select(int page, ContainerKind kind, int id) { Page(page).SelectContainer(kind, id); }
    void DeletePage(int index)
    {
        pages.erase(pages.begin() + index);
        clip.PageDeleted(index);
    }
};

TEST(ReportClipboard, SecondCutBringsTheFirstBack)
{
    Report r(1);
    AddTest(r.Page(0), kImageContainer, {100, 100, 200, 200});
    AddTest(r.Page(0), kTextContainer, {300, 300, 400, 400});
    r.Select(0, kImageContainer, 1);
    r.clip.Cut(r.Lookup(), 0);
    EXPECT_FALSE(r.Page(0).Find(kImageContainer, 1)->IsShown());
    r.Select(0, kTextContainer, 1);
    r.clip.Cut(r.Lookup(), 0);
    EXPECT_TRUE(r.Page(0).Find(kImageContainer, 1)->IsShown());
    EXPECT_FALSE(r.Page(0).Find(kImageContainer, 1)->IsCut());
    EXPECT_FALSE(r.Page(0).Find(kTextContainer, 1)->IsShown());
    EXPECT_TRUE(r.clip.CutPending());
    EXPECT_EQ(r.clip.Kind(), kTextContainer);

    // A cut with nothing selected undoes the pending one and leaves nothing that a paste could delete.
    r.Page(0).DeselectContainers(true);
    r.clip.Cut(r.Lookup(), 0);
    EXPECT_TRUE(r.Page(0).Find(kTextContainer, 1)->IsShown());
    EXPECT_FALSE(r.clip.CutPending());
    EXPECT_FALSE(r.Paste(0));
    EXPECT_EQ(r.Page(0).Count(), 2u);
}

TEST(ReportClipboard, CopyLandsAtThePastePointOnItsPageAndAtTheSourcePlaceElsewhere)
{
    Report r(2);
    AddTest(r.Page(0), kImageContainer, {100, 120, 200, 220});
    AddTest(r.Page(1), kImageContainer, {500, 500, 520, 520});
    r.Select(0, kImageContainer, 1);
    r.clip.Copy(r.Lookup(), 0);
    EXPECT_TRUE(r.clip.CopyPending());
    r.clip.SetPastePoint({300, 310});
    ASSERT_TRUE(r.Paste(0));
    EXPECT_EQ(r.Page(0).Find(kImageContainer, 2)->Rect(), (ReportRect{300, 310, 400, 410}));
    ASSERT_TRUE(r.Paste(1));
    EXPECT_EQ(r.Page(1).Find(kImageContainer, 2)->Rect(), (ReportRect{100, 120, 200, 220}));
    EXPECT_EQ(r.Page(0).Count(), 2u);   // the source stays
    EXPECT_TRUE(r.clip.CopyPending());
    EXPECT_TRUE(r.clip.CanPasteContainer(r.Lookup()));
    // Once the copied container is gone, the popup offers no Paste Container and a paste does nothing.
    r.Page(0).DeleteContainers(kImageContainer, 1, false);
    EXPECT_FALSE(r.clip.CanPasteContainer(r.Lookup()));
    EXPECT_FALSE(r.Paste(1));
}

TEST(ReportClipboard, CutAndPasteOnAnotherPageMovesTheContainer)
{
    Report r(2);
    AddTest(r.Page(0), kImageContainer, {100, 120, 200, 220});
    AddTest(r.Page(1), kImageContainer, {500, 500, 520, 520});   // image 1 of the target, unrelated
    r.Select(0, kImageContainer, 1);
    r.clip.Cut(r.Lookup(), 0);
    ASSERT_TRUE(r.Paste(1));
    EXPECT_TRUE(r.Page(0).Empty());
    IReportContainer* moved = r.Page(1).Find(kImageContainer, 2);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->Rect(), (ReportRect{100, 120, 200, 220}));
    EXPECT_FALSE(r.clip.CutPending());
    EXPECT_TRUE(r.clip.CopyPending());
    EXPECT_EQ(r.clip.SourcePage(), 1);
    // The clipboard names the moved container, not the target's own image 1.
    EXPECT_EQ(r.clip.Id(), 2);
    r.clip.SetPastePoint({600, 600});
    ASSERT_TRUE(r.Paste(1));
    EXPECT_EQ(static_cast<TestContainer*>(r.Page(1).Find(kImageContainer, 3))->m_sOrigin, "1:1");
    EXPECT_EQ(r.Page(1).Find(kImageContainer, 3)->Rect().right - r.Page(1).Find(kImageContainer, 3)->Rect().left,
              100);
}

TEST(ReportClipboard, WholePageCutAndPaste)
{
    Report r(2);
    AddTest(r.Page(0), kImageContainer, {100, 100, 200, 200});
    AddTest(r.Page(0), kTextContainer, {300, 300, 400, 400});
    r.Page(0).SelectContainer(kTextContainer, 1);
    r.Page(0).SendSelectedToBack();
    r.clip.SelectAll(r.Page(0), 0);
    ASSERT_TRUE(r.clip.SelectAllOn(0));
    r.clip.Cut(r.Lookup(), 0);
    EXPECT_TRUE(r.clip.WholePage());
    ASSERT_TRUE(r.Paste(1));
    EXPECT_TRUE(r.Page(0).Empty());
    ASSERT_EQ(r.Page(1).StackingOrder().size(), 2u);
    EXPECT_EQ(r.Page(1).StackingOrder()[0]->Kind(), kTextContainer);   // the stacking order is kept
    EXPECT_TRUE(r.clip.SelectAllOn(1));
    EXPECT_TRUE(r.clip.CopyPending());
    EXPECT_FALSE(r.clip.CutPending());

    // A whole page cut and pasted on its own page comes back.
    r.clip.Cut(r.Lookup(), 1);
    EXPECT_FALSE(r.Page(1).StackingOrder()[0]->IsShown());
    ASSERT_TRUE(r.Paste(1));
    EXPECT_EQ(r.Page(1).Count(), 2u);
    EXPECT_TRUE(r.Page(1).StackingOrder()[0]->IsShown());
}

TEST(ReportClipboard, DeletedPagesMoveOrClearTheRememberedPage)
{
    struct Case {
        int source, deleted;
        bool kept;
        int sourceAfter;
    } cases[] = {{2, 2, false, -1}, {2, 0, true, 1}, {1, 2, true, 1}};
    for (const Case& c : cases) {
        Report r(3);
        for (int p = 0; p < 3; ++p)
            AddTest(r.Page(p), kImageContainer, {100 + p, 100, 200, 200});
        r.Select(c.source, kImageContainer, 1);
        r.clip.Copy(r.Lookup(), c.source);
        r.DeletePage(c.deleted);
        EXPECT_EQ(r.clip.CopyPending(), c.kept) << c.source << "/" << c.deleted;
        EXPECT_EQ(r.clip.SourcePage(), c.sourceAfter);
        EXPECT_EQ(r.clip.CanPasteContainer(r.Lookup()), c.kept);
        const std::size_t before = r.Page(0).Count();
        EXPECT_EQ(r.Paste(0), c.kept);
        if (c.kept) {
            // The copy comes from the remembered page, wherever it went.
            EXPECT_EQ(r.Page(0).Count(), before + 1);
            EXPECT_EQ(r.Page(0).OfKind(kImageContainer).back()->Rect().left, 100 + c.source);
        }
    }
    // A cut on a page that goes is forgotten: nothing deletes containers on whatever page takes its index.
    Report r(2);
    AddTest(r.Page(0), kImageContainer, {100, 100, 200, 200});
    AddTest(r.Page(1), kImageContainer, {100, 100, 200, 200});
    r.Select(0, kImageContainer, 1);
    r.clip.Cut(r.Lookup(), 0);
    r.DeletePage(0);
    EXPECT_FALSE(r.clip.CutPending());
    EXPECT_FALSE(r.Paste(0));
    EXPECT_EQ(r.Page(0).Count(), 1u);
}

}  // namespace
