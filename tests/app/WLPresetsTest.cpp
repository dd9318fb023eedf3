/*
 * Checks the table of window and level presets and its way through the stored profile.
 * LoadWindowLevels writes the presets into a table indexed by view slot and lets stored values
 * override them; SaveWindowLevels then writes back just the values that have changed. Profile
 * bundles one run's application object and table, and a second Profile plays the next run, because
 * both reach the same stored section.
 */
#include "app/WLPresets.h"
#include "platform/Registry.h"
#include "platform/WinApp.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <vector>

namespace {

// Names of the values in the profile's "WL Settings" section (none when the section does not exist).
QStringList WLSettingsValues(CWinApp& app)
{
    QStringList names;
    HKEY key = nullptr;
    // Opening a key doesn't create it, so looking at the section can't make it appear in a test
    // that expects nothing to be written.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, app.GetProfileKeyPath() + QStringLiteral("\\WL Settings"), 0, KEY_READ,
                     &key) != ERROR_SUCCESS)
        return names;
    QString name;
    for (DWORD i = 0; RegEnumValue(key, i, name, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i)
        names << name;
    RegCloseKey(key);
    return names;
}

// One run of the program: the registry key is set before anything is loaded or saved, and the
// table starts with zeros, so a value other than zero after loading must have come from a preset
// or from the profile.
struct Profile {
    Profile() { app.SetRegistryKey(QStringLiteral("Corvane")); }
    CWinApp app;
    std::vector<ViewWindowLevel> table = std::vector<ViewWindowLevel>(VIEW_SLOT_COUNT, ViewWindowLevel{});
};

} // namespace

TEST(WLPresets, EightyNineRowsWithTheirKeyStems)
{
    EXPECT_EQ(89, static_cast<int>(std::size(g_WLPresets)));
    struct Case {
        int row;
        const char* stem;
        int slot, window, level;
    };
    const Case cases[] = {
        {0, "CCMIPMand", 26, 4500, 1100},       {5, "CCRadioBoth", 26, 4800, 600},
        {44, "RCondylMIPBoth", 1, 4000, 500},   {56, "CondylPerpMIPBoth", 33, 2300, 420},
        {66, "CephRLRadioBoth", 34, 3600, 200}, {76, "MPRIrregRadioBoth", 39, 5500, 1300},
        {83, "RawFramesBoth", 43, 2800, 1200},  {84, "RecPanBoth", 44, 32000, 1700},
        {88, "TMJAxRadioBoth", 3, 4700, 420},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QString::fromLatin1(c.stem), WLPresets::GetWLPresetKey(c.row));
        EXPECT_EQ(c.slot, g_WLPresets[c.row].nSlot) << c.stem;
        EXPECT_EQ(c.window, g_WLPresets[c.row].sWindow) << c.stem;
        EXPECT_EQ(c.level, g_WLPresets[c.row].sLevel) << c.stem;
    }
    // A stem followed by "Window" or "Level" names a stored value, so two rows with the same stem
    // would overwrite each other's settings.
    QSet<QString> stems;
    for (int row = 0; row < WL_PRESET_COUNT; ++row)
        stems.insert(WLPresets::GetWLPresetKey(row));
    EXPECT_EQ(WL_PRESET_COUNT, stems.size());
    // Row numbers just beyond either end give an empty stem instead of reading outside the table.
    EXPECT_TRUE(WLPresets::GetWLPresetKey(89).isEmpty());
    EXPECT_TRUE(WLPresets::GetWLPresetKey(-1).isEmpty());
}

TEST(WLPresets, DefaultPairBySlotModeAndJaw)
{
    struct Case {
        int slot, mode, jaw;
        short window, level;
    };
    // The second line holds combinations without a preset. Slot 44, for example, has a pair for
    // mode 2 but none for mode 0, and there is no fallback to another mode.
    const Case cases[] = {
        {26, 0, 0, 4500, 1100}, {29, 1, 2, 2200, 500},  {44, 2, 2, 32000, 1700}, {0, 1, 2, 2600, 1100},
        {45, 0, 0, -9999, -9999}, {44, 0, 2, -9999, -9999}, {34, 0, 2, -9999, -9999}, {47, 1, 2, -9999, -9999},
    };
    for (const Case& c : cases) {
        const WindowLevelPair pair = WLPresets::GetDefaultWindowLevel(c.slot, c.mode, c.jaw);
        EXPECT_EQ(c.window, pair.sWindow) << c.slot << "/" << c.mode << "/" << c.jaw;
        EXPECT_EQ(c.level, pair.sLevel) << c.slot << "/" << c.mode << "/" << c.jaw;
    }
}

TEST(WLPresets, AnUntouchedRunWritesNothing)
{
    Profile p;
    p.table[45].aPairs[0] = {123, 45};  // a pair no preset names keeps its value
    WLPresets::LoadWindowLevels(p.app, p.table.data());
    for (const WLPreset& preset : g_WLPresets) {
        EXPECT_EQ(preset.sWindow, p.table[preset.nSlot].Pair(preset.nMode, preset.nJaw).sWindow);
        EXPECT_EQ(preset.sLevel, p.table[preset.nSlot].Pair(preset.nMode, preset.nJaw).sLevel);
    }
    // Mode 2 with jaw 0 has no preset in slot 26, so the zero from the table's construction is
    // still there.
    EXPECT_EQ(0, p.table[26].Pair(2, 0).sWindow);
    EXPECT_EQ(123, p.table[45].aPairs[0].sWindow);
    // Values equal to the loaded ones are not stored.
    WLPresets::SaveWindowLevels(p.app, p.table.data());
    EXPECT_EQ(QStringList(), WLSettingsValues(p.app));
}

TEST(WLPresets, OneChangeWritesOnlyThatKey)
{
    Profile p;
    WLPresets::LoadWindowLevels(p.app, p.table.data());
    // The level goes from 1100 to 950 while the window stays at 4500, so one value is written and
    // not the pair.
    p.table[26].Pair(VIEW_MODE_MIP, VIEW_JAW_MANDIBLE).sLevel = 950;
    WLPresets::SaveWindowLevels(p.app, p.table.data());
    EXPECT_EQ(QStringList{QStringLiteral("CCMIPMandLevel")}, WLSettingsValues(p.app));
    EXPECT_EQ(950u, p.app.GetProfileInt(QStringLiteral("WL Settings"), QStringLiteral("CCMIPMandLevel"), 0));

    // The next run loads it, and saving again without a change writes nothing new.
    Profile next;
    WLPresets::LoadWindowLevels(next.app, next.table.data());
    // The new table began with zeros, so 950 can only come from the profile; the window was not
    // stored and falls back to the preset.
    EXPECT_EQ(950, next.table[26].Pair(0, 0).sLevel);
    EXPECT_EQ(4500, next.table[26].Pair(0, 0).sWindow);
    next.table[26].Pair(0, 0).sLevel = 1100;  // back to the default: the stored value differs, so it is written
    // The comparison is with the value that was loaded, not with the preset. Otherwise 1100 would
    // be skipped as a default and the stored 950 would return at the next run.
    WLPresets::SaveWindowLevels(next.app, next.table.data());
    EXPECT_EQ(QStringList{QStringLiteral("CCMIPMandLevel")}, WLSettingsValues(next.app));
    EXPECT_EQ(1100u, next.app.GetProfileInt(QStringLiteral("WL Settings"), QStringLiteral("CCMIPMandLevel"), 0));
}

TEST(WLPresets, ProfileValuesBeyondSixteenBitsAreCut)
{
    Profile p;
    ASSERT_TRUE(p.app.WriteProfileInt(QStringLiteral("WL Settings"), QStringLiteral("TMJAxMIPBothWindow"), 70000));
    ASSERT_TRUE(p.app.WriteProfileInt(QStringLiteral("WL Settings"), QStringLiteral("TMJAxMIPBothLevel"), -300));
    WLPresets::LoadWindowLevels(p.app, p.table.data());
    // 70000 keeps its low sixteen bits and becomes 4464. The stored -300 fits into a short and
    // comes back with its sign.
    EXPECT_EQ(static_cast<short>(70000 - 65536), p.table[3].Pair(0, 2).sWindow);
    EXPECT_EQ(-300, p.table[3].Pair(0, 2).sLevel);
}
