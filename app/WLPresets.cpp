/*
 * Holds the built-in window/level table and carries its values between the profile and the
 * caller's pairs. A row does three jobs: slot, mode and jaw pick the pair in memory, name, mode
 * and jaw spell the profile key, and window and level are both the fallback on load and the
 * baseline on save. Loading and saving walk the same rows and build their keys with the same
 * function, so a value written by one is found by the other. Loading has to come first, because
 * saving compares whatever the pairs hold and would store unfilled ones as changes.
 */
#include "app/WLPresets.h"

#include "platform/WinApp.h"
#include "volume/study/ViewKinds.h"

// Rows in the order the profile keys and the lookups expect: slot, mode, jaw, window, level, name.
const WLPreset g_WLPresets[WL_PRESET_COUNT] = {
    {VS_CC, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 4500, 1100, u"CC"},  // 0 CCMIPMand
    {VS_CC, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 4500, 600, u"CC"},  // 1 CCMIPMax
    {VS_CC, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4500, 900, u"CC"},  // 2 CCMIPBoth
    {VS_CC, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 3600, 200, u"CC"},  // 3 CCRadioMand
    {VS_CC, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 3600, 200, u"CC"},  // 4 CCRadioMax
    {VS_CC, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 4800, 600, u"CC"},  // 5 CCRadioBoth
    {VS_AP, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 4400, 1200, u"AP"},  // 6 APMIPMand
    {VS_AP, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 4400, 1200, u"AP"},  // 7 APMIPMax
    {VS_AP, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4300, 1200, u"AP"},  // 8 APMIPBoth
    {VS_AP, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 4400, 1100, u"AP"},  // 9 APRadioMand
    {VS_AP, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 4400, 1100, u"AP"},  // 10 APRadioMax
    {VS_AP, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 4500, 1100, u"AP"},  // 11 APRadioBoth
    {VS_RL, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 4300, 1100, u"RL"},  // 12 RLMIPMand
    {VS_RL, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 4300, 1100, u"RL"},  // 13 RLMIPMax
    {VS_RL, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4300, 1100, u"RL"},  // 14 RLMIPBoth
    {VS_RL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 4500, 1100, u"RL"},  // 15 RLRadioMand
    {VS_RL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 4500, 1100, u"RL"},  // 16 RLRadioMax
    {VS_RL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 4500, 1100, u"RL"},  // 17 RLRadioBoth
    {VS_PANO, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 4200, 1200, u"Pano"},  // 18 PanoMIPMand
    {VS_PANO, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 4200, 1200, u"Pano"},  // 19 PanoMIPMax
    {VS_PANO, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4200, 1200, u"Pano"},  // 20 PanoMIPBoth
    {VS_PANO, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 2200, 500, u"Pano"},  // 21 PanoRadioMand
    {VS_PANO, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 2200, 500, u"Pano"},  // 22 PanoRadioMax
    {VS_PANO, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2200, 500, u"Pano"},  // 23 PanoRadioBoth
    {VS_ORTHO, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 3700, 800, u"Ortho"},  // 24 OrthoMIPMand
    {VS_ORTHO, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 3700, 800, u"Ortho"},  // 25 OrthoMIPMax
    {VS_ORTHO, VIEW_MODE_MIP, VIEW_JAW_BOTH, 3700, 800, u"Ortho"},  // 26 OrthoMIPBoth
    {VS_ORTHO, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 2300, 700, u"Ortho"},  // 27 OrthoRadioMand
    {VS_ORTHO, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 2300, 700, u"Ortho"},  // 28 OrthoRadioMax
    {VS_ORTHO, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2300, 700, u"Ortho"},  // 29 OrthoRadioBoth
    {VS_AXIAL, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 2500, 400, u"Axial"},  // 30 AxialMIPMand
    {VS_AXIAL, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 2500, 400, u"Axial"},  // 31 AxialMIPMax
    {VS_AXIAL, VIEW_MODE_MIP, VIEW_JAW_BOTH, 2500, 400, u"Axial"},  // 32 AxialMIPBoth
    {VS_AXIAL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 2500, 400, u"Axial"},  // 33 AxialRadioMand
    {VS_AXIAL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 2500, 400, u"Axial"},  // 34 AxialRadioMax
    {VS_AXIAL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2500, 400, u"Axial"},  // 35 AxialRadioBoth
    {VS_CONDYL, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 2500, 400, u"Condyl"},  // 36 CondylMIPMand
    {VS_CONDYL, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 2500, 400, u"Condyl"},  // 37 CondylMIPMax
    {VS_CONDYL, VIEW_MODE_MIP, VIEW_JAW_BOTH, 2500, 400, u"Condyl"},  // 38 CondylMIPBoth
    {VS_CONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 2500, 400, u"Condyl"},  // 39 CondylRadioMand
    {VS_CONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 2500, 400, u"Condyl"},  // 40 CondylRadioMax
    {VS_CONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2500, 400, u"Condyl"},  // 41 CondylRadioBoth
    {VS_RCONDYL, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 2500, 400, u"RCondyl"},  // 42 RCondylMIPMand
    {VS_RCONDYL, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 2500, 400, u"RCondyl"},  // 43 RCondylMIPMax
    {VS_RCONDYL, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4000, 500, u"RCondyl"},  // 44 RCondylMIPBoth
    {VS_RCONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 2500, 400, u"RCondyl"},  // 45 RCondylRadioMand
    {VS_RCONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 2500, 400, u"RCondyl"},  // 46 RCondylRadioMax
    {VS_RCONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2900, 500, u"RCondyl"},  // 47 RCondylRadioBoth
    {VS_LCONDYL, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 2500, 400, u"LCondyl"},  // 48 LCondylMIPMand
    {VS_LCONDYL, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 2500, 400, u"LCondyl"},  // 49 LCondylMIPMax
    {VS_LCONDYL, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4000, 500, u"LCondyl"},  // 50 LCondylMIPBoth
    {VS_LCONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 2500, 400, u"LCondyl"},  // 51 LCondylRadioMand
    {VS_LCONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 2500, 400, u"LCondyl"},  // 52 LCondylRadioMax
    {VS_LCONDYL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2900, 500, u"LCondyl"},  // 53 LCondylRadioBoth
    {VS_CONDYLPERP, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 2500, 400, u"CondylPerp"},  // 54 CondylPerpMIPMand
    {VS_CONDYLPERP, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 2500, 400, u"CondylPerp"},  // 55 CondylPerpMIPMax
    {VS_CONDYLPERP, VIEW_MODE_MIP, VIEW_JAW_BOTH, 2300, 420, u"CondylPerp"},  // 56 CondylPerpMIPBoth
    {VS_CONDYLPERP, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 2500, 400, u"CondylPerp"},  // 57 CondylPerpRadioMand
    {VS_CONDYLPERP, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 2500, 400, u"CondylPerp"},  // 58 CondylPerpRadioMax
    {VS_CONDYLPERP, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2000, 350, u"CondylPerp"},  // 59 CondylPerpRadioBoth
    {VS_PREZCF, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 2500, 800, u"PreZCF"},  // 60 PreZCFMIPMand
    {VS_PREZCF, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 2500, 800, u"PreZCF"},  // 61 PreZCFMIPMax
    {VS_PREZCF, VIEW_MODE_MIP, VIEW_JAW_BOTH, 2500, 800, u"PreZCF"},  // 62 PreZCFMIPBoth
    {VS_PREZCF, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 2500, 800, u"PreZCF"},  // 63 PreZCFRadioMand
    {VS_PREZCF, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 2500, 800, u"PreZCF"},  // 64 PreZCFRadioMax
    {VS_PREZCF, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2500, 800, u"PreZCF"},  // 65 PreZCFRadioBoth
    {VS_CEPHRL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 3600, 200, u"CephRL"},  // 66 CephRLRadioBoth
    {VS_CEPHRLHALF, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4600, 1000, u"CephRLHalf"},  // 67 CephRLHalfMIPBoth
    {VS_CEPHLRHALF, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4600, 1000, u"CephLRHalf"},  // 68 CephLRHalfMIPBoth
    {VS_CEPHAP, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4600, 1000, u"CephAP"},  // 69 CephAPMIPBoth
    {VS_CEPHMID, VIEW_MODE_MIP, VIEW_JAW_BOTH, 4600, 1000, u"CephMid"},  // 70 CephMidMIPBoth
    {VS_MPRIRREG, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 5500, 1200, u"MPRIrreg"},  // 71 MPRIrregMIPMand
    {VS_MPRIRREG, VIEW_MODE_MIP, VIEW_JAW_MAXILLA, 5500, 1200, u"MPRIrreg"},  // 72 MPRIrregMIPMax
    {VS_MPRIRREG, VIEW_MODE_MIP, VIEW_JAW_BOTH, 5500, 1200, u"MPRIrreg"},  // 73 MPRIrregMIPBoth
    {VS_MPRIRREG, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, 5500, 1200, u"MPRIrreg"},  // 74 MPRIrregRadioMand
    {VS_MPRIRREG, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, 5500, 1200, u"MPRIrreg"},  // 75 MPRIrregRadioMax
    {VS_MPRIRREG, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 5500, 1300, u"MPRIrreg"},  // 76 MPRIrregRadioBoth
    {VS_MPRCC, VIEW_MODE_MIP, VIEW_JAW_BOTH, 5000, 700, u"MPRCC"},  // 77 MPRCCMIPBoth
    {VS_MPRCC, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 3800, 500, u"MPRCC"},  // 78 MPRCCRadioBoth
    {VS_MPRAP, VIEW_MODE_MIP, VIEW_JAW_BOTH, 5000, 700, u"MPRAP"},  // 79 MPRAPMIPBoth
    {VS_MPRAP, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 3800, 500, u"MPRAP"},  // 80 MPRAPRadioBoth
    {VS_MPRRL, VIEW_MODE_MIP, VIEW_JAW_BOTH, 5000, 700, u"MPRRL"},  // 81 MPRRLMIPBoth
    {VS_MPRRL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 3800, 500, u"MPRRL"},  // 82 MPRRLRadioBoth
    {VS_RAWFRAMES, VIEW_MODE_NONE, VIEW_JAW_BOTH, 2800, 1200, u"RawFrames"},  // 83 RawFramesBoth
    {VS_RECPAN, VIEW_MODE_NONE, VIEW_JAW_BOTH, 32000, 1700, u"RecPan"},  // 84 RecPanBoth
    {VS_TMJRL, VIEW_MODE_MIP, VIEW_JAW_BOTH, 2600, 1100, u"TMJRL"},  // 85 TMJRLMIPBoth
    {VS_TMJRL, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 2600, 1100, u"TMJRL"},  // 86 TMJRLRadioBoth
    {VS_TMJAX, VIEW_MODE_MIP, VIEW_JAW_BOTH, 7000, 550, u"TMJAx"},  // 87 TMJAxMIPBoth
    {VS_TMJAX, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 4700, 420, u"TMJAx"},  // 88 TMJAxRadioBoth
};

namespace WLPresets {

namespace {

// Loading and saving share these two endings; with a different text, values already stored under
// the old keys would no longer be found and the defaults would come back.
const QString kWindowSuffix = QStringLiteral("Window");
const QString kLevelSuffix = QStringLiteral("Level");

// The profile integer as the signed value it was written from.
int ProfileInt(CWinApp& app, const QString& entry, int defaultValue)
{
    // Where the profile call returns an unsigned number, as MFC's does, a stored -200 arrives as
    // 4294967096, and the cast makes it -200 again. Without it the sign would depend on the
    // conversions at each use.
    return static_cast<int>(app.GetProfileInt(WL_SETTINGS_SECTION, entry, defaultValue));
}

// Writes the current value only where the profile would yield something else.
void SaveIfChanged(CWinApp& app, const QString& entry, int defaultValue, std::int16_t current)
{
    // The comparison is made in int, before any cut to 16 bits. A profile value of 70000 is loaded
    // as 4464, so the two differ here and 4464 replaces it on saving. A view set back to its
    // default after another value was stored is written too: with 5000 in the profile and 4500
    // current, the key stays and now holds 4500.
    if (ProfileInt(app, entry, defaultValue) != current)
        app.WriteProfileInt(WL_SETTINGS_SECTION, entry, current);
}

} // namespace

// The key is spelled from the row's fields and not from its number, so moving a row keeps its
// stored values, while changing its name, mode or jaw cuts them off. Two rows with the same three
// parts would share one profile value.
QString GetWLPresetKey(int row)
{
    // The loops below stay inside the table, so this check serves other callers; they get an empty
    // key instead of a read past the array.
    if (row < 0 || row >= WL_PRESET_COUNT)
        return QString();
    // Both lists are indexed directly by the row's numbers, so their order has to follow the mode
    // and jaw constants, and a row may hold only 0, 1 or 2 in either field.
    static const char16_t* const modes[] = {u"MIP", u"Radio", u""};
    static const char16_t* const jaws[] = {u"Mand", u"Max", u"Both"};
    const WLPreset& preset = g_WLPresets[row];
    // Row 3 gives "CC" + "Radio" + "Mand" = "CCRadioMand"; row 83 has no mode text and gives
    // "RawFramesBoth".
    return QString::fromUtf16(preset.pszName) + QString::fromUtf16(modes[preset.nMode]) +
           QString::fromUtf16(jaws[preset.nJaw]);
}

void LoadWindowLevels(CWinApp& app, ViewWindowLevel windowLevels[VIEW_SLOT_COUNT])
{
    for (int row = 0; row < WL_PRESET_COUNT; ++row) {
        const WLPreset& preset = g_WLPresets[row];
        const QString stem = GetWLPresetKey(row);
        // A reference into the caller's table, so the assignments below change it in place. If two
        // rows named the same pair, the later one would win here, while GetDefaultWindowLevel
        // would return the earlier; keep each combination of slot, mode and jaw unique.
        WindowLevelPair& pair = windowLevels[preset.nSlot].Pair(preset.nMode, preset.nJaw);
        // Window and level are looked up independently: a profile holding only the window of row 0
        // gives that window with the default level of 1100.
        pair.sWindow = static_cast<std::int16_t>(ProfileInt(app, stem + kWindowSuffix, preset.sWindow));
        pair.sLevel = static_cast<std::int16_t>(ProfileInt(app, stem + kLevelSuffix, preset.sLevel));
    }
}

// Only pairs named by a row are stored. VS_CEPHRL, for instance, has a single row, radiograph with
// both jaws, so a change to another of its pairs lasts no longer than the table in memory.
void SaveWindowLevels(CWinApp& app, const ViewWindowLevel windowLevels[VIEW_SLOT_COUNT])
{
    for (int row = 0; row < WL_PRESET_COUNT; ++row) {
        const WLPreset& preset = g_WLPresets[row];
        const QString stem = GetWLPresetKey(row);
        const WindowLevelPair& pair = windowLevels[preset.nSlot].Pair(preset.nMode, preset.nJaw);
        // The default passed here must be the one used on loading, or a view nobody touched would
        // count as changed. With row 0 at window 4500 and level 1300 and nothing in the profile,
        // only "CCMIPMandLevel" is written.
        SaveIfChanged(app, stem + kWindowSuffix, preset.sWindow, pair.sWindow);
        SaveIfChanged(app, stem + kLevelSuffix, preset.sLevel, pair.sLevel);
    }
}

// Answers from the built-in table alone, so values the user has stored in the profile don't affect
// the result.
WindowLevelPair GetDefaultWindowLevel(int slot, int mode, int jaw)
{
    for (const WLPreset& preset : g_WLPresets) {
        // All three must match; there is no falling back to another jaw or mode. VS_CC as a
        // radiograph of both jaws finds row 5 and gives 4800 and 600, while VS_CEPHRL with the
        // mandible finds nothing.
        if (preset.nSlot == slot && preset.nMode == mode && preset.nJaw == jaw)
            return {preset.sWindow, preset.sLevel};
    }
    // No row uses -9999, so callers can tell this result from a real preset, and they need to
    // check for it before using the pair.
    return {-9999, -9999};
}

} // namespace WLPresets
