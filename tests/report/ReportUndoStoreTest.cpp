// The undo store's limits and ownership, and the image and text snapshots' layouts.
#include "report/model/ReportUndoSnapshot.h"
#include "report/model/ReportUndoStore.h"
#include "tests/report/ReportTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vx::report;
using vx::report::test::Int32At;
using vx::report::test::Layout;
using vx::report::test::SampleImage;
using vx::report::test::SampleText;

// A snapshot that records its deletion.
class TracedFile : public CMemFile {
public:
    // Keeps a reference to the caller's vector, which must therefore outlive each TracedFile and
    // any store that owns one.
    TracedFile(int id, std::vector<int>& deleted) : m_id(id), m_deleted(deleted) {}
    // Appends on destruction, so the vector shows the order of deletion as well as the ids.
    ~TracedFile() override { m_deleted.push_back(m_id); }

private:
    int m_id;
    std::vector<int>& m_deleted;
};

TEST(ReportUndoStore, KeepsTheLimitPlusOneAndDeletesTheOldest)
{
    std::vector<int> deleted;
    {
        // The inner scope ends the store before the last check, while the vector it reports to is
        // still alive.
        CReportUndoStore store(10);
        for (int k = 1; k <= 12; ++k)
            store.PushUndo(std::make_unique<TracedFile>(k, deleted));
        // A limit of 10 keeps 11 snapshots, so only the twelfth push drops one, the oldest, id 1.
        EXPECT_EQ(store.UndoCount(), 11u);
        EXPECT_EQ(deleted, std::vector<int>{1});

        // Undo moves the newest to the redo list and gives the one before; Redo brings it back.
        const CMemFile* twelve = store.UndoHead();
        // The returned pointers are borrowed. They stay valid for the comparisons below because
        // Undo and Redo move a snapshot between the lists without deleting it.
        const CMemFile* eleven = store.Undo();
        EXPECT_NE(eleven, twelve);
        EXPECT_EQ(store.UndoHead(), eleven);
        EXPECT_EQ(store.RedoCount(), 1u);
        EXPECT_EQ(store.Redo(), twelve);
        EXPECT_EQ(store.Redo(), nullptr);
        EXPECT_EQ(deleted, std::vector<int>{1});

        // A checkpoint pushes an empty snapshot and deletes what the redo list holds.
        store.Undo();
        // Id 12 sits in the redo list and ids 2 to 11 in the undo list. The push brings the undo
        // list back to 11, which is within the limit, so 12 goes and 2 stays.
        store.Checkpoint();
        EXPECT_EQ(store.RedoCount(), 0u);
        EXPECT_EQ(store.UndoHead()->GetLength(), 0u);
        // The parentheses keep the macro from splitting its arguments at the comma inside the
        // braces.
        EXPECT_EQ(deleted, (std::vector<int>{1, 12}));

        // RemoveAll deletes what both lists hold.
        store.Undo();
        ASSERT_EQ(store.RedoCount(), 1u);
        store.RemoveAll();
        EXPECT_EQ(store.UndoCount() + store.RedoCount(), 0u);
        // Ids 1 and 12 were gone already, and RemoveAll adds the ten from 2 to 11. The empty
        // checkpoint snapshot is deleted too but is no TracedFile, so it leaves no entry.
        EXPECT_EQ(deleted.size(), 12u);
        EXPECT_EQ(store.Undo(), nullptr);
        store.PushUndo(std::make_unique<TracedFile>(13, deleted));
    }
    // The store's end deletes what it still holds.
    EXPECT_EQ(deleted.back(), 13);
}

TEST(ReportUndoStore, UndoNeedsTwoSnapshotsAndSuspendedCheckpointsPushNothing)
{
    CReportUndoStore store(10);
    store.PushUndo(std::make_unique<CMemFile>());
    // The newest snapshot is the current state; with nothing before it there is no state to return
    // to.
    EXPECT_EQ(store.Undo(), nullptr);
    store.Suspend();
    store.Checkpoint();
    EXPECT_EQ(store.UndoCount(), 1u);
    store.Resume();
    store.Checkpoint();
    // Two and not three: the checkpoint made while suspended is dropped, not held back until
    // Resume.
    EXPECT_EQ(store.UndoCount(), 2u);
}

TEST(ReportUndoSnapshot, ImageSnapshotIsTheHeadAndTheWholePropertiesBlock)
{
    ReportImageProps props = SampleImage();
    props.m_nBlockSize = 0;   // set by the snapshot
    // At 19 units this name is shorter than the 22 of the sample's, so the golden also proves that
    // no units of the old name remain behind the new one.
    SetUnits(props.m_szFileName, u"C:\\Bilder\\K\u00f6pfe.jpg");
    const auto file = MakeImageUndoSnapshot(1, 1.5f, kUndoMoved, 7, props);
    const QByteArray& s = file->Data();
    // A head of 20 bytes plus a block of 2148. ASSERT stops here on a wrong size, before Int32At
    // indexes into the data.
    ASSERT_EQ(s.size(), 2168);
    EXPECT_EQ(file->GetGrowBytes(), 2164u);

    Layout g(2168);
    g.I32(0, 1);
    g.I32(4, 1);
    g.F32(8, 1.5f);
    g.I32(12, 1);
    g.I32(16, 7);
    const int b = 20;
    g.I32(b + 0, 2148);
    g.I32(b + 4, 1);
    g.I32(b + 8, 4);
    g.I32(b + 12, 2000);
    g.I32(b + 16, 500);
    // Nothing is placed at b + 20, so the snapshot must hold zeros there.
    g.I32(b + 24, 3);
    g.I32(b + 28, 8);
    g.F32(b + 32, 1.25f);
    g.U8(b + 36, 1);
    g.Utf16(b + 38, QStringLiteral("C:\\Bilder\\K\u00f6pfe.jpg"));
    g.I32(b + 2088, 4);
    g.I32(b + 2092, 9);
    g.I32(b + 2096, 2);
    g.I32(b + 2100, 7);
    g.I32(b + 2104, 321);
    g.I32(b + 2108, 256);
    g.Rect(b + 2112, 10, 20, 310, 220);
    g.Rect(b + 2128, 1, 2, 255, 199);
    // One byte of the last four; the other three fill the block up to 2148 and must be zero.
    g.U8(b + 2144, 1);
    EXPECT_EQ(s, g.bytes());
    EXPECT_EQ(Int32At(s, 20), 2148);
}

TEST(ReportUndoSnapshot, TextSnapshotHoldsTheMemoryBlocksInUtf16)
{
    ReportTextRecord text = SampleText();
    text.props.m_nRecordSize = 0;
    text.font.m_nRecordSize = 0;
    // 13 units plus 1100 make 1113, more than the snapshot's text area takes, so this also covers
    // the cut.
    const QString rich = QStringLiteral("{\\rtf1 \u65e5\u672c \U0001F9B7}") + QString(1100, u'r');
    const auto file = MakeTextUndoSnapshot(0, 0.8f, kUndoAddedOrRemoved, 3, text.props, text.font, rich);
    const QByteArray& s = file->Data();
    // 20 for the head, 2180 for the properties, 228 for the font and 2048 for the text.
    ASSERT_EQ(s.size(), 4476);
    EXPECT_EQ(file->GetGrowBytes(), 4472u);

    Layout g(4476);
    g.I32(0, 0);
    g.I32(4, 2);
    g.F32(8, 0.8f);
    g.I32(12, 2);
    g.I32(16, 3);
    const int p = 20;
    g.I32(p + 0, 2180);
    g.I32(p + 4, 1);
    // Entry k lies at p + 12 + 4 * k; entry 0 holds 0 and needs no call.
    g.I32(p + 12 + 4, 3);
    g.I32(p + 12 + 8, 7);
    g.I32(p + 92, 3);
    g.I32(p + 96, 2);
    g.I32(p + 100, 3);
    g.U8(p + 104, 1);
    g.Utf16(p + 106, QStringLiteral("Z\u00e4hne \u2013 Befund"));
    g.U8(p + 2154, 0);
    g.I32(p + 2156, 0x0000FF);
    g.I32(p + 2160, 0x00FFEE);
    g.Rect(p + 2164, 5, 6, 205, 106);
    const int f = 2200;
    g.I32(f + 0, 228);
    g.I32(f + 4, 12);
    g.I32(f + 8, 1);
    g.I32(f + 16, 1);
    g.I32(f + 20, 2);
    g.Utf16(f + 24, QStringLiteral("Times New Roman"));
    g.I32(f + 224, 0x112233);
    // The 1024 units fill the area to its last byte, so a cut text has no terminator here, unlike
    // the arrays filled by SetUnits.
    g.Utf16(2428, rich.first(1024));
    EXPECT_EQ(s, g.bytes());
}

TEST(ReportUndoSnapshot, UnitArraysKeepATerminatorAndNeverHalfAPair)
{
    // Filled with x so that a terminator found later must have been written by SetUnits.
    char16_t units[4] = {u'x', u'x', u'x', u'x'};
    SetUnits(units, u"ab\U0001F9B7");  // a, b, then a pair that does not fit before the terminator
    EXPECT_EQ(GetUnits(units), QStringLiteral("ab"));
    EXPECT_EQ(units[2], u'\0');
    SetUnits(units, u"abcdef");
    // Four units leave room for three and the terminator.
    EXPECT_EQ(GetUnits(units), QStringLiteral("abc"));
    EXPECT_EQ(units[3], u'\0');
}

} // namespace
