// The filter-settings sheet: defaults of unset rows, rows as radio groups, pages never shown write nothing, Apply then
// Cancel keeps what was applied, values that are no filter stay as they are.
#include "app/FilterSettingsPropertySheet.h"

#include "platform/Registry.h"
#include "resources/StringTable.h"
#include "tests/app/AppDialogTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

using vx::test::DialogScript;

// The stored "FilterSettings" values by key.
std::map<QString, int> StoredFilters(CWinApp& app)
{
    std::map<QString, int> values;
    HKEY key = nullptr;
    // A key that cannot be opened gives an empty map, so a test can treat "nothing stored yet"
    // like any other content.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, app.GetProfileKeyPath() + QStringLiteral("\\FilterSettings"), 0, KEY_READ,
                     &key) != ERROR_SUCCESS)
        return values;
    QString name;
    // The values are read by rising index until the call stops succeeding, which is how the
    // registry reports the end of the list.
    for (DWORD i = 0; RegEnumValue(key, i, name, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
        DWORD value = 0;
        vx::RegQueryDword(key, name, value);
        values[name] = static_cast<int>(value);
    }
    RegCloseKey(key);
    return values;
}

CFilterSettingsPropertySheet* SheetOf(const vx::ui::Interaction& in)
{
    // The first cast is not checked at run time, so the interaction must come from a CDialog. The
    // second one is checked and gives null for any other kind of dialog.
    return dynamic_cast<CFilterSettingsPropertySheet*>(static_cast<CDialog*>(in.window));
}

CFilterSettingsPage* PageOf(CFilterSettingsPropertySheet* sheet, int index)
{
    return dynamic_cast<CFilterSettingsPage*>(sheet->GetPage(index));
}

// The checked boxes of a row, by control number.
std::vector<int> CheckedBoxes(CFilterSettingsPage* page, int firstBox)
{
    // A row owns five consecutive control numbers. Returning a list instead of one number lets a
    // test see both an empty row and a row with more than one box checked.
    std::vector<int> checked;
    for (int id = firstBox; id < firstBox + 5; ++id)
        if (page->IsDlgButtonChecked(id) == BST_CHECKED)
            checked.push_back(id);
    return checked;
}

// The test framework builds a new fixture for each test, so the profile object lives exactly as
// long as one test.
struct FilterSheetTest : ::testing::Test {
    vx::test::AppProfile profile;
};

TEST_F(FilterSheetTest, UnsetRowsShowNormalExceptTheFirstCephRowAndOkWritesTheShownPages)
{
    // A stored 0 is as unset as an absent key.
    ASSERT_TRUE(theApp.WriteProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Pre3"), 0));
    // The handler runs while RunFilterSettingsSheet is showing the sheet, and the value it returns
    // is the button that closes it. The checks on stored values therefore come after that call.
    DialogScript script([&](const vx::ui::Interaction& in) {
        CFilterSettingsPropertySheet* sheet = SheetOf(in);
        EXPECT_NE(sheet, nullptr);
        // The fatal ASSERT macros need a function that returns void, so the handler checks for
        // null itself and cancels.
        if (!sheet)
            return IDCANCEL;
        EXPECT_EQ(in.caption, vx::res::LoadString(5603));
        EXPECT_TRUE(sheet->IsTopMost());
        EXPECT_EQ(sheet->GetPageCount(), 5);
        EXPECT_TRUE(sheet->IsApplyEnabled()) << "a shown page counts as modified";
        CFilterSettingsPage* preview = PageOf(sheet, 0);
        for (int first : {5041, 5046, 5051, 5056})
            EXPECT_EQ(CheckedBoxes(preview, first), std::vector<int>{first + 1}) << first;   // "Normal"
        // Activating the page is what makes its rows count as shown. Without this step OK would
        // store none of the Ceph values.
        EXPECT_TRUE(sheet->SetActivePage(4));
        CFilterSettingsPage* ceph = PageOf(sheet, 4);
        EXPECT_EQ(CheckedBoxes(ceph, 5116), std::vector<int>{5120}) << "Ceph1 shows Very Sharp";
        for (int first : {5121, 5126, 5131, 5136})
            EXPECT_EQ(CheckedBoxes(ceph, first), std::vector<int>{first + 1}) << first;
        return IDOK;
    });
    EXPECT_EQ(RunFilterSettingsSheet(), IDOK);
    // The stored number is not the box position: the second box stores 1 and the fifth stores 16.
    // The 0 written for Pre3 is replaced by 1, since OK stores the default that the row displayed.
    const std::map<QString, int> expected = {
        {QStringLiteral("Pre1"), 1},  {QStringLiteral("Pre2"), 1},  {QStringLiteral("Pre3"), 1},
        {QStringLiteral("Pre4"), 1},  {QStringLiteral("Ceph1"), 16}, {QStringLiteral("Ceph2"), 1},
        {QStringLiteral("Ceph3"), 1}, {QStringLiteral("Ceph4"), 1},  {QStringLiteral("Ceph5"), 1},
    };
    EXPECT_EQ(StoredFilters(theApp), expected) << "Implant, TMJ and MPR were never shown";
}

TEST_F(FilterSheetTest, OkAtOnceWritesOnlyThePreviewPage)
{
    // Here the answer is queued in advance and no page is changed, so just the first page is ever
    // shown.
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    EXPECT_EQ(RunFilterSettingsSheet(), IDOK);
    const std::map<QString, int> expected = {
        {QStringLiteral("Pre1"), 1}, {QStringLiteral("Pre2"), 1}, {QStringLiteral("Pre3"), 1}, {QStringLiteral("Pre4"), 1}};
    EXPECT_EQ(StoredFilters(theApp), expected);

    // Cancel stores nothing.
    ASSERT_TRUE(theApp.WriteProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Pre1"), 8));
    ui.Answer(IDCANCEL);
    EXPECT_EQ(RunFilterSettingsSheet(), IDCANCEL);
    EXPECT_EQ(StoredFilters(theApp)[QStringLiteral("Pre1")], 8);
}

TEST_F(FilterSheetTest, ARowIsOneRadioGroup)
{
    DialogScript script([&](const vx::ui::Interaction& in) {
        CFilterSettingsPropertySheet* sheet = SheetOf(in);
        sheet->show();
        CFilterSettingsPage* preview = PageOf(sheet, 0);
        QTest::mouseClick(preview->GetDlgItemWidget(5048), Qt::LeftButton);   // "Hard" in the "R/L Image" row
        // The row starts with its default box 5047 checked. The list holds 5048 alone, so the
        // click has also cleared the old choice.
        EXPECT_EQ(CheckedBoxes(preview, 5046), std::vector<int>{5048});
        QTest::mouseClick(preview->GetDlgItemWidget(5048), Qt::LeftButton);   // a second click keeps it checked
        // A plain check box would switch off on the second click. The row has to prevent that, or
        // it would end up without a choice.
        EXPECT_EQ(CheckedBoxes(preview, 5046), std::vector<int>{5048});
        // Rows count from zero: boxes 5046 to 5050 are row 1, stored as Pre2. The third box stands
        // for 4.
        EXPECT_EQ(preview->GetRowValue(1), 4);
        return IDOK;
    });
    EXPECT_EQ(RunFilterSettingsSheet(), IDOK);
    EXPECT_EQ(StoredFilters(theApp)[QStringLiteral("Pre2")], 4);
}

TEST_F(FilterSheetTest, ApplyThenCancelKeepsTheAppliedValue)
{
    DialogScript script([&](const vx::ui::Interaction& in) {
        CFilterSettingsPropertySheet* sheet = SheetOf(in);
        sheet->show();
        sheet->SetActivePage(4);
        CFilterSettingsPage* ceph = PageOf(sheet, 4);
        QTest::mouseClick(ceph->GetDlgItemWidget(5119), Qt::LeftButton);   // "Sharp" in the first row
        sheet->PressButton(PSBTN_APPLYNOW);
        // Apply stores the values and clears the modified state. The next click sets it again,
        // which enables the button once more.
        EXPECT_FALSE(sheet->IsApplyEnabled());
        QTest::mouseClick(ceph->GetDlgItemWidget(5116), Qt::LeftButton);   // then "Sharpen Mild", not applied
        EXPECT_TRUE(sheet->IsApplyEnabled());
        return IDCANCEL;
    });
    EXPECT_EQ(RunFilterSettingsSheet(), IDCANCEL);
    const std::map<QString, int> stored = StoredFilters(theApp);
    // Box 5119 is the fourth of its row and stores 8. The later choice of 5116 is lost with
    // Cancel, while the applied value stays.
    EXPECT_EQ(stored.at(QStringLiteral("Ceph1")), 8);
    EXPECT_EQ(stored.at(QStringLiteral("Pre1")), 1) << "Apply stored every shown page";
    // The MPR page is number 3 and was never activated, so Apply must not create its keys.
    EXPECT_EQ(stored.count(QStringLiteral("MPR1")), 0u);
}

TEST_F(FilterSheetTest, AValueThatIsNoFilterChecksNothingAndStays)
{
    // No box stands for 3, so the page cannot display the value and must carry it along unchanged.
    ASSERT_TRUE(theApp.WriteProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("MPR2"), 3));
    DialogScript script([&](const vx::ui::Interaction& in) {
        CFilterSettingsPropertySheet* sheet = SheetOf(in);
        sheet->SetActivePage(3);
        CFilterSettingsPage* mpr = PageOf(sheet, 3);
        EXPECT_TRUE(CheckedBoxes(mpr, 5101).empty());
        // The row keeps the number it read even with no box checked. OK then writes this number
        // back, where falling back to the default would turn 3 into 1.
        EXPECT_EQ(mpr->GetRowValue(1), 3);
        return IDOK;
    });
    EXPECT_EQ(RunFilterSettingsSheet(), IDOK);
    EXPECT_EQ(StoredFilters(theApp)[QStringLiteral("MPR2")], 3);
}

TEST_F(FilterSheetTest, LabelsFitTheirPlaces)
{
    // Every row label and column header is fully inside its control and the labels stop before the first box.
    DialogScript script([&](const vx::ui::Interaction& in) {
        CFilterSettingsPropertySheet* sheet = SheetOf(in);
        for (int i = 0; i < sheet->GetPageCount(); ++i) {
            sheet->SetActivePage(i);
            CFilterSettingsPage* page = PageOf(sheet, i);
            int firstBoxLeft = page->width();
            // Finds the left edge of the leftmost box, starting from the page width as an upper
            // limit. Positions are relative to the parent widget, so comparing them with the
            // labels needs boxes and labels to share one parent.
            for (QCheckBox* box : page->findChildren<QCheckBox*>())
                firstBoxLeft = std::min(firstBoxLeft, box->x());
            for (QLabel* label : page->findChildren<QLabel*>()) {
                // The text is wrapped at the label's own width, with 1000 pixels of height so that
                // the height is not the limit. A single word wider than the label cannot wrap and
                // shows up as too wide.
                const QRect needed = label->fontMetrics().boundingRect(
                    QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
                EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
                // Lines as tall as the font's line spacing; the spacing's last pixel may stand outside.
                EXPECT_LE(needed.height(), label->height() + 1) << label->text().toStdString();
                // Column headers stand above the boxes and would fail the next check. With the
                // first box at 100, a label at 10 is tested and one at 100 is not.
                if (label->x() < firstBoxLeft / 2) {   // a row label, not a column header
                    EXPECT_LT(label->geometry().right(), firstBoxLeft) << label->text().toStdString();
                }
            }
        }
        // Saves a picture of the last page for viewing by eye, and only when the variable names a
        // folder. Unset and empty are treated alike, and no check depends on it.
        if (const QByteArray keep = qgetenv("VEXA_KEEP_GRAB"); !keep.isEmpty()) {
            sheet->SetActivePage(4);
            sheet->show();
            sheet->grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/filter-sheet.png"));
        }
        return IDCANCEL;
    });
    EXPECT_EQ(RunFilterSettingsSheet(), IDCANCEL);
}

} // namespace
