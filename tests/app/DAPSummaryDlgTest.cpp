// The dose summary: the name as "family, given middle", the scan type, the date, and the DAP rows or
// "DAP Not Available".
#include "app/DAPSummaryDlg.h"

#include "core/DateNumberText.h"
#include "resources/StringTable.h"
#include "tests/app/AppDialogTestSupport.h"

#include <gtest/gtest.h>

namespace {

using vx::test::DialogScript;

// Holds the texts of controls 6319 to 6326 in order: name, patient ID, scan type, date, primary
// dose, preview count, preview dose and total.
struct Rows {
    QString values[8];
};

// Runs the dialog and reads its eight value texts.
Rows Show(CDAPSummaryDlg& dlg)
{
    // Declared before the script because the callback fills it by reference while DoModal is still
    // running.
    Rows rows;
    DialogScript script([&](const vx::ui::Interaction& in) {
        EXPECT_EQ(in.caption, QStringLiteral("DAP Summary"));
        for (int i = 0; i < 8; ++i)
            rows.values[i] = dlg.GetDlgItemText(6319 + i);
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the texts that are too wide.
        EXPECT_EQ(vx::test::TextsThatDoNotFit(&dlg), std::vector<std::string>{});
        // Only with VEXA_KEEP_GRAB set is a picture written to that folder; the result of the save
        // is not checked, so it cannot fail the test.
        if (const QByteArray keep = qgetenv("VEXA_KEEP_GRAB"); !keep.isEmpty()) {
            dlg.show();
            dlg.grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/dap.png"));
        }
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    return rows;
}

TEST(DAPSummary, WithoutValidValuesAllFourDoseRowsSayNotAvailable)
{
    CDAPSummaryDlg dlg;
    dlg.SetPatientName(QStringLiteral("Doe^John^Quincy"), QStringLiteral("ISO_IR 100"));
    dlg.SetPatientId(QStringLiteral("P-001"));
    dlg.SetModality(1);
    dlg.m_dtScanDate = COleDateTime(2023, 4, 5, 10, 11, 12);
    const Rows rows = Show(dlg);
    EXPECT_EQ(rows.values[0], QStringLiteral("Doe, John Quincy"));
    EXPECT_EQ(rows.values[1], QStringLiteral("P-001"));
    EXPECT_EQ(rows.values[2], QStringLiteral("CT"));
    EXPECT_EQ(rows.values[3], FormatDateText(dlg.m_dtScanDate, 1, FALSE));
    // The expected date comes from the same formatter, so two empty texts would also compare
    // equal; this rules that out.
    EXPECT_FALSE(rows.values[3].isEmpty());
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(rows.values[i], QStringLiteral("DAP Not Available")) << i;
}

TEST(DAPSummary, ValidValuesAsStoredInTheirFormat)
{
    CDAPStudyValues values;
    values.SetPrimaryScanDAP(123.456);
    CDAPSummaryDlg dlg;
    dlg.SetStudyValues(values);
    dlg.m_dtScanDate.SetStatus(COleDateTime::null);
    Rows rows = Show(dlg);
    EXPECT_EQ(rows.values[4], QStringLiteral("123.5 mGy*cm²"));
    EXPECT_EQ(rows.values[5], QStringLiteral("0"));
    EXPECT_EQ(rows.values[6], QStringLiteral("0.0 mGy*cm²"));
    EXPECT_EQ(rows.values[7], QStringLiteral("123.5 mGy*cm²"));
    EXPECT_EQ(rows.values[3], QString()) << "a null date shows nothing";

    values.AddPreviewDAP(1.25);
    values.AddPreviewDAP(2.0);
    // The changed values are handed over again before the same dialog runs a second time.
    dlg.SetStudyValues(values);
    rows = Show(dlg);
    EXPECT_EQ(rows.values[5], QStringLiteral("2"));
    // 1.25 + 2.0 = 3.25 is exact in binary, and the tie shows as 3.2, not 3.3; the total is
    // 123.456 + 3.25 = 126.706, shown as 126.7.
    EXPECT_EQ(rows.values[6], QStringLiteral("3.2 mGy*cm²"));
    EXPECT_EQ(rows.values[7], QStringLiteral("126.7 mGy*cm²"));
}

TEST(DAPSummary, NameSeparatorsAndScanTypes)
{
    struct NameCase {
        const char* value;
        const char* shown;
    };
    // Separators stay when parts are missing: "Doe" keeps the comma and both spaces, "Doe^John"
    // the space before the absent middle name.
    const NameCase names[] = {
        {"Doe", "Doe,  "},
        {"Doe^John", "Doe, John "},
        {"", ",  "},
    };
    for (const NameCase& c : names) {
        CDAPSummaryDlg dlg;
        dlg.SetPatientName(QString::fromLatin1(c.value), QString());
        EXPECT_EQ(dlg.m_szPatientName, QString::fromLatin1(c.shown)) << c.value;
    }
    struct TypeCase {
        int code;
        const char* type;
    };
    // Codes 0 and 1 share CT, 2 and 3 share DX; -1 and 4, just outside that range, give an empty
    // text.
    for (const TypeCase& c : {TypeCase{0, "CT"}, TypeCase{1, "CT"}, TypeCase{2, "DX"}, TypeCase{3, "DX"},
                              TypeCase{4, ""}, TypeCase{-1, ""}}) {
        CDAPSummaryDlg dlg;
        dlg.SetModality(c.code);
        EXPECT_EQ(dlg.m_szScanType, QString::fromLatin1(c.type)) << c.code;
    }
}

} // namespace
