// The menu themes and the popup rule of the dialog base.
#include "platform/ui/Menu.h"
#include "platform/ui/UiConstants.h"
#include "uikit/DialogEx.h"
#include "uikit/MenuEx.h"
#include "uikit/MenuTheme.h"

#include <gtest/gtest.h>

namespace {

// Exercises theme selection, which works on one current theme shared by the whole process, and the
// greying of popup items a dialog does not handle. The fixture resets the themes on both sides of
// a test, so the expected previous ids hold in any test order. The dialog test selects no theme
// and does without the fixture.
class MenuThemes : public ::testing::Test {
protected:
    void SetUp() override { ResetMenuThemes(); }
    void TearDown() override { ResetMenuThemes(); }
};

TEST_F(MenuThemes, TwelveThemesThemeTwoCurrentSelectReturnsThePrevious)
{
    int ids[16] = {};
    ASSERT_EQ(GetMenuThemeIds(ids, 16), 12);
    // Ids come back in list order, not sorted, so a position is not an id: position 0 holds theme
    // 6.
    const int order[12] = {6, 7, 0, 1, 2, 3, 8, 9, 10, 11, 4, 5};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ids[i], order[i]);
    ASSERT_NE(GetCurrentMenuTheme(), nullptr);
    EXPECT_EQ(GetCurrentMenuTheme()->m_nId, 2);
    EXPECT_TRUE(GetCurrentMenuTheme()->HasOwnBorder());
    EXPECT_EQ(SelectMenuTheme(8), 2);
    // Ids run from 0 to 11, so 12 is refused with -1 and theme 8 stays current.
    EXPECT_EQ(SelectMenuTheme(12), -1);
    EXPECT_EQ(GetCurrentMenuTheme()->m_nId, 8);
    EXPECT_EQ(SetMenuTheme(9), 8);
    EXPECT_FALSE(GetCurrentMenuTheme()->HasOwnBorder());
}

TEST_F(MenuThemes, AlternateStyleTakesTheOddTwin)
{
    SetMenuAlternateStyle(true);
    // The return value is still the previous id, 2, while the request for 8 lands on 9; 11 is
    // already odd and stays.
    EXPECT_EQ(SelectMenuTheme(8), 2);
    EXPECT_EQ(GetCurrentMenuTheme()->m_nId, 9);
    EXPECT_EQ(SelectMenuTheme(11), 9);
    EXPECT_EQ(GetCurrentMenuTheme()->m_nId, 11);
}

class HandlesOneCommand : public CDialogEx {
public:
    BOOL IsCommandHandled(UINT id) const override { return id == 100 || CDialogEx::IsCommandHandled(id); }
};

TEST(DialogEx, PopupItemsWithoutAHandlerAreDisabled)
{
    CMenuEx popup;
    ASSERT_TRUE(popup.CreatePopupMenu());
    popup.AppendMenuItem(MF_STRING, 100, QStringLiteral("Handled"));
    popup.AppendMenu(MF_SEPARATOR);
    popup.AppendMenuItem(MF_STRING, 101, QStringLiteral("Not handled"));
    CMenuEx sub;
    ASSERT_TRUE(sub.CreatePopupMenu());
    sub.AppendMenuItem(MF_STRING, 102, QStringLiteral("Nested"));
    popup.AppendMenu(MF_POPUP, &sub, QStringLiteral("More"));

    HandlesOneCommand dlg;
    // Must precede the FALSE call, which greys 101.
    dlg.UpdatePopupItems(&popup, TRUE);   // a system menu stays as it is
    EXPECT_FALSE(popup.GetMenuState(101, MF_BYCOMMAND) & MF_GRAYED);
    dlg.UpdatePopupItems(&popup, FALSE);
    EXPECT_FALSE(popup.GetMenuState(100, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(popup.GetMenuState(101, MF_BYCOMMAND) & MF_GRAYED);
    // 102 sits in the nested menu, so the update has to descend into it.
    EXPECT_TRUE(popup.GetMenuState(102, MF_BYCOMMAND) & MF_GRAYED);

    // The separator takes a position too, so 3 is the "More" entry.
    EXPECT_TRUE(popup.DeleteMenu(3, MF_BYPOSITION));
    EXPECT_EQ(popup.GetMenuItemCount(), 3);
}

} // namespace
