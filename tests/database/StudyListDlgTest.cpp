// The study list pane on its own, hosted by a stand-in for the main window that records the requests it receives.
#include "database/store/StudyListSnapshot.h"
#include "database/ui/StudyListDlg.h"
#include "tests/app/AppDialogTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include "platform/DateTime.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Wnd.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs the study list dialog as a child of a small recording window and checks its rows, colours,
// sorting, filters, saved settings and the messages it sends its parent. Test data goes through a
// snapshot file: the fixture writes patients and studies to it, and the dialog loads them from
// there, so a change to the arrays shows only after a save and a load. Input is mostly simulated
// mouse clicks and keys on the Qt widgets, followed by a run of the event loop before the result
// is read. Rows are found by shown text or item data, because their order follows the current
// sort.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Parent window for the pane. It keeps the three requests the tests look at, in order of arrival,
// and passes other messages to the base class.
class MainStandIn : public CWnd {
public:
    MainStandIn() { resize(900, 600); }
    std::vector<Posted> posted;
    std::vector<UINT> Messages() const
    {
        std::vector<UINT> m;
        for (const Posted& p : posted)
            m.push_back(p.message);
        return m;
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // 2025 and 2026 follow a click on a study, 2028 follows a load. They are answered with 0
        // here, so nothing is really opened.
        if (message == 2025 || message == 2026 || message == 2028) {
            posted.push_back({message, wParam, lParam});
            return 0;
        }
        return CWnd::OnMessage(message, wParam, lParam);
    }
};

// Several passes, because handling one event can queue another; a check made before those have run
// could see the old rows.
void Pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The fixed values have expected texts in the tests: voxel size 0.3 is shown as "0.300" and PACS
// status 1 as "Sent". The default date lies five days before the "today" of the filter test, so
// that filter drops these studies.
CStudyListItem MakeStudy(const QString& key, const QString& folder, const QString& type, int dataType, int state,
                         const QString& date = "20240105")
{
    CStudyListItem s;
    s.m_szPatientKey = key;
    s.m_szFolder = folder;
    s.m_szFileType = type;
    s.m_nDataType = dataType;
    s.m_nState = state;
    s.m_szStudyDate = date;
    s.m_szStudyTime = "10:20:30";
    s.m_dVoxelSize = 0.3;
    s.m_dFOV = 80;
    s.m_nPACSStatus = 1;
    return s;
}

// Member order matters: the pane is a child of main and is declared after it, so it is destroyed
// first. The script's callback writes to shown, which is therefore declared before ui.
struct Pane : ::testing::Test {
    vx::test::AppProfile profile;
    QString root = vx::test::SandboxImageRoot();
    MainStandIn main;
    std::unique_ptr<CStudyListDlg> pane;
    std::vector<vx::ui::Interaction> shown;
    // Menus and prompts are recorded and answered with code 0 at once, so no test waits for a
    // user.
    vx::test::ScriptedUi ui{[this](const vx::ui::Interaction& in) {
        shown.push_back(in);
        vx::ui::Answer a;
        a.code = 0;
        return a;
    }};
    CPatientListArray patients;
    CStudyListArray studies;
    QString smith, lee;

    // Smith gets five studies, three ready (state 0) and two not (43 and 2); Lee gets one. Tests
    // count on these numbers, so a study added here changes the expected row, tick and message
    // counts.
    void SetUp() override
    {
        // This flag belongs to the global application object and changes the list colours, so each
        // test starts with it cleared.
        theApp.m_bLocalRootFallback = 0;
        QDir().mkpath(root + "/(ServerStatus)");
        CPatientListItem p;
        p.m_szCharacterSet = "ISO_IR 100";
        p.m_szPatientName = "Smith^John";
        p.m_szPatientID = "P1";
        p.m_szBirthDate = "19700101";
        p.m_szSex = "M";
        patients.push_back(p);
        p.m_szPatientName = "Lee^Ann";
        // The ID contains "SMI" while the name does not, which lets one filter text find Smith by
        // name and Lee by ID.
        p.m_szPatientID = "XSMI2";
        p.m_szSex = "F";
        patients.push_back(p);
        // Studies point to their patient by this key, so it is built from the same ID, birth date
        // and name as the patient entries above.
        smith = MakePatientKey("P1", "19700101", "Smith^John");
        lee = MakePatientKey("XSMI2", "19700101", "Lee^Ann");
        // The only study dated 2024-01-10, which the "Today" filter relies on.
        studies.push_back(MakeStudy(smith, root + "/S/ct", "CT", 1, 0, "20240110"));
        studies.push_back(MakeStudy(smith, root + "/S/raw", "RAW_CT", 0, 0));
        studies.push_back(MakeStudy(smith, root + "/S/dx.dcm", "DX", 1, 0));
        studies.push_back(MakeStudy(smith, root + "/S/busy", "CT", 1, 43));
        studies.push_back(MakeStudy(smith, root + "/S/moving", "CT", 1, 2));
        studies.push_back(MakeStudy(lee, root + "/L/ct", "CT", 1, 0, "20231201"));
        Save();
    }
    void TearDown() override
    {
        // The pane goes while its parent window and the profile still exist. The clock is reset
        // afterwards because one test sets it to a fixed time.
        pane.reset();
        vx::Clock::Reset();
    }
    // Writes the current arrays, replacing the earlier snapshot. A failed assertion leaves only
    // this helper, not the calling test.
    void Save(StudyListSnapshotHeader header = {})
    {
        CStudyListSnapshot s(root);
        s.SetHeader(header);
        ASSERT_EQ(s.Save(patients, studies), 0);
    }
    // The window is shown before loading, since clicks need laid-out rows and some tests check
    // visibility. The load already sends message 2028, so tests that count click messages clear
    // the recorded list first.
    void Open()
    {
        pane = std::make_unique<CStudyListDlg>();
        ASSERT_TRUE(pane->CreateWithMessageFont(&main));
        PlaceStudyListPane(*pane, RECT{0, 0, 800, 500});
        main.show();
        pane->LoadFromDB();
        Pump();
    }
    // Control 5310 is the patient list and 5430 the study list. The result is null if the control
    // is not a tree.
    QTreeWidget* Tree(int id) const { return qobject_cast<QTreeWidget*>(pane->GetDlgItemWidget(id)); }
    // Texts from top to bottom as currently sorted, so comparing the whole list also checks the
    // order.
    QStringList Column(int id, int column) const
    {
        QStringList texts;
        QTreeWidget* t = Tree(id);
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            texts << t->topLevelItem(i)->text(column);
        return texts;
    }
    // Gives the first match, or -1 if no row has the text.
    int RowOf(int id, int column, const QString& text) const { return static_cast<int>(Column(id, column).indexOf(text)); }
    // Scrolls first, because a click on a row outside the visible area would miss it. The click
    // lands in column 1, as column 0 holds the check box in check mode; this makes it a click
    // beside the box.
    void ClickRow(int id, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTreeWidget* t = Tree(id);
        t->scrollToItem(t->topLevelItem(row));
        QTest::mouseClick(t->viewport(), button, {}, t->visualRect(t->model()->index(row, 1)).center());
        Pump();
    }
    // Takes the name as displayed, such as "John Smith", so it works only while the list is sorted
    // by first name.
    void SelectPatient(const QString& displayName)
    {
        const int row = RowOf(5310, 0, displayName);
        ASSERT_GE(row, 0) << displayName.toStdString();
        ClickRow(5310, row);
    }
    // Finds a point on the check box by trying the pixels along the middle of the first cell until
    // the hit test reports the state icon. This avoids assuming the box's size or indent. A null
    // point means no box was found.
    QPoint CheckBoxOf(int row) const
    {
        QTreeWidget* t = Tree(5430);
        const QRect r = t->visualRect(t->model()->index(row, 0));
        for (int x = r.left(); x < r.right(); ++x) {
            LVHITTESTINFO hit;
            // The hit test counts from the list's corner, the cell rectangle from the viewport's,
            // which starts below the header. The offset is added for the test only; the returned
            // point stays in viewport coordinates for the mouse click.
            hit.pt = POINT{x + t->viewport()->x(), r.center().y() + t->viewport()->y()};
            if (pane->m_lcStudies.HitTest(&hit) == row && hit.flags == LVHT_ONITEMSTATEICON)
                return QPoint(x, r.center().y());
        }
        return {};
    }
};

} // namespace

TEST_F(Pane, ShowsTheSnapshotWithItsColumnsTextsAndColours)
{
    Open();
    EXPECT_FALSE(pane->m_bUpdating);
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].message, 2028u);
    // 0 stands for the normal image root; the fallback test below expects 1.
    EXPECT_EQ(main.posted[0].wParam, 0u);

    QTreeWidget* p = Tree(5310);
    QTreeWidget* s = Tree(5430);
    ASSERT_EQ(p->columnCount(), 5);
    ASSERT_EQ(s->columnCount(), 11);
    const char* studyTitles[] = {"File Type", "Study Date-Time", "Res", "FOV", "Orientation", "KV", "mA",
                                 "Exposure Time", "PACS", "BRX", "Rotated"};
    const int studyWidths[] = {80, 160, 60, 60, 120, 60, 60, 120, 120, 60, 60};
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(s->headerItem()->text(c), studyTitles[c]);
        EXPECT_EQ(pane->m_lcStudies.GetColumnWidth(c), studyWidths[c]);
    }
    EXPECT_EQ(p->headerItem()->text(0), "Patient Name (by First Name)");
    EXPECT_EQ(p->headerItem()->text(3), "Gender");
    // The mask drops the vertical alignment bits, which would otherwise make the comparison fail.
    EXPECT_EQ(p->headerItem()->textAlignment(2) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(s->headerItem()->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(Column(5310, 0), (QStringList{"Ann Lee", "John Smith"}));
    EXPECT_EQ(Column(5310, 3), (QStringList{"F", "M"}));
    EXPECT_EQ(pane->m_lcPatients.GetBkColor(), RGB(0, 0, 0));
    EXPECT_EQ(pane->m_lcPatients.GetTextColor(), RGB(255, 255, 255));
    EXPECT_EQ(pane->m_lcStudies.GetExtendedStyle(), static_cast<DWORD>(LVS_EX_FULLROWSELECT));
    EXPECT_EQ(s->topLevelItemCount(), 0) << "no patient is selected yet";

    SelectPatient("John Smith");
    EXPECT_EQ(pane->m_szSelectedPatientKey, smith);
    EXPECT_EQ(pane->GetSelectedPatientName(), "Smith^John");
    // Lee's study must not appear among Smith's five.
    ASSERT_EQ(s->topLevelItemCount(), 5);
    const QStringList dates = Column(5430, 1);
    EXPECT_TRUE(dates.contains("In progress") == false);
    EXPECT_TRUE(dates.contains("Transferring"));
    EXPECT_TRUE(dates.contains("40% Reconstructing"));
    const int busy = RowOf(5430, 1, "40% Reconstructing");
    EXPECT_EQ(s->topLevelItem(busy)->text(2), "") << "a study that is not ready shows only its state";
    // RAW_CT occurs once among Smith's studies, while CT occurs three times and would not identify
    // a row.
    const int ct = RowOf(5430, 0, "RAW_CT");
    EXPECT_EQ(s->topLevelItem(ct)->text(2), "0.300");
    EXPECT_EQ(s->topLevelItem(ct)->text(8), "Sent");
}

TEST_F(Pane, FallbackRootColourAndProgress)
{
    // Set before the pane is opened, so that both the colours and the load message reflect it.
    theApp.m_bLocalRootFallback = 1;
    StudyListSnapshotHeader h;
    h.nFoldersTotal = 10;
    h.nFoldersDone = 6;
    Save(h);
    Open();
    // Cleared right after opening, so a failing check below cannot leave it set. The colours keep
    // the values they got while it was 1.
    theApp.m_bLocalRootFallback = 0;
    EXPECT_EQ(pane->m_lcPatients.GetBkColor(), RGB(220, 170, 0));
    EXPECT_EQ(pane->m_lcStudies.GetTextBkColor(), RGB(220, 170, 0));
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].wParam, 1u);
    EXPECT_EQ(main.posted[0].lParam, 28);
}

// A ready CT volume asks for 2025, raw data and a single image file for 2026, and a study that is
// not ready for nothing. A right click offers a menu under the same condition.
TEST_F(Pane, ClicksAskTheMainWindowToOpenOnlyReadyStudies)
{
    Open();
    SelectPatient("John Smith");
    main.posted.clear();
    struct Case {
        const char* folder;
        std::vector<UINT> expected;
    } cases[] = {
        {"/S/ct", {2025}}, {"/S/raw", {2026}}, {"/S/dx.dcm", {2026}}, {"/S/busy", {}}, {"/S/moving", {}},
    };
    for (const Case& c : cases) {
        int row = -1;
        // The item data is an index into m_aStudies, which ties a displayed row to its study
        // whatever the sort order.
        for (int i = 0; i < pane->m_lcStudies.GetItemCount(); ++i)
            if (pane->m_aStudies[pane->m_lcStudies.GetItemData(i)].m_szFolder == root + c.folder)
                row = i;
        ASSERT_GE(row, 0);
        main.posted.clear();
        shown.clear();
        ClickRow(5430, row);
        // Checked before the right click, so the list holds only what the left click sent.
        EXPECT_EQ(main.Messages(), c.expected) << c.folder;
        ClickRow(5430, row, Qt::RightButton);
        if (c.expected.empty()) {
            EXPECT_TRUE(shown.empty()) << "no menu for a study that is not ready";
        } else {
            EXPECT_EQ(pane->GetSelectedStudyPath(), root + c.folder);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].kind, vx::ui::Interaction::Kind::PopupMenu);
        }
    }
    // The menu of a CT volume: Delete and the partner program; never the acquisition items.
    int ctRow = -1;
    for (int i = 0; i < pane->m_lcStudies.GetItemCount(); ++i)
        if (pane->m_aStudies[pane->m_lcStudies.GetItemData(i)].m_szFolder == root + "/S/ct")
            ctRow = i;
    shown.clear();
    ClickRow(5430, ctRow, Qt::RightButton);
    ASSERT_EQ(shown.size(), 1u);
    // Joined into one text so that a part of an item's name can be searched for; startsWith then
    // looks at the first item only.
    const QString items = shown[0].items.join('|');
    EXPECT_TRUE(items.contains("Delete")) << items.toStdString();
    EXPECT_TRUE(items.contains("Start InVivoDental"));
    EXPECT_FALSE(items.contains("Acquire") || items.contains("Send to Remote") || items.contains("Load Preview") ||
                 items.contains("DAP") || items.startsWith("-"));
}

// A click on the box must take effect only for a ready study, and the tick and the set of checked
// folders must agree after each click.
TEST_F(Pane, CheckModeTicksOnlyReadyStudies)
{
    Open();
    SelectPatient("John Smith");
    pane->SetCheckMode(TRUE);
    EXPECT_TRUE(pane->m_lcStudies.GetExtendedStyle() & LVS_EX_CHECKBOXES);
    main.posted.clear();
    QTreeWidget* s = Tree(5430);
    for (int row = 0; row < s->topLevelItemCount(); ++row) {
        const CStudyListItem& study = pane->m_aStudies[pane->m_lcStudies.GetItemData(row)];
        const QPoint box = CheckBoxOf(row);
        ASSERT_FALSE(box.isNull());
        QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, box);
        Pump();
        EXPECT_EQ(pane->m_lcStudies.GetCheck(row) != FALSE, study.IsReady()) << study.m_szFolder.toStdString();
        EXPECT_EQ(pane->m_aCheckedStudies.contains(study.m_szFolder), study.IsReady());
    }
    // The ready ones are ct, raw and dx.dcm.
    EXPECT_EQ(pane->m_aCheckedStudies.size(), 3);
    // In check mode the raw and single-image studies also send 2025, although a plain click on
    // them sends 2026.
    EXPECT_EQ(main.Messages(), (std::vector<UINT>{2025, 2025, 2025}));
    // A click beside the box opens nothing in check mode.
    main.posted.clear();
    ClickRow(5430, 0);
    EXPECT_TRUE(main.posted.empty());
    // Leaving the mode must forget the ticks as well as hide the boxes, or a later check mode
    // would start with old choices.
    pane->SetCheckMode(FALSE);
    EXPECT_TRUE(pane->m_aCheckedStudies.isEmpty());
    EXPECT_FALSE(pane->m_lcStudies.GetExtendedStyle() & LVS_EX_CHECKBOXES);
}

TEST_F(Pane, SelectionSurvivesAReloadAndADamagedSnapshotHidesTheLists)
{
    Open();
    SelectPatient("John Smith");
    ASSERT_TRUE(pane->SelectPatientOrStudy(root + "/S/RAW"));   // folders compare case-insensitively
    EXPECT_EQ(pane->m_nSelectedDataType, 0);

    // The master rewrites the snapshot with the patients in another order and a new patient.
    CPatientListItem extra = patients[0];
    // A copy of Smith with another name and ID, hence another key and no studies. Put at the
    // front, it moves Smith from index 0 to 1, so a selection remembered by position would now
    // land on Adams.
    extra.m_szPatientName = "Adams^Bob";
    extra.m_szPatientID = "P9";
    patients.insert(patients.begin(), extra);
    // Swaps Smith's CT with Lee's, so the studies change position too.
    std::swap(studies[0], studies[5]);
    Save();
    pane->LoadFromDB();
    Pump();
    QTreeWidget* p = Tree(5310);
    QTreeWidget* s = Tree(5430);
    ASSERT_EQ(p->topLevelItemCount(), 3);
    ASSERT_NE(p->currentItem(), nullptr);
    EXPECT_EQ(p->currentItem()->text(0), "John Smith");
    ASSERT_NE(s->currentItem(), nullptr);
    EXPECT_EQ(s->currentItem()->text(0), "RAW_CT");

    // A damaged file: rows stay, both lists and the bottom row are hidden, the pane shows its updating face.
    QFile f(CStudyListSnapshot(root).GetPath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Cutting the file to 100 bytes makes the load fail while the file still exists.
    f.resize(100);
    f.close();
    pane->LoadFromDB();
    Pump();
    EXPECT_TRUE(pane->m_bUpdating);
    EXPECT_TRUE(pane->m_bListsLoaded);
    EXPECT_FALSE(p->isVisible());
    EXPECT_FALSE(pane->GetDlgItemWidget(5432)->isVisible());
    EXPECT_FALSE(pane->GetDlgItemWidget(5431)->isVisible());
    // A complete snapshot must bring the lists back without reopening the pane.
    Save();
    pane->LoadFromDB();
    Pump();
    EXPECT_FALSE(pane->m_bUpdating);
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(pane->SelectPatientOrStudy(root + "/none/x"));
    EXPECT_FALSE(pane->SelectPatientOrStudy(""));
}

TEST_F(Pane, HeaderClicksSort)
{
    Open();
    QTreeWidget* p = Tree(5310);
    auto clickHeader = [&](QTreeWidget* t, int column) {
        // The middle of the section, because a click near its edge would grab the resize handle
        // instead of sorting.
        const int x = t->header()->sectionViewportPosition(column) + t->header()->sectionSize(column) / 2;
        QTest::mouseClick(t->header()->viewport(), Qt::LeftButton, {}, QPoint(x, t->header()->height() / 2));
        Pump();
    };
    // The name column steps through four states. It starts at first name ascending, so the first
    // click gives first name descending, then last name ascending, last name descending, and the
    // fourth returns to the start.
    const char* expected[][3] = {
        {"Patient Name (by First Name)", "John Smith", "Ann Lee"},
        {"Patient Name (by Last Name)", "Lee, Ann", "Smith, John"},
        {"Patient Name (by Last Name)", "Smith, John", "Lee, Ann"},
        {"Patient Name (by First Name)", "Ann Lee", "John Smith"},
    };
    for (const auto& e : expected) {
        clickHeader(p, 0);
        EXPECT_EQ(p->headerItem()->text(0), e[0]);
        EXPECT_EQ(Column(5310, 0), (QStringList{e[1], e[2]}));
    }
    // Sorting by another column drops the "by First Name" or "by Last Name" note from the name
    // header.
    clickHeader(p, 1);
    EXPECT_EQ(p->headerItem()->text(0), "Patient Name");
    EXPECT_EQ(Column(5310, 1), (QStringList{"P1", "XSMI2"}));
    EXPECT_EQ(p->header()->sortIndicatorSection(), 1);

    SelectPatient("John Smith");
    QTreeWidget* s = Tree(5430);
    clickHeader(s, 0);   // already the sort column: descending
    // Descending gives RAW_CT, DX, then the three CT studies.
    const QStringList types = Column(5430, 0);
    EXPECT_EQ(types.first(), "RAW_CT");
    EXPECT_EQ(types.last(), "CT");
    EXPECT_EQ(s->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(Pane, NameAndDateFiltersAndClear)
{
    // Set before the pane opens, so that "Today" means 2024-01-10, the date of Smith's ct study.
    vx::Clock::SetNowForTest(QDateTime(QDate(2024, 1, 10), QTime(9, 0)));
    Open();
    auto* edit = qobject_cast<QLineEdit*>(pane->GetDlgItemWidget(5432));
    auto* clear = qobject_cast<QPushButton*>(pane->GetDlgItemWidget(5431));
    auto* combo = qobject_cast<QComboBox*>(pane->GetDlgItemWidget(5181));
    ASSERT_TRUE(edit && clear && combo);
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(combo->count(), 8);
    EXPECT_EQ(combo->itemText(1), "Today");
    // At the main window's smallest pane width the date filter's texts fit, left to right without overlap.
    pane->MoveWindow(0, 0, 341, 500);
    EXPECT_GE(combo->width(), combo->sizeHint().width()) << "\"Select Study Date\" is not cut";
    EXPECT_GT(edit->width(), 0);
    // QRect::right() is x + width - 1, so adding 1 gives the first pixel after the control;
    // equality means neither gap nor overlap.
    EXPECT_EQ(edit->geometry().right() + 1, combo->x());
    EXPECT_EQ(combo->geometry().right() + 1, clear->x());

    // Brown matches neither the text filter nor the date filter, so his absence shows that they
    // really filter.
    patients.push_back(patients[0]);
    patients.back().m_szPatientName = "Brown^Bob";
    patients.back().m_szPatientID = "P3";
    Save();
    pane->LoadFromDB();
    Pump();
    ASSERT_EQ(Tree(5310)->topLevelItemCount(), 3);

    // Matches regardless of case and not only at the start: "Smith^John" by name and "XSMI2" by
    // ID.
    QTest::keyClicks(edit, "SMI*");
    Pump();
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_EQ(Column(5310, 0), (QStringList{"Ann Lee", "John Smith"})) << "by name and by ID";

    edit->clear();
    Pump();
    combo->setCurrentIndex(1);   // Today: only John Smith has a study dated 2024-01-10
    // Sends the notification that a user's choice in the combo box would bring, since the index
    // was set from code.
    pane->SendMessage(WM_COMMAND, MAKEWPARAM(5181, CBN_SELCHANGE), 0);
    Pump();
    EXPECT_EQ(Column(5310, 0), (QStringList{"John Smith"}));
    SelectPatient("John Smith");
    // Column 4 is read only to count the rows: one of Smith's five studies remains.
    EXPECT_EQ(Column(5430, 4).size(), 1) << "only the study dated today";

    // One click must undo both filters and then disable the button again.
    QTest::mouseClick(clear, Qt::LeftButton);
    Pump();
    EXPECT_EQ(Tree(5310)->topLevelItemCount(), 3);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_FALSE(clear->isEnabled());
}

TEST_F(Pane, ProfileValuesAreWrittenOnDestroyAndReadBack)
{
    // Width keys count columns from 1, the controls from 0. Out-of-range values are pulled to the
    // nearest limit: 5 and -20 become 10, and 400 becomes 300.
    theApp.WriteProfileInt("Study List", "Column Width Patient 1", 5);
    theApp.WriteProfileInt("Study List", "Column Width Patient 2", 400);
    theApp.WriteProfileInt("Study List", "Column Width Study 3", -20);
    theApp.WriteProfileInt("Study List", "Splitter Position", 100000);
    Open();
    EXPECT_EQ(pane->m_lcPatients.GetColumnWidth(0), 10);
    EXPECT_EQ(pane->m_lcPatients.GetColumnWidth(1), 300);
    EXPECT_EQ(pane->m_lcStudies.GetColumnWidth(2), 10);
    // The area left for both lists: the pane's height less the bottom row, one menu bar high, and
    // one pixel.
    const int listArea = pane->height() - GetSystemMetrics(SM_CYMENU) - 1;
    // The stored position beyond the list area became three quarters of the area at the pane's first layout.
    EXPECT_GT(pane->m_nSplitterPos, 45);
    EXPECT_LE(pane->m_nSplitterPos, listArea * 3 / 4);

    pane->m_lcStudies.SetColumnWidth(4, 77);
    pane->m_sort.ClickPatientHeader(0);   // descending
    // The sort column is stored counting from 0, unlike the width keys, so 3 is expected back as
    // 3.
    pane->m_sort.ClickStudyHeader(3);
    pane->findChild<QSplitter*>()->setSizes({120, listArea - 120});
    // The splitter may adjust the requested sizes to its handle and minimum heights, so the real
    // position is read back for the comparison.
    const int splitterPos = pane->findChild<QSplitter*>()->sizes().value(0);
    // Destroying the window writes the values, so the profile is read only after this.
    pane->DestroyWindow();
    EXPECT_EQ(theApp.GetProfileInt("Study List", "Column Width Study 5", 0), 77u);
    EXPECT_EQ(theApp.GetProfileInt("Study List", "Sort Direction Patient", 0), 1u);
    EXPECT_EQ(theApp.GetProfileInt("Study List", "Sort Column Study", 0), 3u);
    EXPECT_EQ(static_cast<int>(theApp.GetProfileInt("Study List", "Splitter Position", 0)), splitterPos);

    pane.reset();
    // Never created as a window: the constructor alone must read the stored values.
    CStudyListDlg again;
    EXPECT_EQ(again.m_anStudyWidths[4], 77);
    EXPECT_TRUE(again.m_sort.bSortDescPatient);
    EXPECT_EQ(again.m_sort.nSortColumnStudy, 3);
}

// Loads run in a tight loop on a second thread while this thread refills the lists, to show that
// the shared data survives both.
TEST_F(Pane, LoadingOnAWorkerWhileTheGuiRefills)
{
    Open();
    SelectPatient("John Smith");
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread observer([&] {
        while (!stop) {
            pane->LoadFromDB();
            ++loads;
        }
    });
    QElapsedTimer clock;
    clock.start();
    // Goes on until there were at least 50 refills and 20 loads, but ends after 20 seconds so a
    // stuck load count cannot keep the loop running.
    for (int i = 0; (i < 50 || loads < 20) && clock.elapsed() < 20000; ++i) {
        pane->SendMessage(WM_STUDYLIST_REFILL);
        Pump();
    }
    stop = true;
    // The thread uses the pane and local variables, so it must end before they go. No assertion
    // that could leave the test stands between its start and this join.
    observer.join();
    // Handles what the last load may have queued; the counts below then show that no row was lost
    // or doubled.
    Pump();
    EXPECT_FALSE(pane->m_bUpdating);
    EXPECT_EQ(Tree(5310)->topLevelItemCount(), 2);
    EXPECT_EQ(Tree(5430)->topLevelItemCount(), 5);
}
