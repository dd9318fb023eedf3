// The application object: construction, the volume's allocation and release with their states, the view-mode reset,
// message boxes from the string table, the version helpers and the fatal-exit request.
#include "app/VexaLumoraApp.h"
#include "core/BinaryFields.h"
#include "platform/Process.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "volume/AppInputs.h"
#include "volume/LumoraArrayHandler.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The tests change the one global theApp, so its state is reset before a test, against what ran
// earlier, and again after it, for what runs next.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override { vx::test::ResetApplicationState(); }
    void TearDown() override { vx::test::ResetApplicationState(); }
};

TEST_F(AppTest, FreshObjectHoldsTheDesignDefaults)
{
    // Built apart from theApp, so the values checked come from the constructor and not from the
    // fixture's reset.
    auto app = std::make_unique<CVexaLumoraApp>();
    EXPECT_EQ(app->GetVolumeState(), VOLUME_STATE_EMPTY);
    EXPECT_EQ(app->m_ppSlices.load(), nullptr);
    EXPECT_EQ(app->m_nSlices.load(), 0);
    EXPECT_EQ(app->m_nLoadPreviewInterval, 5);
    EXPECT_EQ(app->m_wHotKeyMain, u'C');
    EXPECT_EQ(app->m_wHotKeyAlt, u'S');
    EXPECT_EQ(app->m_anCephPick, (std::array<std::int32_t, 3>{-1, -1, -1}));
    EXPECT_EQ(app->m_aColours[0], 0u);
    EXPECT_NE(app->m_pSliceOrder, nullptr);
    ASSERT_NE(app->m_pArrayHandler, nullptr);
    EXPECT_TRUE(app->m_szVersionText.isEmpty());
    // -1 stands for no request. It can't be mistaken for a real one, because a requested code is
    // kept as eight bits: a request of -1 reads back as 255.
    EXPECT_EQ(app->GetFatalExitRequest(), -1);
    // Every numeric field of the volume header of a fresh object is zero.
    const QByteArray header = app->m_StudyInfo.ToFixedLayout();
    ASSERT_EQ(header.size(), StudyInfoLayout::kSize);
    // Counting the zero bytes and comparing with the size covers the whole fixed layout, so the
    // text fields must be blank too.
    EXPECT_EQ(header.count('\0'), header.size());

    // The named-buffer registry fills with the study's minimum.
    app->m_StudyInfo.m_sMinValue = -777;
    // The minimum was set after the handler had been built, so a fill of -777 shows that the value
    // is taken when the buffer is made, not when the object is constructed.
    short* buffer = app->m_pArrayHandler->GetArray(nullptr, 2, 2, 2, 2, QStringLiteral("fill"));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[3], -777);
}

TEST_F(AppTest, AllocationAndReleaseFollowTheVolumeStates)
{
    // A volume of 3 slices of 4 x 2 samples: state 3, one buffer per slice.
    ASSERT_TRUE(theApp.AllocVolumeSlices(3, 4, 2));
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_ALLOCATED);
    ASSERT_EQ(theApp.m_nSlices.load(), 3);
    // A plain copy of the atomic pointer. The next AllocVolumeSlices replaces the volume, so the
    // copy must not be used beyond that call.
    short** first = theApp.m_ppSlices;
    for (int z = 0; z < 3; ++z) {
        ASSERT_NE(first[z], nullptr);
        for (int i = 0; i < 8; ++i)
            first[z][i] = static_cast<short>(z * 8 + i);   // every sample of every slice is writable
    }

    // Allocating again replaces the volume.
    ASSERT_TRUE(theApp.AllocVolumeSlices(5, 3, 3));
    EXPECT_EQ(theApp.m_nSlices.load(), 5);
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_ALLOCATED);

    // No slices: an empty volume, allocated.
    ASSERT_TRUE(theApp.AllocVolumeSlices(0, 3, 3));
    // A volume of zero slices still has its pointer array. A null m_ppSlices therefore means that
    // there is no volume, while a count of zero alone does not.
    EXPECT_NE(theApp.m_ppSlices.load(), nullptr);
    EXPECT_EQ(theApp.m_nSlices.load(), 0);
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_ALLOCATED);

    theApp.FreeVolumeSlices();
    EXPECT_EQ(theApp.m_ppSlices.load(), nullptr);
    EXPECT_EQ(theApp.m_nSlices.load(), 0);
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);

    // Freeing without a volume still gives state 1 and no slices.
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    theApp.FreeVolumeSlices();
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);
    EXPECT_EQ(theApp.m_nSlices.load(), 0);
}

// The slices lie one after the other in one 2 MiB-aligned block; a volume of the same size after a release gets the
// same block back (no new pages to fault in), one of another size a new block.
TEST_F(AppTest, SlicesShareOneAlignedBlockReusedForTheSameSize)
{
    ASSERT_TRUE(theApp.AllocVolumeSlices(4, 6, 5));
    short** slices = theApp.m_ppSlices;
    // Kept as an integer because the block is released below and its address is then compared with
    // that of the next volume.
    const auto start = reinterpret_cast<std::uintptr_t>(slices[0]);
    // 2 << 20 is 2097152 bytes, the 2 MiB to which the block is aligned.
    EXPECT_EQ(start % (std::uintptr_t{2} << 20), 0u);
    for (int z = 1; z < 4; ++z)
        EXPECT_EQ(slices[z], slices[0] + 30 * z);
    // A slice has 6 x 5 = 30 samples, so slice 3 begins at sample 90 and its index 29 is sample
    // 119, the last of the block's 120.
    slices[3][29] = 1234;   // the last sample is writable

    theApp.FreeVolumeSlices();
    ASSERT_TRUE(theApp.AllocVolumeSlices(4, 6, 5));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(theApp.m_ppSlices.load()[0]), start);
    ASSERT_TRUE(theApp.AllocVolumeSlices(3, 6, 5));
    // Two slices of 30 samples lie between the first and the third, so the smaller volume is laid
    // out without gaps as well.
    EXPECT_EQ(theApp.m_ppSlices.load()[2] - theApp.m_ppSlices.load()[0], 60);
    theApp.m_ppSlices.load()[2][29] = 1;
    theApp.FreeVolumeSlices();
}

TEST_F(AppTest, AllocationWithoutSamplesAllocatesNothing)
{
    struct Case {
        int slices, width, height;
    };
    // A zero or negative width or height and a negative slice count are refused. Zero slices are
    // not in this list, since they give an empty but allocated volume.
    for (const Case c : {Case{3, 0, 4}, Case{3, 4, 0}, Case{3, -2, 4}, Case{-1, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << c.slices << " x " << c.width << " x " << c.height);
        // Without a volume the state is left as it was.
        theApp.SetVolumeState(VOLUME_STATE_OPENING);
        // There is nothing to free here, so the state stays at opening. In the second half a
        // volume exists, is freed before the sizes are refused, and the state therefore ends as
        // empty.
        EXPECT_FALSE(theApp.AllocVolumeSlices(c.slices, c.width, c.height));
        EXPECT_EQ(theApp.m_ppSlices.load(), nullptr);
        EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_OPENING);
        // An existing volume has been freed first.
        ASSERT_TRUE(theApp.AllocVolumeSlices(2, 2, 2));
        EXPECT_FALSE(theApp.AllocVolumeSlices(c.slices, c.width, c.height));
        EXPECT_EQ(theApp.m_ppSlices.load(), nullptr);
        EXPECT_EQ(theApp.m_nSlices.load(), 0);
        EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);
    }
}

// Allocation failures need an allocator that says no: under AddressSanitizer a helper process runs with allocations
// above 64 MB refused.
VEXA_TEST_HELPER(app_alloc_refused)
{
    // The helper first makes a small volume, so that the refused call has something to release.
    // Its exit code tells which check failed: 10 for the small volume, 11 when the large one was
    // allocated after all, 12 for leftovers and 13 for the state.
    const int slices = std::atoi(argv[1]);
    const int size = std::atoi(argv[2]);
    const bool hadVolume = theApp.AllocVolumeSlices(2, 4, 4);
    const bool allocated = theApp.AllocVolumeSlices(slices, size, size);
    if (!hadVolume)
        return 10;
    if (allocated)
        return 11;
    if (theApp.m_ppSlices.load() != nullptr || theApp.m_nSlices.load() != 0)
        return 12;
    return theApp.GetVolumeState() == VOLUME_STATE_EMPTY ? 0 : 13;
}

TEST_F(AppTest, RefusedAllocationLeavesNoPartOfTheVolume)
{
#if defined(__SANITIZE_ADDRESS__) || defined(VEXA_TESTS_UNDER_ASAN)
    // AddressSanitizer reads ASAN_OPTIONS when a process starts, so the change reaches the helpers
    // and not this process. The earlier options are kept in front and put back afterwards.
    const QByteArray previous = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", previous + QByteArray(":allocator_may_return_null=1:max_allocation_size_mb=64"));
    // A block of the slices larger than any address space (30000 slices of 8 GiB), and a pointer array of 80 MB.
    EXPECT_EQ(vx::test::RunHelper(QStringLiteral("app_alloc_refused"), {QStringLiteral("30000"), QStringLiteral("65535")}),
              0);
    // With 8-byte pointers the array takes 10000000 x 8 = 80 MB, and the samples take 10000000 x 2
    // x 2 x 2 bytes, 80 MB as well; both exceed the 64 MB limit.
    EXPECT_EQ(vx::test::RunHelper(QStringLiteral("app_alloc_refused"), {QStringLiteral("10000000"), QStringLiteral("2")}),
              0);
    qputenv("ASAN_OPTIONS", previous);
#else
    GTEST_SKIP() << "needs AddressSanitizer's allocator limits to refuse an allocation";
#endif
}

TEST_F(AppTest, ViewModeResetWritesTheDefaultsOfTheViewSlots)
{
    // 7 is a value the reset doesn't write to these fields, so a record that still holds it was
    // not touched.
    for (ViewModeRecord& r : theApp.m_aViewMode)
        r = {7, 7, 7};
    theApp.m_dSliceScale = 1.0;
    theApp.ResetViewModes();
    EXPECT_DOUBLE_EQ(theApp.m_dSliceScale, 5.0);
    struct Expected {
        int slot, mode, jaw;
    };
    for (const Expected e : {Expected{0, 1, 2}, Expected{3, 1, 2}, Expected{26, 0, 0}, Expected{27, 0, 2},
                             Expected{29, 1, 0}, Expected{31, 1, 0}, Expected{32, 1, 2}, Expected{35, 0, 2},
                             Expected{39, 1, 0}, Expected{42, 1, 2}, Expected{46, 1, 2}}) {
        SCOPED_TRACE(e.slot);
        EXPECT_EQ(theApp.m_aViewMode[e.slot].nMode, e.mode);
        EXPECT_EQ(theApp.m_aViewMode[e.slot].nJaw, e.jaw);
        // The reset also writes a record's own index into nSlot, so slot 26 ends as mode 0, jaw 0,
        // slot 26.
        EXPECT_EQ(theApp.m_aViewMode[e.slot].nSlot, e.slot);
    }
    // Slots without defaults and numbers that are no view slots are left alone.
    for (int slot : {4, 25, 43, 44, 45, 47, 48})
        EXPECT_EQ(theApp.m_aViewMode[slot].nMode, 7) << slot;
    // A letter of 0 means that the slot has none, as with VS_CONDYL and the number 10.
    EXPECT_EQ(ViewSlotLetter(VS_CC), u'C');
    EXPECT_EQ(ViewSlotLetter(VS_CONDYL), 0);
    EXPECT_EQ(ViewSlotLetter(VS_IMPLANT3D), u'3');
    EXPECT_EQ(ViewSlotLetter(10), 0);
}

TEST_F(AppTest, MeasurementColoursKeepEntryZeroBlack)
{
    theApp.SetMeasurementColours();
    // A COLORREF holds blue, green and red from the high byte to the low one, so 0x0000FF is red
    // and 0xFFFF00 is cyan.
    EXPECT_EQ(theApp.m_aColours, (std::array<COLORREF, 10>{0x000000, 0x0000FF, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                                           0xFFBBFF, 0xB0CAFF, 0x8000FF, 0x4080FF, 0xAFFAAB}));
}

TEST_F(AppTest, MessageBoxesTakeTheirTextsFromTheStringTable)
{
    vx::test::ScriptedUi ui;
    // The answers are given back in the order in which they are queued, one for a box, so they
    // must follow the order of the three calls below.
    ui.Answer(IDOK);
    ui.Answer(IDYES);
    ui.Answer(IDNO);
    EXPECT_EQ(theApp.MessageBoxFromIds(nullptr, 5961, 5777, MB_OK), IDOK);
    // Here the text is shown as passed and the string table supplies the caption alone.
    EXPECT_EQ(theApp.MessageBoxWithCaptionId(nullptr, QStringLiteral("/some/path"), 5956, MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxFromStringIds(nullptr, 999999, 5764, MB_OK), IDNO);
    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Cannot allocate memory for dataset."));
    EXPECT_EQ(shown[0].caption, QStringLiteral("VexaLumora Error"));
    EXPECT_EQ(shown[0].flags, MB_OK);
    EXPECT_EQ(shown[1].text, QStringLiteral("/some/path"));
    EXPECT_EQ(shown[1].caption, QStringLiteral("Cannot write to the file. Is disk full or Write-Protected?"));
    EXPECT_EQ(shown[1].flags, MB_YESNO);
    EXPECT_TRUE(shown[2].text.isEmpty());   // an id without a string
    EXPECT_EQ(shown[2].caption, QStringLiteral("VexaLumora Information"));
}

TEST_F(AppTest, VersionTextsAndFiles)
{
    struct Case {
        const char16_t* text;
        bool ok;
        std::array<int, 4> version;
    };
    // Exactly four parts separated by commas are needed; three parts or an empty text fail. Blanks
    // after the commas make no difference.
    const Case cases[] = {
        {u"2, 0, 1, 7", true, {2, 0, 1, 7}},
        {u"10,20,30,40", true, {10, 20, 30, 40}},
        {u"1, 2, 3", false, {-5, -5, -5, -5}},
        {u"", false, {-5, -5, -5, -5}},
        {u"x, 3y, 4, -2", true, {0, 3, 4, -2}},   // the C library's conversion of each part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // The array starts with -5 so that a failed parse can be seen to leave it as it was.
        int version[4] = {-5, -5, -5, -5};
        EXPECT_EQ(CVexaLumoraApp::ParseVersion(QString::fromUtf16(c.text), version), c.ok);
        EXPECT_EQ((std::array<int, 4>{version[0], version[1], version[2], version[3]}), c.version);
    }

    int version[4] = {-5, -5, -5, -5};
    ASSERT_TRUE(CVexaLumoraApp::GetFileVersion(vx::test::SelfPath(), version));
    EXPECT_EQ((std::array<int, 4>{version[0], version[1], version[2], version[3]}), (std::array<int, 4>{1, 9, 3, 13}));
    const QString plain = vx::test::SandboxRoot() + QStringLiteral("/plain.txt");
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no version here");
    f.close();
    int untouched[4] = {-5, -5, -5, -5};
    EXPECT_FALSE(CVexaLumoraApp::GetFileVersion(plain, untouched));
    EXPECT_EQ(untouched[0], -5);

    EXPECT_TRUE(CVexaLumoraApp::PathExists(plain));
    // The last part of the path may be a pattern, and its case is ignored: "*.TXT" finds
    // plain.txt. A pattern without a match and an empty path both count as not existing.
    EXPECT_TRUE(CVexaLumoraApp::PathExists(vx::test::SandboxRoot() + QStringLiteral("/*.TXT")));
    EXPECT_FALSE(CVexaLumoraApp::PathExists(vx::test::SandboxRoot() + QStringLiteral("/*.dcm")));
    EXPECT_FALSE(CVexaLumoraApp::PathExists(QString()));
}

TEST_F(AppTest, DefaultWindowLevelIsThePreset)
{
    const WindowLevelPair cc = theApp.GetDefaultWindowLevel(VS_CC, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE);
    EXPECT_EQ(cc.sWindow, 4500);
    EXPECT_EQ(cc.sLevel, 1100);
    const WindowLevelPair none = theApp.GetDefaultWindowLevel(VS_IMPLANT3D, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE);
    // -9999 is the answer when no preset belongs to the slot, mode and jaw asked for.
    EXPECT_EQ(none.sWindow, -9999);
}

TEST_F(AppTest, FirstFatalExitRequestWinsAsAnEightBitCode)
{
    EXPECT_FALSE(theApp.IsFatalExitRequested());
    theApp.RequestFatalExit(-100);
    theApp.RequestFatalExit(-1);
    EXPECT_TRUE(theApp.IsFatalExitRequested());
    // -100 kept as eight bits is 256 - 100 = 156. The later -1 is ignored until the request is
    // cleared, after which it is taken as 255.
    EXPECT_EQ(theApp.GetFatalExitRequest(), 156);
    theApp.ClearFatalExitRequest();
    theApp.RequestFatalExit(-1);
    EXPECT_EQ(theApp.GetFatalExitRequest(), 255);
}

TEST_F(AppTest, VolumeReachesTheProcessingCodeOnlyOnceLoaded)
{
    ASSERT_TRUE(theApp.AllocVolumeSlices(4, 6, 5));
    // The header is filled in to match the block of 4 slices of 6 x 5, because the processing code
    // gets its dimensions from there.
    theApp.m_StudyInfo.m_nColumns = 6;
    theApp.m_StudyInfo.m_nRows = 5;
    theApp.m_StudyInfo.m_nNumSlices = 4;
    theApp.m_StudyInfo.m_dSliceThickness = 0.25;
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 2000;
    // The state is still allocated, so the slices are withheld although their memory exists: code
    // that reads the inputs can't see a volume that is still being filled. The window-level table
    // is passed on regardless.
    AppInputs loading = ReadAppInputs();
    EXPECT_EQ(loading.ppSlices, nullptr);
    EXPECT_EQ(loading.nSlices, 0);
    EXPECT_EQ(loading.pWindowLevels, theApp.m_aWindowLevel);

    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    const AppInputs loaded = ReadAppInputs();
    EXPECT_EQ(loaded.ppSlices, theApp.m_ppSlices.load());
    EXPECT_EQ(loaded.nColumns, 6);
    EXPECT_EQ(loaded.nRows, 5);
    EXPECT_EQ(loaded.nSlices, 4);
    // The voxel size comes from the slice thickness in the study header.
    EXPECT_DOUBLE_EQ(loaded.dVoxelSize, 0.25);
    EXPECT_EQ(loaded.sVolumeMin, -1000);
    EXPECT_EQ(loaded.sVolumeMax, 2000);
    // The tables are passed as pointers into theApp and not as copies, so a later change there
    // shows through these inputs.
    EXPECT_EQ(loaded.pViewModes, theApp.m_aViewMode);
}

} // namespace
