/*
 * Checks the text file that records where a generated phantom's structures lie. Truths made from
 * phantom specs are written to the sandbox, read back and compared as a whole, while hand-written
 * texts go straight to the parser to pin down the syntax of each record. The format has versions:
 * later ones add records that a file of an earlier version may not contain. Unlike a plain early
 * return, a failed parse also resets the caller's truth to its default state.
 */
#include "tools/studygen/GroundTruth.h"
#include "tools/studygen/Phantom.h"

#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <fstream>

using namespace vx::studygen;

namespace {

std::string SandboxPath(const char* name) { return (vx::test::SandboxRoot() + "/" + name).toStdString(); }

// The smallest complete version 1 file; its lines must come in this order. The tests append
// records to it, and its 10 slices make 9 the last valid slice number.
const char* const kHeader = "vexa-phantom-truth 1\n"
                            "size 32 24 10\n"
                            "spacing 0.5 0.25\n"
                            "seed 99\n"
                            "kind jaw\n"
                            "canal-size 1.3 0.5\n";

} // namespace

TEST(GroundTruth, RoundTripsThroughItsFile)
{
    // The seed is larger than a signed 64-bit integer can hold and has too many digits for a
    // double, so it survives only if it is written and parsed as an unsigned 64-bit number.
    PhantomSpec spec{.columns = 200, .rows = 210, .slices = 150, .voxelSizeMm = 0.8, .sliceSpacingMm = 0.6,
                     .seed = 0xfedcba9876543210ULL};
    const GroundTruth truth = MakeGroundTruth(spec);
    ASSERT_FALSE(truth.arches.empty());
    EXPECT_EQ(truth.Canal(Side::Right).size(), truth.Canal(Side::Left).size());
    EXPECT_EQ(static_cast<int>(truth.airway.size()), spec.slices);

    const std::string path = SandboxPath("phantom-truth.txt");
    std::string error;
    ASSERT_TRUE(WriteGroundTruth(truth, path, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
    // Looks at every entry directly in the sandbox, so it needs a sandbox that holds no other
    // regular file when this test runs.
    for (const auto& entry : std::filesystem::directory_iterator(vx::test::SandboxRoot().toStdString())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().filename(), "phantom-truth.txt") << "no temporary file is left beside it";
        }
    }
    GroundTruth read;
    ASSERT_TRUE(ReadGroundTruth(path, &read, &error)) << error;
    EXPECT_EQ(read, truth);
    EXPECT_EQ(read.seed, spec.seed);
    EXPECT_NE(read.Arch(truth.arches.back().slice, truth.arches.back().jaw), nullptr);
    // Finding 36 but not 18 shows that the lookup returns null for a tooth the phantom does not
    // have.
    EXPECT_NE(read.Tooth(36), nullptr);
    EXPECT_EQ(read.Tooth(18), nullptr);

    // Rewriting replaces the file; a simple shape's truth holds only its header.
    spec.kind = PhantomKind::Box;
    // The same path and the same read object are used again. The object still holds the jaw's
    // arches and teeth, so equality with the box proves that reading clears old records.
    GroundTruth box = MakeGroundTruth(spec);
    ASSERT_TRUE(WriteGroundTruth(box, path, &error)) << error;
    ASSERT_TRUE(ReadGroundTruth(path, &read, &error)) << error;
    EXPECT_EQ(read, box);
    EXPECT_EQ(read.kind, "box");
    EXPECT_FALSE(read.hasCondyles);
}

// Every record of the current version, from the phantoms that produce them, survives the file.
TEST(GroundTruth, NewRecordsRoundTrip)
{
    PhantomSpec head{.columns = 120, .rows = 120, .slices = 70, .voxelSizeMm = 1.2, .sliceSpacingMm = 1.25};
    head.metalFillings = true;
    head.beadsMm = {{10.0, 20.5, 30.0}};
    // Copied after the fillings and the bead were set, so the gap variant has them as well and
    // passes the same jaw checks.
    PhantomSpec gap = head;
    gap.anatomy = JawAnatomy::Mandible;
    gap.variant = MandibleVariant::Gap;
    PhantomSpec block{.columns = 100, .rows = 100, .slices = 60, .voxelSizeMm = 0.8, .sliceSpacingMm = 0.8,
                      .kind = PhantomKind::Canal};
    block.canalLumenDiameterMm = 3.5;
    for (const PhantomSpec& spec : {head, gap, block}) {
        const GroundTruth truth = MakeGroundTruth(spec);
        SCOPED_TRACE(truth.kind + " " + truth.anatomy);
        EXPECT_FALSE(truth.canalLines.empty());
        if (spec.kind == PhantomKind::Jaw) {
            EXPECT_FALSE(truth.archCurve.empty());
            // A truth without a body record has -1 here, so 0 or more means that the range was
            // filled in.
            EXPECT_GE(truth.bodyFirstSlice, 0);
            EXPECT_FALSE(truth.fillings.empty());
            EXPECT_EQ(truth.beads.size(), 1u);
        }
        if (truth.hasCondyles)
            for (int side : {0, 1}) {
                // The long axes are turned 15 degrees, the medial poles backwards; the roof lies above the head.
                EXPECT_NEAR(std::fabs(truth.condyleShapes[side].uy), 0.259, 0.01);
                EXPECT_GT(truth.condyleShapes[side].a, truth.condyleShapes[side].b);
                // Slices count downwards, so the smaller z of the roof is the higher place.
                EXPECT_LT(truth.fossae[side].roofZ, truth.condyles[side].z);
                EXPECT_GT(truth.fossae[side].jointSpaceMm, 0.0);
            }
        const std::string path = SandboxPath("truth-2.txt");
        std::string error;
        ASSERT_TRUE(WriteGroundTruth(truth, path, &error)) << error;
        GroundTruth read;
        ASSERT_TRUE(ReadGroundTruth(path, &read, &error)) << error;
        EXPECT_EQ(read, truth);
    }
}

TEST(GroundTruth, ReadsHandWrittenRecords)
{
    // A comment line may precede the magic line, and its CRLF ending must be accepted next to the
    // plain line ends that follow.
    std::string text = std::string("# a comment\r\n") + kHeader
        + "arch 3 mandible 1.5 2 3 4.25\n"
          "canal right 1 2 3\n"
          "canal right 1.5 2.5 3.5\n"
          "condyle left 10 11 1\n"
          "condyle right 20 11 1\n"
          "airway 9 16 20 3.5 2\n"
          "tooth 46 5 6 7\n";
    GroundTruth t;
    std::string error;
    ASSERT_TRUE(GroundTruthFromText(text, &t, &error)) << error;
    EXPECT_EQ(t.columns, 32);
    EXPECT_EQ(t.sliceSpacingMm, 0.25);
    ASSERT_EQ(t.arches.size(), 1u);
    // The numbers after the jaw are x y pairs, so four of them make two points. Canal points come
    // one per line instead, and repeated lines for a side add up.
    EXPECT_EQ(t.arches[0].points, (std::vector<Point2>{{1.5, 2.0}, {3.0, 4.25}}));
    EXPECT_EQ(t.Canal(Side::Right).size(), 2u);
    EXPECT_TRUE(t.Canal(Side::Left).empty());
    EXPECT_TRUE(t.hasCondyles);
    EXPECT_EQ(t.Condyle(Side::Right), (Point3{20, 11, 1}));
    EXPECT_EQ(t.airway.at(0).radiusX, 3.5);
    EXPECT_EQ(t.Tooth(46)->crown, (Point3{5, 6, 7}));
    EXPECT_TRUE(t.anatomy.empty());
    // Version 1 has no anatomy or body record, so these fields keep their defaults: an empty
    // string and -1.
    EXPECT_EQ(t.bodyFirstSlice, -1);

    // The records that version 2 added.
    std::string two = "vexa-phantom-truth 2\nsize 32 24 10\nspacing 0.5 0.25\nseed 99\nkind canal\ncanal-size 1 0.5\n"
                      "anatomy mandible-short\n"
                      "body 2 8\n"
                      "curve 1.5 2 -0.6 -0.8\n"
                      "canal-line block 1 1 2 3 20 2 5\n"
                      "canal-point block 1 2 3\n"
                      "canal-point block 1.2 2 3\n"
                      "bead 4 5 6\n"
                      "filling 36 7 8 9\n";
    // Parses into the t that still holds the version 1 result, which the new text has to replace.
    ASSERT_TRUE(GroundTruthFromText(two, &t, &error)) << error;
    EXPECT_EQ(t.kind, "canal");
    EXPECT_EQ(t.anatomy, "mandible-short");
    EXPECT_EQ(t.bodyLastSlice, 8);
    ASSERT_EQ(t.archCurve.size(), 1u);
    // The last two numbers of a curve line are the normal, here of unit length: 0.36 + 0.64 = 1.
    EXPECT_EQ(t.archCurve[0].normal, (Point2{-0.6, -0.8}));
    ASSERT_NE(t.Line("block"), nullptr);
    // The six coordinates at the end of a canal-line are its two marked points. The canal-point
    // lines that follow refer to the line by its name and must come after it.
    EXPECT_EQ(t.Line("block")->marked[1], (Point3{20, 2, 5}));
    EXPECT_EQ(t.Line("block")->points.size(), 2u);
    EXPECT_EQ(t.beads, std::vector<Point3>{(Point3{4, 5, 6})});
    EXPECT_EQ(t.fillings.at(0).tooth, 36);
}

TEST(GroundTruth, RefusesMalformedFiles)
{
    const std::string header = kHeader;
    const std::string two = "vexa-phantom-truth 2\nsize 32 24 10\nspacing 0.5 0.25\nseed 99\nkind jaw\n"
                            "canal-size 1.3 0.5\n";
    std::string three = two;
    // Swaps only the version line, so the condyle-shape and fossa cases fail for their values and
    // not for their version.
    three.replace(0, std::string("vexa-phantom-truth 2").size(), "vexa-phantom-truth 3");
    // Each text has one fault. The limits are tight: slice 10 of a volume with slices 0 to 9, a
    // body ending at 10, version 4 where 3 is the newest accepted. Tooth 19 is refused because the
    // second digit of a tooth number ends at 8.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"wrong magic", "vexa-phantom 1\n"},
        {"newer version", "vexa-phantom-truth 4\n"},
        {"header out of order", "vexa-phantom-truth 1\nspacing 0.5 0.5\n"},
        {"header cut short", "vexa-phantom-truth 1\nsize 32 24 10\n"},
        {"zero size", "vexa-phantom-truth 1\nsize 0 24 10\nspacing 0.5 0.5\nseed 1\nkind jaw\ncanal-size 1 1\n"},
        {"negative spacing", "vexa-phantom-truth 1\nsize 3 3 3\nspacing -0.5 0.5\nseed 1\nkind jaw\ncanal-size 1 1\n"},
        {"unknown kind", "vexa-phantom-truth 1\nsize 3 3 3\nspacing 0.5 0.5\nseed 1\nkind skull\ncanal-size 1 1\n"},
        {"slice beyond the volume", header + "arch 10 mandible 1 2\n"},
        {"odd arch coordinates", header + "arch 1 mandible 1 2 3\n"},
        {"unknown jaw", header + "arch 1 lower 1 2\n"},
        {"number with junk", header + "canal left 1 2 3x\n"},
        {"not a number", header + "canal left 1 nan 3\n"},
        {"unknown side", header + "canal middle 1 2 3\n"},
        {"one condyle", header + "condyle left 1 2 3\n"},
        {"two right condyles", header + "condyle right 1 2 3\ncondyle right 1 2 3\ncondyle left 1 2 3\n"},
        {"negative airway radius", header + "airway 1 2 3 -1 2\n"},
        {"no such tooth", header + "tooth 19 1 2 3\n"},
        {"unknown record", header + "implant 1 2 3\n"},
        {"version-2 record in a version-1 file", header + "bead 1 2 3\n"},
        {"canal kind in a version-1 file",
         "vexa-phantom-truth 1\nsize 3 3 3\nspacing 0.5 0.5\nseed 1\nkind canal\ncanal-size 1 1\n"},
        {"canal point before its line", two + "canal-point right 1 2 3\n"},
        {"second canal line of one name", two + "canal-line a 1 1 2 3 4 5 6\ncanal-line a 1 1 2 3 4 5 6\n"},
        {"body beyond the volume", two + "body 3 10\n"},
        {"body upside down", two + "body 5 3\n"},
        {"unknown anatomy", two + "anatomy skull\n"},
        {"short curve line", two + "curve 1 2 3\n"},
        {"condyle shape in a version-2 file", two + "condyle-shape right 1 0 9.5 4.5 5.5\n"},
        {"condyle shape without its height", three + "condyle-shape right 1 0 9.5 4.5\n"},
        {"flat condyle shape", three + "condyle-shape left 1 0 9.5 0 5.5\n"},
        {"negative joint space", three + "fossa left -2.5 30\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroundTruth t;
        // Makes the truth differ from a default one, so the comparison below shows that a failed
        // parse resets it rather than leaving it untouched.
        t.columns = 5;
        std::string error;
        EXPECT_FALSE(GroundTruthFromText(c.text, &t, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(t, GroundTruth());
    }

    GroundTruth t;
    std::string error;
    EXPECT_FALSE(ReadGroundTruth(SandboxPath("missing.txt"), &t, &error));
    EXPECT_FALSE(error.empty());
    // Writing does not create the missing folder; it fails with a message.
    EXPECT_FALSE(WriteGroundTruth(GroundTruth(), SandboxPath("no-such-folder/truth.txt"), &error));
    EXPECT_FALSE(error.empty());
}
