/*
 * Checks the implant screen's model code: reading and writing its status files, choosing the jaw
 * to open on, dividing the screen into panes, and preparing the pictures in them. For the status
 * files, one sample state and its expected bytes are built independently, field by field, and
 * compared in both directions. Most damaged or extreme files are made by altering those bytes or
 * that state, so the two builders must change together whenever the file layout does. The
 * remaining tests call small functions with literal inputs and results.
 */
#include "screens/implant/model/ImplantJaw.h"
#include "screens/implant/model/ImplantLayout.h"
#include "screens/implant/model/ImplantPanes.h"
#include "screens/implant/model/ImplantStatusFile.h"

#include "tests/volume/ResliceFixtures.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstring>

using namespace vx::implant;

namespace {

// --- Status files -------------------------------------------------------------------------------------------------

QByteArray Le32(std::int32_t v)
{
    // The bytes are copied in the host's own order, so this and the helpers below give
    // little-endian values only on a little-endian machine.
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}
QByteArray Le16(std::int16_t v)
{
    QByteArray b(2, '\0');
    std::memcpy(b.data(), &v, 2);
    return b;
}
QByteArray LeD(double v)
{
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}
QByteArray Byte(int v)
{
    return QByteArray(1, char(v));
}
QByteArray Record(int fill)
{
    // One stored measurement takes 44 bytes. Rec below fills the in-memory record with the same
    // byte, so equal fill values must compare equal in the file.
    return QByteArray(44, char(fill));
}
QByteArray Pairs(int base)
{
    QByteArray b;
    // Six pairs of 16-bit values, 24 bytes in all, window before level: a base of 1000 gives 1000
    // and 1001, then 1010 and 1011. PairsOf has to produce the same sequence.
    for (int i = 0; i < 6; ++i)
        b += Le16(std::int16_t(base + 10 * i)) + Le16(std::int16_t(base + 1 + 10 * i));
    return b;
}
MeasurementRecord Rec(int fill)
{
    MeasurementRecord r;
    r.fill(std::uint8_t(fill));
    return r;
}
StoredWindowLevels PairsOf(int base)
{
    StoredWindowLevels p;
    for (int i = 0; i < 6; ++i)
        p[std::size_t(i)] = {std::int16_t(base + 10 * i), std::int16_t(base + 1 + 10 * i)};
    return p;
}

// A state with something in every field, and the bytes the layout tables give for it, written field by field.
ImplantStatus SampleState(bool zcf)
{
    ImplantStatus s;
    // The two file kinds keep their first pane in different slots, so the sample data goes into
    // the one that kind writes.
    const int pano = zcf ? kZcfSlot : kPanoSlot;
    s.panes[std::size_t(pano)].distanceCount = 2;
    // All records are filled, not just the two in use, because the file stores the whole array
    // once the count is above 0.
    s.panes[std::size_t(pano)].distance.fill(Rec(1));
    s.panes[std::size_t(kAxialSlot)].huCount = 1;
    s.panes[std::size_t(kAxialSlot)].hu.fill(Rec(2));
    s.sectionCount = 2;
    // One entry more than sectionCount, since the file stores sections 0 to sectionCount.
    s.sections.resize(3);
    s.sections[1].distanceCount = 1;
    s.sections[1].distance.fill(Rec(3));
    s.sections[2].huCount = 2;
    s.sections[2].hu.fill(Rec(4));
    s.panoPanX = 5, s.panoPanY = -6, s.panoZoom = 1.25, s.panoFilter = 8;
    s.panoWindowLevels = PairsOf(1000);
    // The first three values are the control's display state. They are written to the file, but
    // reading does not take them back.
    s.sectionControl = {0, 1, 30, 150, 2.0, 5, 3.0, 7, 1.25, 5, -6};
    s.axialControl = {1, 0, 31, 40, 2.0, 5, 2.0, 5, 1.25, 5, -6};
    s.layerControl = {0, 0, 29, 3, 15.0, 37, 37, 38, 2.0, 5, 1.25, 5, -6};
    s.axialPanX = 1, s.axialPanY = 128, s.axialZoom = 0.9, s.axialFilter = 2;
    s.axialWindowLevels = PairsOf(2000);
    s.sectionPanX = -3, s.sectionPanY = 4, s.sectionZoom = 1.5, s.sectionFilter = 16;
    s.layout3x1 = 0, s.layout5x2 = 0, s.layout7x3 = 1;
    s.sectionWindowLevels = PairsOf(3000);
    s.zcfSliceMand = 20, s.zcfSliceMax = 10, s.mandible = 0;
    return s;
}

QByteArray SampleBytes(bool zcf)
{
    QByteArray title(zcf ? kZcfImplantStatusTitle : kImplantStatusTitle);
    // The title is padded with spaces to a fixed 64-byte header, and the Zavrin file puts two
    // slices and a jaw byte right after it.
    QByteArray b = title + QByteArray(64 - title.size(), ' ');
    if (zcf)
        b += Le32(20) + Le32(10) + Byte(0);
    // A count is followed by its full record array, or by nothing when it is 0. The arrays have
    // one place more than the limit: 10 for pane distances, 5 for pane HU boxes and section
    // distances, 3 for section HU boxes.
    b += Le32(2) + Record(1).repeated(10) + Le32(0);          // panoramic pane
    b += Le32(0) + Le32(1) + Record(2).repeated(5);           // axial pane
    b += Le32(2);                                             // sections 0..2
    // Each section begins with its own number, then its distance count and its HU count. Section 0
    // is empty, so it takes just these 12 bytes.
    b += Le32(0) + Le32(0) + Le32(0);
    b += Le32(1) + Le32(1) + Record(3).repeated(5) + Le32(0);
    b += Le32(2) + Le32(0) + Le32(2) + Record(4).repeated(3);
    b += Le32(5) + Le32(-6) + LeD(1.25) + Le32(8) + Pairs(1000); // panoramic view block
    b += Le32(0) + Le32(1) + Le32(30) + Le32(150) + LeD(2.0) + Le32(5) + LeD(3.0) + Le32(7) + LeD(1.25) + Le32(5)
         + Le32(-6);
    b += Le32(1) + Le32(0) + Le32(31) + Le32(40) + LeD(2.0) + Le32(5) + LeD(2.0) + Le32(5) + LeD(1.25) + Le32(5)
         + Le32(-6);
    b += Le32(0) + Le32(0) + Le32(29) + Le32(3) + LeD(15.0) + Le32(37) + Le32(37) + Le32(38) + LeD(2.0) + Le32(5)
         + LeD(1.25) + Le32(5) + Le32(-6);
    b += Le32(1) + Le32(128) + LeD(0.9) + Le32(2) + Pairs(2000);  // axial view block
    b += Le32(-3) + Le32(4) + LeD(1.5) + Le32(16) + Byte(0) + Byte(0) + Byte(1) + Pairs(3000);
    return b;
}

// Every field of the record as bytes, to see that a refused file changed nothing.
QByteArray StateBytes(const ImplantStatus& s)
{
    ImplantStatus copy = s;
    // Writing both kinds covers the fields that appear in only one of them, such as the Zavrin
    // slices.
    QByteArray b = WriteImplantStatus(copy, true);
    b += WriteImplantStatus(copy, false);
    // The writer leaves out the records of a section whose count is 0, so the raw memory is added
    // to catch a change there too.
    for (const SectionMeasurements& m : s.sections)
        b += QByteArray(reinterpret_cast<const char*>(&m), sizeof(m));
    return b;
}

TEST(ImplantStatusFile, WritesTheLayoutAndReadsItBackByteForByte)
{
    for (bool zcf : {false, true}) {
        SCOPED_TRACE(zcf ? "ZCFImplantScreen.bin" : "ImplantScreen.bin");
        const QByteArray golden = SampleBytes(zcf);
        EXPECT_EQ(WriteImplantStatus(SampleState(zcf), zcf).toHex(), golden.toHex());

        // The display states of the slice controls are the screen's own: a read leaves them.
        ImplantStatus read;
        // The sections need their size before the read, because stored sections beyond the current
        // set are dropped and the rewritten file would then differ.
        read.sectionCount = 2;
        read.sections.resize(3);
        // These display values match the sample's. As a read leaves them alone, the rewrite could
        // not equal the golden bytes without them.
        read.sectionControl = {0, 1, 30};
        read.axialControl = {1, 0, 31};
        read.layerControl = {0, 0, 29};
        const ImplantStatusRead r = ReadImplantStatus(golden, zcf, false, 100, read);
        EXPECT_TRUE(r.accepted);
        EXPECT_TRUE(r.viewBlocksRead);
        EXPECT_EQ(WriteImplantStatus(read, zcf).toHex(), golden.toHex());
        EXPECT_EQ(read.layout7x3, 1);
        EXPECT_EQ(read.layout5x2, 0);
        // A default state has no sections prepared, and the file is still accepted with its
        // positions taken.
        ImplantStatus fresh;
        ASSERT_TRUE(ReadImplantStatus(golden, zcf, false, 100, fresh).accepted);
        EXPECT_EQ(fresh.sectionControl.displaySlot, 0);
        EXPECT_EQ(fresh.sectionControl.position, 150);
    }
}

TEST(ImplantStatusFile, TitleFourBytesInAndUnusableWindowLevelsAndMeasurementsOnly)
{
    // The title written four bytes into the header is accepted.
    QByteArray shifted = SampleBytes(false);
    const QByteArray title(kImplantStatusTitle);
    // Four spaces, the title and the shorter padding again make 64 bytes, so everything after the
    // header keeps its place.
    shifted.replace(0, 64, QByteArray(4, ' ') + title + QByteArray(60 - title.size(), ' '));
    ImplantStatus read;
    EXPECT_TRUE(ReadImplantStatus(shifted, false, false, 100, read).accepted);
    QByteArray other = shifted;
    // Byte 10 is place 6 of the shifted title, so the header no longer matches.
    other[10] = 'x';
    EXPECT_FALSE(ReadImplantStatus(other, false, false, 100, read).accepted);

    // A width of 1 and a level of -1001 keep the slot's values; the others are taken.
    QByteArray bytes = SampleBytes(false);
    // Counted from the end: the section view block takes 47 bytes (two pans, zoom, filter, three
    // layout bytes and 24 bytes of pairs), and the 24 bytes of axial pairs stand just before it.
    const int axialPairs = bytes.size() - (4 + 4 + 8 + 4 + 3 + 24) - 24;
    bytes.replace(axialPairs, 4, Le16(1) + Le16(-1001));
    ImplantStatus state;
    state.axialWindowLevels = PairsOf(7);
    ASSERT_TRUE(ReadImplantStatus(bytes, false, false, 100, state).accepted);
    // 7 and 8 are the first pair of PairsOf(7), which was there before the read. The second pair
    // was usable, so it comes from the file as 2010.
    EXPECT_EQ(state.axialWindowLevels[0].sWindow, 7);
    EXPECT_EQ(state.axialWindowLevels[0].sLevel, 8);
    EXPECT_EQ(state.axialWindowLevels[1].sWindow, 2010);

    // Measurements only: the view blocks stay.
    ImplantStatus only;
    only.sectionCount = 2;
    only.sections.resize(3);
    const ImplantStatusRead r = ReadImplantStatus(SampleBytes(false), false, true, 100, only);
    EXPECT_TRUE(r.accepted);
    EXPECT_FALSE(r.viewBlocksRead);
    EXPECT_EQ(only.panes[kPanoSlot].distanceCount, 2);
    EXPECT_EQ(only.sections[2].huCount, 2);
    // The file holds a zoom of 1.25 and a 5x2 flag of 0, so -1.0 and 1 show that the defaults were
    // not touched.
    EXPECT_EQ(only.panoZoom, -1.0);
    EXPECT_EQ(only.layout5x2, 1);
}

TEST(ImplantStatusFile, UnusableThicknessesSpacingsAndZoomsAreMadeUsable)
{
    QByteArray bytes = SampleBytes(false);
    ImplantStatus golden = SampleState(false);
    golden.sectionControl.thicknessPixels = 0;
    golden.sectionControl.spacingPixels = -4;
    ImplantStatus read;
    // The writer stores the bad values as they are, so the correction seen below happens while
    // reading, and the file is still accepted.
    ASSERT_TRUE(ReadImplantStatus(WriteImplantStatus(golden, false), false, false, 100, read).accepted);
    EXPECT_EQ(read.sectionControl.spacingPixels, 1);
    EXPECT_EQ(read.sectionControl.thicknessPixels, 1);
    // A zoom that is no number or too large for the zoomed pictures is shown as "fit"; the sections keep theirs.
    golden.panoZoom = std::nan("");
    golden.axialZoom = 1e12;
    golden.sectionZoom = -3.0;
    golden.layerControl.layerThicknessMand = 0;
    // A section zoom of -3 is unusable, so the value set here must survive the read. The panoramic
    // and axial zooms are replaced by -1 instead.
    read.sectionZoom = 2.5;
    ASSERT_TRUE(ReadImplantStatus(WriteImplantStatus(golden, false), false, false, 100, read).accepted);
    EXPECT_EQ(read.panoZoom, -1.0);
    EXPECT_EQ(read.axialZoom, -1.0);
    EXPECT_EQ(read.sectionZoom, 2.5);
    EXPECT_EQ(read.layerControl.layerThicknessMand, 1);

    // Slabs and spacings beyond what any drag reaches (the screen walks them sample by sample) come back at the
    // drags' limits.
    golden.sectionControl.thicknessPixels = 400000;
    golden.sectionControl.spacingPixels = 400000;
    golden.axialControl.thicknessPixels = 5000;
    golden.layerControl.thicknessPixels = 20000000;
    golden.layerControl.layerThicknessMand = 20000000;
    golden.layerControl.layerThicknessMax = std::numeric_limits<std::int32_t>::max();
    ASSERT_TRUE(ReadImplantStatus(WriteImplantStatus(golden, false), false, false, 100, read).accepted);
    EXPECT_EQ(read.sectionControl.thicknessPixels, 50);
    EXPECT_EQ(read.sectionControl.spacingPixels, 50);
    EXPECT_EQ(read.axialControl.thicknessPixels, 100);
    // The three layer thicknesses are limited separately, each to 800, while the section values
    // stop at 50 and the axial thickness at 100.
    EXPECT_EQ(read.layerControl.thicknessPixels, 800);
    EXPECT_EQ(read.layerControl.layerThicknessMand, 800);
    EXPECT_EQ(read.layerControl.layerThicknessMax, 800);
}

TEST(ImplantStatusFile, DamagedFilesAreRefusedAndChangeNothing)
{
    const QByteArray good = SampleBytes(false);
    const QByteArray goodZcf = SampleBytes(true);
    // Offset of the section count: header 64, panoramic count 4 with 10 records (440) and HU count
    // 4, then axial distance count 4 and HU count 4 with 5 records (220), which makes 740.
    const int sections = 64 + 4 + 440 + 4 + 4 + 4 + 220;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool zcf;
    };
    // Each case alters its own copy of the good bytes. After the section count come 12 bytes of
    // section 0, so section 1 has its number at 756, its distance count at 760 and, past 220 bytes
    // of records, its HU count at 984. A count of 3000 sections would need at least 3001 x 12
    // bytes, far more than the file has.
    std::vector<Case> cases = {
        {"pane distances 10", QByteArray(good).replace(64, 4, Le32(10)), false},
        {"pane distances -1", QByteArray(good).replace(64, 4, Le32(-1)), false},
        {"pane HU 5", QByteArray(good).replace(64 + 4 + 440, 4, Le32(5)), false},
        {"section distances 5", QByteArray(good).replace(sections + 4 + 12 + 4, 4, Le32(5)), false},
        {"section HU 3", QByteArray(good).replace(sections + 4 + 12 + 4 + 4 + 220, 4, Le32(3)), false},
        {"section HU -2", QByteArray(good).replace(sections + 4 + 12 + 4 + 4 + 220, 4, Le32(-2)), false},
        {"sections beyond the table", QByteArray(good).replace(sections, 4, Le32(kMaxSections)), false},
        {"sections beyond the file", QByteArray(good).replace(sections, 4, Le32(3000)), false},
        {"section out of sequence", QByteArray(good).replace(sections + 4 + 12, 4, Le32(7)), false},
        {"Zavrin slice too high", QByteArray(goodZcf).replace(64, 4, Le32(100)), true},
        {"Zavrin slice -2", QByteArray(goodZcf).replace(68, 4, Le32(-2)), true},
    };
    // Cut at every field (and inside the title).
    for (int size : {0, 10, 63, 64, 66, 68, 500, sections, sections + 8, int(good.size()) - 200, int(good.size()) - 1})
        cases.push_back({"cut", good.first(size), false});
    // These cuts fall after the title, after each of the two slices and after the jaw byte, so the
    // last one ends just before the first pane's count.
    for (int size : {64, 68, 72, 73})
        cases.push_back({"cut Zavrin", goodZcf.first(size), true});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.bytes.size()));
        ImplantStatus state = SampleState(c.zcf);
        // The damaged panoramic files mostly hold a distance count of 2 here. Starting from 0
        // makes a partly applied read visible in the comparison.
        state.panes[kPanoSlot].distanceCount = 0;
        state.sections.resize(3);
        const QByteArray before = StateBytes(state);
        // An exact-size copy so that the sanitizer sees any read past the data.
        const QByteArray exact(c.bytes.constData(), c.bytes.size());
        EXPECT_FALSE(ReadImplantStatus(exact, c.zcf, false, 100, state).accepted);
        // Damage also refuses the file when only measurements are wanted, even if it lies in the
        // view blocks, as with the file that is one byte short.
        EXPECT_FALSE(ReadImplantStatus(exact, c.zcf, true, 100, state).accepted);
        EXPECT_EQ(StateBytes(state), before);
    }
}

TEST(ImplantStatusFile, StoredSectionsBeyondTheCurrentSetAreDropped)
{
    ImplantStatus state;
    // Room for sections 0 and 1 only. The file also holds section 2, which must neither enlarge
    // the table nor cause a refusal.
    state.sectionCount = 1;
    state.sections.resize(2);
    ASSERT_TRUE(ReadImplantStatus(SampleBytes(false), false, true, 100, state).accepted);
    EXPECT_EQ(state.sections.size(), 2u);
    EXPECT_EQ(state.sections[1].distanceCount, 1);
}

// --- Layout ---------------------------------------------------------------------------------------------------------

// The screen opens on the study's jaw; only a jaw without a curve beside one with a curve gives way, and the Zavrin
// surface keeps the study's jaw whatever the arch tables hold.
TEST(ImplantJaw, TheStudysJawUnlessOnlyTheOtherHasACurve)
{
    struct Case {
        bool zavrin, mandible, mandibleArch, maxillaArch, opensOnMandible;
    } cases[] = {
        {false, true, true, true, true},      // both found: the study's jaw
        {false, false, true, true, false},
        {false, true, true, false, true},
        {false, false, false, true, false},   // the upper jaw alone, found as such
        {false, true, false, true, false},    // the lower jaw has no curve: the upper one's
        {false, false, true, false, true},    // the upper jaw has no curve: the lower one's
        {false, true, false, false, true},    // neither: the study's jaw as it is
        {false, false, false, false, false},
        {true, true, false, false, true},     // Zavrin: its surface, whatever the tables
        {true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zavrin << c.mandible << c.mandibleArch << c.maxillaArch);
        // The four inputs are passed by position: Zavrin, study's jaw, then whether the lower and
        // the upper arch have a curve. Swapping the last two would reverse the fallback.
        EXPECT_EQ(OpensOnMandible({c.zavrin, c.mandible, c.mandibleArch, c.maxillaArch}), c.opensOnMandible);
    }
}

TEST(ImplantLayout, PanesGridsAndTheEnlargedCentre)
{
    // The first flag wins when all three are set and gives seven columns, the third alone gives
    // the single row, and with none set the grid has five columns.
    EXPECT_EQ(GridOfLayout(false, true, false).Count(), 10);
    EXPECT_EQ(GridOfLayout(true, true, true).columns, 7);
    EXPECT_EQ(GridOfLayout(false, false, true).rows, 1);
    EXPECT_EQ(GridOfLayout(false, false, false).columns, 5);

    // The bottom edge is 900 - 40 + 3 = 863. The upper panes end at half of that, 431, and the
    // lower ones start one pixel further down.
    const LayoutRect screen = ImplantScreenRect({0, 0, 1200, 900}, 40);
    EXPECT_EQ(screen, (LayoutRect{0, 0, 1200, 863}));
    const PaneLayout p = LayoutImplantPanes(screen, {5, 2});
    EXPECT_EQ(p.axial, (LayoutRect{0, 0, 400, 431}));
    EXPECT_EQ(p.pano, (LayoutRect{400, 0, 1200, 431}));
    EXPECT_EQ(p.view3d, (LayoutRect{0, 432, 400, 863}));
    ASSERT_EQ(p.cells.size(), 10u);
    for (const LayoutRect& c : p.cells) {
        EXPECT_EQ(c.Width() % 4, 0);
        EXPECT_EQ(c.Height() % 4, 0);
    }
    EXPECT_EQ(p.enlarged.left, p.cells[0].left);
    EXPECT_EQ(p.enlarged.top, p.cells[0].top);
    EXPECT_EQ(p.enlarged.right, p.cells[6].right);
    EXPECT_EQ(p.enlarged.bottom, p.cells[6].bottom);

    const PaneLayout g7 = LayoutImplantPanes(screen, {7, 3});
    // Counting row by row, cell 2 is the third of the top row and 18 = 2 x 7 + 4 the fifth of the
    // bottom row, so the enlarged picture covers the middle three columns over the full height.
    EXPECT_EQ(g7.enlarged, SpanOfCells(g7.cells, 2, 18));
    const PaneLayout g3 = LayoutImplantPanes(screen, {3, 1});
    EXPECT_EQ(g3.enlarged, g3.cells[1]);
}

TEST(ImplantLayout, CellsEndOnMultiplesOfFourAndNeverBelowSixteen)
{
    struct Case {
        int width, height, column;
        LayoutRect expected;
    };
    // A width of 101 becomes 104 in an even column and 100 in an odd one, while the height of 75
    // goes down to 72 in both.
    const Case cases[] = {
        {101, 75, 0, {0, 0, 104, 72}},  // even columns grow
        {101, 75, 1, {0, 0, 100, 72}},  // odd ones shrink
        {3, 2, 1, {0, 0, 16, 16}},      // a cell too small takes the smallest size
        {0, 0, 0, {0, 0, 16, 16}},
        {17, 19, 1, {0, 0, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(FitCellToMultipleOf4({0, 0, c.width, c.height}, c.column), c.expected);
    }
    // A screen too small for its grid still gets usable cells.
    for (const LayoutRect& cell : LayoutImplantPanes({0, 0, 30, 20}, {7, 3}).cells) {
        // Seven cells of 16 pixels need 112, more than the 30 available, so the smallest size
        // takes precedence over fitting the screen.
        EXPECT_GE(cell.Width(), kMinCellSide);
        EXPECT_GE(cell.Height(), kMinCellSide);
    }
}

// --- Panes ----------------------------------------------------------------------------------------------------------

TEST(ImplantPanes, TintAndWindowLevel)
{
    // At full weight a strength of 1.0 turns 100 into 150. At 1.4 the factor is 1.7, so 200 would
    // reach 340 and stops at 255, and a weight of 0 falls to the floor of 32.
    EXPECT_EQ(TintValue(200, 255, 1.4), 255);
    EXPECT_EQ(TintValue(100, 0, 1.4), 32);
    EXPECT_EQ(TintValue(100, 255, 1.0), 150);

    const short image[4] = {0, 100, 200, 300};
    BYTE display[16] = {};
    // The picture is four pixels wide and one high, so columns 5 and -1 lie outside it. They must
    // be skipped, as writing them would go past the display buffer.
    const std::vector<OverlayPixel> overlay = {{1, 0, 255}, {0, 0, 0}, {5, 0, 255}, {-1, 0, 0}};
    ASSERT_TRUE(ApplyPaneWindowLevel(image, 4, 1, display, 4, 400, 200, nullptr, &overlay, 1.4));
    // Pixel 1: grey 64 (100 on a 400 window from 0), weight 255: 1.7 x 64 = 108 in blue and red, green stays.
    EXPECT_EQ(display[4], 108);
    EXPECT_EQ(display[5], 64);
    EXPECT_EQ(display[6], 108);
    EXPECT_EQ(display[7], 255);
    // Pixel 0: grey 0, weight 0 gives the floor 32.
    EXPECT_EQ(display[0], 32);
    EXPECT_EQ(display[1], 0);
    // Pixel 2 has no overlay entry: its value 200 equals the level and becomes the middle grey,
    // 128.
    EXPECT_EQ(display[8], 128);
    EXPECT_FALSE(ApplyPaneWindowLevel(nullptr, 4, 1, display, 4, 400, 200, nullptr, nullptr, 1.4));
}

TEST(ImplantPanes, AxialSlabProjectsTheMarkersSlices)
{
    const SliceRange r = AxialSlabRange(40, 5, 80);
    // Five slices reach three before the marker and one after it, so 40 gives 37 to 41. At either
    // end of the volume the range is cut to the existing slices.
    EXPECT_EQ(r.first, 37);
    EXPECT_EQ(r.last, 41);
    EXPECT_EQ(AxialSlabRange(0, 5, 80).first, 0);
    EXPECT_EQ(AxialSlabRange(79, 9, 80).last, 79);

    // Each voxel's value is a hash of its place, so the maximum of a column depends on every slice taken.
    const vx::test::TestVolume volume(24, 20, 60, [](int x, int y, int z) {
        return short(((x * 7919 + y * 104729 + z * 1299709) % 2000) - 500);
    });
    AxialSlabInputs in;
    in.slices = volume.pointers.data();
    in.columns = volume.columns;
    in.rows = volume.rows;
    in.sliceCount = volume.slices;
    in.voxelSize = 0.5;
    in.fill = -1000;
    // The result must not depend on how the work is divided, so one thread and three are held to
    // the same expected values.
    for (int threads : {1, 3}) {
        in.threads = threads;
        std::vector<short> slab(std::size_t(volume.columns) * volume.rows);
        ASSERT_TRUE(ComputeAxialSlab(in, AxialSlabRange(40, 5, volume.slices), volume.columns, volume.rows, slab));
        int compared = 0;
        // The outermost rows and columns are left out of the comparison, leaving 18 x 22 = 396
        // pixels.
        for (int y = 1; y < volume.rows - 1; ++y) {
            for (int x = 1; x < volume.columns - 1; ++x) {
                // The smallest value a short can hold, so the first voxel always replaces it or
                // equals it.
                short best = -32768;
                for (int z = 37; z <= 41; ++z)
                    best = std::max(best, volume.At(x, y, z));
                EXPECT_EQ(slab[std::size_t(y) * volume.columns + x], best) << x << "," << y;
                ++compared;
            }
        }
        // Guards against the loops comparing little or nothing, which would let the test pass
        // without checking the slab.
        EXPECT_GT(compared, 300);
    }
    // The output needs 24 x 20 = 480 values. A buffer of any other size, here 10, is expected to
    // be refused.
    std::vector<short> wrong(10);
    EXPECT_FALSE(ComputeAxialSlab(in, r, volume.columns, volume.rows, wrong));
}

TEST(ImplantPanes, FitZoomsTallVolumesAndPlacement)
{
    // Zooms below 0.1 mean "fit", and so does NaN, which would fail an ordinary comparison. 0.1
    // itself is a real zoom.
    EXPECT_TRUE(IsFitZoom(0.05));
    EXPECT_TRUE(IsFitZoom(-1.0));
    EXPECT_TRUE(IsFitZoom(std::nan("")));
    EXPECT_FALSE(IsFitZoom(0.1));
    EXPECT_DOUBLE_EQ(AxialFitZoom(400, 0.3), 1.0);
    // The result agrees with a border of 25 on every side: (850 - 50) / 400 and (450 - 50) / 200
    // are both 2.
    EXPECT_DOUBLE_EQ(PanoFitZoom(850, 450, 400, 200), 2.0);

    // 500 slices of 0.3 are 150 mm high and count as tall, whereas 400 of 0.35 make 140 mm and do
    // not.
    const TallVolume tall = TallVolumeOf(500, 0.3);
    EXPECT_TRUE(tall.tall);
    EXPECT_EQ(tall.topSlices, 66);
    EXPECT_FALSE(TallVolumeOf(400, 0.35).tall);

    // Sizes are brought to multiples of 4, here upwards: 301 to 304 and 101 to 104. Centring, the
    // pan and the border of 25 then give x = 10 + 248 - 25 = 233 and y = -5 + 148 - 25 = 118. With
    // the last flag set, 301 goes down to 300.
    const DrawnImage d = PlaceImage(800, 400, 301, 101, 1.0, 10, -5, 25, false);
    EXPECT_EQ(d.width, 304);
    EXPECT_EQ(d.height, 104);
    EXPECT_EQ(d.x, 10 + (800 - 304) / 2 - 25);
    EXPECT_EQ(d.y, -5 + (400 - 104) / 2 - 25);
    EXPECT_EQ(PlaceImage(800, 400, 301, 101, 1.0, 0, 0, 25, true).width, 300);
    // A pan far outside any screen does not overflow.
    EXPECT_LT(PlaceImage(800, 400, 301, 101, 1.0, INT32_MAX, INT32_MIN, 25, false).x, 1 << 21);

    const auto ticks = SideRulerTicks(120, false);
    ASSERT_EQ(ticks.size(), 12u);
    // Ticks are indexed from 0, so the major one tested here is the sixth. Setting the flag adds
    // one tick for the same length.
    EXPECT_TRUE(ticks[5].major);
    EXPECT_FALSE(ticks[6].major);
    EXPECT_EQ(SideRulerTicks(120, true).size(), 13u);
}

} // namespace
