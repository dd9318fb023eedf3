// Orders, filters and cell texts of the study list, without any window.
#include "database/store/StudyListColumns.h"
#include "database/store/StudyListSort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks how the study list orders, filters and words its rows by calling the functions directly
// on items built in memory. Small builders fill only the fields a test needs, and two helpers turn
// a sorted array into a short string, so an expected order reads like "caB". The sort tests run
// ascending and then descending on the same array. The filter tests set a text or a date entry and
// ask whether a patient or study passes. The remaining tests compare cell texts, open messages,
// width limits and load percentages with fixed values.
CPatientListItem Patient(const QString& display, const QString& id, const QString& birth, const QString& sex,
                         const QString& ethnic)
{
    CPatientListItem p;
    p.m_szDisplayName = display;
    p.m_szPatientID = id;
    p.m_szBirthDate = birth;
    p.m_szSex = sex;
    p.m_szEthnicGroup = ethnic;
    p.m_szKey = id.toLower();
    return p;
}

// Joins the patient IDs in array order. The IDs must be one character long, because the callers
// reverse this string to get the expected descending order.
QString Ids(const CPatientListArray& a)
{
    QString s;
    for (const auto& p : a)
        s += p.m_szPatientID;
    return s;
}

// Takes the last character of each folder, which is the tag given to Study as long as that tag is
// a single character.
QString Folders(const CStudyListArray& a)
{
    QString s;
    for (const auto& x : a)
        s += x.m_szFolder.right(1);
    return s;
}

// Leaves the patient key, state and data type at their defaults; a test that depends on one of
// them sets it afterwards.
CStudyListItem Study(const QString& tag, const QString& type, const QString& date, const QString& time, double voxel,
                     double fov, const QString& orient, double kv, double ma, const QString& exposure, int pacs, int brx,
                     int rotated)
{
    CStudyListItem s;
    s.m_szFolder = "/root/" + tag;
    s.m_szFileType = type;
    s.m_szStudyDate = date;
    s.m_szStudyTime = time;
    s.m_dVoxelSize = voxel;
    s.m_dFOV = fov;
    s.m_szOrientation = orient;
    s.m_dKV = kv;
    s.m_dMA = ma;
    s.m_szExposureTime = exposure;
    s.m_nPACSStatus = pacs;
    s.m_bBRX = brx;
    s.m_bRotated = rotated;
    return s;
}

} // namespace

TEST(StudyListSort, PatientColumnsBothWays)
{
    const CPatientListArray base = {
        Patient("john Smith", "B", "19800101", "m", "b"),
        Patient("Anna Zed", "c", "19700101", "F", "C"),
        Patient("Carl Adams", "a", "19900101", "O", "a"),
    };
    // The mixed case in the data is deliberate: IDs a, B, c come out as "aBc", where a
    // case-sensitive order would give "Bac". For column 0 the name mode switches the key from the
    // first name (Anna, Carl, john: "caB") to the last name (Adams, Smith, Zed: "aBc").
    struct Case {
        int column;
        bool nameMode;
        const char* ascending;
    } cases[] = {
        {0, false, "caB"}, {0, true, "aBc"}, {1, false, "aBc"}, {2, false, "cBa"}, {3, false, "cBa"}, {4, false, "aBc"},
    };
    for (const Case& c : cases) {
        CPatientListArray a = base;
        SortPatientArray(a, c.column, false, c.nameMode);
        EXPECT_EQ(Ids(a), c.ascending) << c.column;
        // Starts from the ascending result, not from base. The exact reversal holds because no two
        // patients share a value in any column tried.
        SortPatientArray(a, c.column, true, c.nameMode);
        QString desc = c.ascending;
        std::reverse(desc.begin(), desc.end());
        EXPECT_EQ(Ids(a), desc) << c.column;
    }
}

TEST(StudyListSort, NameColumnCyclesThroughFourStates)
{
    StudyListSortState s;
    EXPECT_EQ(PatientNameHeaderText(s.nSortColumnPatient, s.bSortNameMode), "Patient Name (by First Name)");
    struct Step {
        bool desc, nameMode;
        const char* header;
    } steps[] = {
        {true, false, "Patient Name (by First Name)"},
        {false, true, "Patient Name (by Last Name)"},
        {true, true, "Patient Name (by Last Name)"},
        {false, false, "Patient Name (by First Name)"},
    };
    // Each click on the name column flips the direction, and the name mode changes when the
    // direction returns to ascending, so the fourth click restores the starting state.
    for (const Step& st : steps) {
        ASSERT_TRUE(s.ClickPatientHeader(0));
        EXPECT_EQ(s.bSortDescPatient, st.desc);
        EXPECT_EQ(s.bSortNameMode, st.nameMode);
        EXPECT_EQ(PatientNameHeaderText(s.nSortColumnPatient, s.bSortNameMode), st.header);
    }
    // Another column keeps the direction; the name header is then plain.
    s.bSortDescPatient = true;
    ASSERT_TRUE(s.ClickPatientHeader(2));
    EXPECT_EQ(s.nSortColumnPatient, 2);
    EXPECT_TRUE(s.bSortDescPatient);
    EXPECT_EQ(PatientNameHeaderText(s.nSortColumnPatient, s.bSortNameMode), "Patient Name");
    // Patient columns end at 4 and study columns at 10; a click beyond them returns false.
    EXPECT_FALSE(s.ClickPatientHeader(5));
    EXPECT_TRUE(s.ClickStudyHeader(10));
    EXPECT_TRUE(s.ClickStudyHeader(10));
    EXPECT_TRUE(s.bSortDescStudy);
    EXPECT_FALSE(s.ClickStudyHeader(11));
}

TEST(StudyListSort, LastNameFirst)
{
    // The split is at the last space, so "Mary Ann Lee" keeps "Mary Ann" together. A leading space
    // gives an empty first name and still a comma, while a trailing space or no space at all
    // leaves the text as it was.
    const char* cases[][2] = {
        {"John Smith", "Smith, John"}, {"Mary Ann Lee", "Lee, Mary Ann"}, {" Smith", "Smith, "},
        {"Smith ", "Smith "},          {"Smith", "Smith"},                {"", ""},
    };
    for (const auto& c : cases) {
        QString n = c[0];
        FormatLastNameFirst(n);
        EXPECT_EQ(n, c[1]) << c[0];
    }
}

TEST(StudyListSort, StudyColumnsBothWays)
{
    const double inf = std::numeric_limits<double>::infinity();
    const CStudyListArray base = {
        Study("x", "dx", "20240102", "09:00:00", 0.2, 150, "b", 90, 8, "12", 2, 1, 0),
        Study("y", "CT", "20240101", "23:00:00", 0.3, inf, "A", 85, 12, "9", 1, 0, 1),
        Study("z", "RAW_CT", "20240102", "08:00:00", 0.4, 80, "c", 120, 5, "30", 0, 0, 0),
    };
    // Column 1 orders by date and then time: y is a day earlier, and z at 08:00 precedes x at
    // 09:00. In column 3 the infinite value of y sorts last. Column 7 compares text, not numbers,
    // so "12", "30", "9" gives "xzy". The two flag columns are null because two of the three
    // studies tie there, which leaves no single expected order.
    const char* ascending[] = {"yxz", "yzx", "xyz", "zxy", "yxz", "yxz", "zxy", "xzy", "zyx", nullptr, nullptr};
    for (int column = 0; column < kStudyColumns; ++column) {
        if (!ascending[column])
            continue;
        CStudyListArray a = base;
        SortStudyArray(a, column, false);
        EXPECT_EQ(Folders(a), ascending[column]) << column;
        SortStudyArray(a, column, true);
        QString desc = ascending[column];
        std::reverse(desc.begin(), desc.end());
        EXPECT_EQ(Folders(a), desc) << column;
    }
    // Flags: the set one last ascending.
    CStudyListArray a = base;
    SortStudyArray(a, 9, false);
    EXPECT_EQ(Folders(a).right(1), "x");
    SortStudyArray(a, 10, false);
    EXPECT_EQ(Folders(a).right(1), "y");
}

TEST(StudyListSort, NumbersCloserThanAThousandthAreEqual)
{
    // a and c differ by only 0.0004, so their order is left open and only the place of b is
    // checked.
    CStudyListArray a = {
        Study("a", "CT", "", "", 0.3004, 0, "", 0, 0, "", 0, 0, 0),
        Study("b", "CT", "", "", 0.2, 0, "", 0, 0, "", 0, 0, 0),
        Study("c", "CT", "", "", 0.3000, 0, "", 0, 0, "", 0, 0, 0),
    };
    SortStudyArray(a, 2, false);
    EXPECT_EQ(Folders(a).left(1), "b");
    SortStudyArray(a, 2, true);
    EXPECT_EQ(Folders(a).right(1), "b");
}

TEST(StudyListSort, SortingMovesItemsAndNeverChangesThem)
{
    CStudyListArray a;
    for (int i = 0; i < 40; ++i) {
        CStudyListItem s = Study(QString::number(i), i % 2 ? "CT" : "DX", QString("202401%1").arg(i % 28 + 1, 2, 10, QChar('0')),
                                 "10:00:00", 0.1 * (i % 7), i, "o", i % 5, 1, "e", i % 6, i % 2, i % 3);
        // The prefix "/root/" and 600 letters take 606 characters, so the digits from position 606
        // on are the item's index in the original array. The check below relies on that offset to
        // find the matching original.
        s.m_szFolder = "/root/" + QString(600, QChar('a' + i % 26)) + QString::number(i);
        s.m_szPatientKey = QString(900, u'k') + QString::number(i);
        s.m_nState = i % 4 == 0 ? 45 : 0;
        a.push_back(s);
    }
    const CStudyListArray original = a;
    // The array is not reset between rounds, so each sort starts from the order the previous one
    // left, and a damaged item would be carried on into later rounds.
    for (int column = 0; column < kStudyColumns; ++column)
        for (bool desc : {false, true}) {
            SortStudyArray(a, column, desc);
            ASSERT_EQ(a.size(), original.size());
            for (const CStudyListItem& s : a) {
                const int i = s.m_szFolder.mid(606).toInt();
                const CStudyListItem& o = original[static_cast<size_t>(i)];
                EXPECT_EQ(s.m_szFolder, o.m_szFolder);
                EXPECT_EQ(s.m_szPatientKey, o.m_szPatientKey);
                EXPECT_EQ(s.m_szStudyDate, o.m_szStudyDate);   // kept for a study that is not ready too
                EXPECT_EQ(s.m_dVoxelSize, o.m_dVoxelSize);
                EXPECT_EQ(s.m_nPACSStatus, o.m_nPACSStatus);
            }
        }
    CPatientListArray p = {Patient(QString(300, u'n'), QString(200, u'i'), "1", "M", "e"), Patient("a b", "c", "", "", "")};
    const QString longName = p[0].m_szDisplayName;
    // In name mode "a b" sorts as "b, a", ahead of the long name, so the descending sort brings
    // the long name back to index 0. Its text must still be the display form, not the one used for
    // comparing.
    SortPatientArray(p, 0, false, true);
    SortPatientArray(p, 0, true, true);
    EXPECT_EQ(p[0].m_szDisplayName, longName);
    EXPECT_EQ(p[0].m_szPatientID, QString(200, u'i'));
}

TEST(StudyListFilter, NameFilter)
{
    const CPatientListArray patients = {
        Patient("John Smith", "P1", "", "", ""),
        Patient("Ann Lee", "XSMI9", "", "", ""),
        Patient("Bob Brown", "P3", "", "", ""),
    };
    // Trailing asterisks are dropped and case is ignored. The first patient matches by name and
    // the second by the "SMI" inside its ID, so the text need not stand at the start.
    for (const char* text : {"smi*", "SMI", "smi**"}) {
        StudyListFilter f;
        f.SetNameFilterText(text);
        EXPECT_EQ(f.NameFilter(), "smi");
        EXPECT_TRUE(f.IsActive());
        EXPECT_TRUE(f.PatientPasses(patients[0], {}));
        EXPECT_TRUE(f.PatientPasses(patients[1], {}));
        EXPECT_FALSE(f.PatientPasses(patients[2], {}));
    }
    StudyListFilter f;
    f.SetNameFilterText("*");
    EXPECT_FALSE(f.IsActive());
    EXPECT_TRUE(f.PatientPasses(patients[2], {}));
}

TEST(StudyListFilter, DateEntriesAgainstToday)
{
    // The afternoon time matters: entry 1 must still keep a study dated today, so the limit is the
    // calendar day and not the moment.
    const COleDateTime now(2024, 3, 10, 15, 30, 0);
    auto studyOn = [](const char* date) {
        CStudyListItem s;
        s.m_szStudyDate = date;
        // Equals the lower-case key that Patient derives from the ID "K", which ties these studies
        // to the patient below.
        s.m_szPatientKey = "k";
        return s;
    };
    // Entry n keeps studies on or after today minus 0, 1, 2, 6, 13, 20, 27 days.
    const char* firstKept[] = {"20240310", "20240309", "20240308", "20240304", "20240226", "20240219", "20240212"};
    const char* lastDropped[] = {"20240309", "20240308", "20240307", "20240303", "20240225", "20240218", "20240211"};
    for (int n = 1; n <= 7; ++n) {
        StudyListFilter f;
        f.SetDateFilter(n, now);
        EXPECT_TRUE(f.IsActive());
        EXPECT_TRUE(f.StudyPassesDateFilter(studyOn(firstKept[n - 1]))) << n;
        EXPECT_FALSE(f.StudyPassesDateFilter(studyOn(lastDropped[n - 1]))) << n;
        const CPatientListItem p = Patient("A B", "K", "", "", "");
        // One study inside the range is enough to keep the patient, even beside one that is too
        // old.
        EXPECT_TRUE(f.PatientPasses(p, {studyOn("20240101"), studyOn(firstKept[n - 1])}));
        EXPECT_FALSE(f.PatientPasses(p, {studyOn(lastDropped[n - 1])}));
    }
    StudyListFilter f;
    f.SetDateFilter(1, now);
    // A date that is not eight digits forming a real day is dropped. Comparing plain text would
    // not do: "20241310" and "202403100" both sort after "20240310" and would be kept.
    for (const char* bad : {"", "2024031", "202403100", "20240230", "2024O310", "20241310"})
        EXPECT_FALSE(f.StudyPassesDateFilter(studyOn(bad))) << bad;
    // Values outside 1 to 7 switch the date filter off, including the one set just above.
    for (int off : {0, 8, -1}) {
        f.SetDateFilter(off, now);
        EXPECT_FALSE(f.HasDateFilter());
        EXPECT_FALSE(f.IsActive());
    }
    f.SetNameFilterText("x");
    f.SetDateFilter(2, now);
    f.Clear();
    EXPECT_FALSE(f.IsActive());
    EXPECT_TRUE(f.PatientPasses(Patient("A B", "Z", "", "", ""), {}));
}

TEST(StudyListColumns, CellTexts)
{
    CStudyListItem s;
    s.m_szFileType = "CT";
    s.m_dVoxelSize = 0.4;
    s.m_dFOV = std::numeric_limits<double>::quiet_NaN();
    s.m_dKV = 90.4;
    s.m_nPACSStatus = 2;
    s.m_bBRX = 1;
    EXPECT_EQ(StudyCellText(s, 0), "CT");
    EXPECT_EQ(StudyCellText(s, 2), "0.400");
    EXPECT_EQ(StudyCellText(s, 3), "");
    EXPECT_EQ(StudyCellText(s, 5), "90");
    EXPECT_EQ(StudyCellText(s, 8), "Committed");
    EXPECT_EQ(StudyCellText(s, 9), "Yes");
    EXPECT_EQ(StudyCellText(s, 10), "");
    // From 3 upwards the percentage is the state minus 3, so 43 reads 40% and 3 reads 0%.
    const std::pair<int, const char*> states[] = {{1, "In progress"}, {2, "Transferring"}, {43, "40% Reconstructing"}, {3, "0% Reconstructing"}};
    for (auto [state, text] : states) {
        s.m_nState = state;
        EXPECT_EQ(StudyCellText(s, 1), text);
        EXPECT_EQ(StudyCellText(s, 0), "CT");
        // While the state is one of these, the later cells stay blank although the item still
        // holds its voxel size, kV and PACS status.
        for (int c = 2; c < kStudyColumns; ++c)
            EXPECT_EQ(StudyCellText(s, c), "") << c;
    }
    const char* pacs[] = {"", "Sent", "Committed", "Sent failed", "Committment failed", "Partial sent failed", ""};
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(PacsStatusText(i), pacs[i]);

    CPatientListItem p;
    p.m_szDisplayName = "John Smith";
    // Only the first letter is shown, and only for M or F; other values give an empty cell.
    for (auto [sex, text] : {std::pair{"Male", "M"}, {"F", "F"}, {"O", ""}, {"", ""}}) {
        p.m_szSex = sex;
        EXPECT_EQ(PatientCellText(p, 3, false), text);
    }
    EXPECT_EQ(PatientCellText(p, 0, true), "Smith, John");
    EXPECT_EQ(PatientCellText(p, 2, false), "");
    p.m_szCharacterSet = "ISO_IR 100";
    // DICOM puts the family name first, with ^ between the parts. The display name swaps the first
    // two parts and leaves out the middle name.
    p.m_szPatientName = "Smith^John^M";
    EXPECT_EQ(MakeDisplayName(p), "John Smith");
}

TEST(StudyListColumns, RequestsWidthsAndProgress)
{
    // Only data type 1 gives 2025 here, and not for "DX" or "RAWX". The file type comparison is
    // case-sensitive, as "dx" shows.
    struct Case {
        int dataType;
        const char* fileType;
        UINT message;
    } cases[] = {{0, "RAW_CT", 2026}, {1, "CT", 2025}, {1, "DX", 2026}, {1, "RAWX", 2026}, {1, "dx", 2025}, {2, "OT", 2026}, {3, "CT", 2026}};
    for (const Case& c : cases) {
        CStudyListItem s;
        s.m_nDataType = c.dataType;
        s.m_szFileType = c.fileType;
        EXPECT_EQ(StudyOpenMessage(s), c.message) << c.fileType;
    }
    EXPECT_EQ(ClampColumnWidth(5), 10);
    EXPECT_EQ(ClampColumnWidth(400), 300);
    EXPECT_EQ(ClampColumnWidth(-3), 10);
    EXPECT_EQ(ClampColumnWidth(120), 120);
    // The first half of the items covers only 10 percent and the second half the other 90. With 10
    // items, 3 done gives 3 * 2 = 6, and 6 done gives 10 + 18 = 28.
    for (auto [done, percent] : {std::pair{3, 6}, {5, 10}, {6, 28}, {10, 100}, {0, 0}})
        EXPECT_EQ(LoadProgressPercent(10, done), percent) << done;
    // A total of zero must return 0 instead of dividing by it.
    EXPECT_EQ(LoadProgressPercent(0, 5), 0);
    LoadProgressPercent(INT32_MIN, INT32_MAX);   // no overflow
}
