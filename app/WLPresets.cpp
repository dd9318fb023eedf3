#include "app/WLPresets.h"

#include "platform/WinApp.h"

// Rows in the order the profile keys and the lookups expect: slot, mode, jaw, window, level, name.
const WLPreset g_WLPresets[WL_PRESET_COUNT] = {
    {26, 0, 0, 4500, 1100, u"CC"},  // 0 CCMIPMand
    {26, 0, 1, 4500, 600, u"CC"},  // 1 CCMIPMax
    {26, 0, 2, 4500, 900, u"CC"},  // 2 CCMIPBoth
    {26, 1, 0, 3600, 200, u"CC"},  // 3 CCRadioMand
    {26, 1, 1, 3600, 200, u"CC"},  // 4 CCRadioMax
    {26, 1, 2, 4800, 600, u"CC"},  // 5 CCRadioBoth
    {27, 0, 0, 4400, 1200, u"AP"},  // 6 APMIPMand
    {27, 0, 1, 4400, 1200, u"AP"},  // 7 APMIPMax
    {27, 0, 2, 4300, 1200, u"AP"},  // 8 APMIPBoth
    {27, 1, 0, 4400, 1100, u"AP"},  // 9 APRadioMand
    {27, 1, 1, 4400, 1100, u"AP"},  // 10 APRadioMax
    {27, 1, 2, 4500, 1100, u"AP"},  // 11 APRadioBoth
    {28, 0, 0, 4300, 1100, u"RL"},  // 12 RLMIPMand
    {28, 0, 1, 4300, 1100, u"RL"},  // 13 RLMIPMax
    {28, 0, 2, 4300, 1100, u"RL"},  // 14 RLMIPBoth
    {28, 1, 0, 4500, 1100, u"RL"},  // 15 RLRadioMand
    {28, 1, 1, 4500, 1100, u"RL"},  // 16 RLRadioMax
    {28, 1, 2, 4500, 1100, u"RL"},  // 17 RLRadioBoth
    {29, 0, 0, 4200, 1200, u"Pano"},  // 18 PanoMIPMand
    {29, 0, 1, 4200, 1200, u"Pano"},  // 19 PanoMIPMax
    {29, 0, 2, 4200, 1200, u"Pano"},  // 20 PanoMIPBoth
    {29, 1, 0, 2200, 500, u"Pano"},  // 21 PanoRadioMand
    {29, 1, 1, 2200, 500, u"Pano"},  // 22 PanoRadioMax
    {29, 1, 2, 2200, 500, u"Pano"},  // 23 PanoRadioBoth
    {30, 0, 0, 3700, 800, u"Ortho"},  // 24 OrthoMIPMand
    {30, 0, 1, 3700, 800, u"Ortho"},  // 25 OrthoMIPMax
    {30, 0, 2, 3700, 800, u"Ortho"},  // 26 OrthoMIPBoth
    {30, 1, 0, 2300, 700, u"Ortho"},  // 27 OrthoRadioMand
    {30, 1, 1, 2300, 700, u"Ortho"},  // 28 OrthoRadioMax
    {30, 1, 2, 2300, 700, u"Ortho"},  // 29 OrthoRadioBoth
    {31, 0, 0, 2500, 400, u"Axial"},  // 30 AxialMIPMand
    {31, 0, 1, 2500, 400, u"Axial"},  // 31 AxialMIPMax
    {31, 0, 2, 2500, 400, u"Axial"},  // 32 AxialMIPBoth
    {31, 1, 0, 2500, 400, u"Axial"},  // 33 AxialRadioMand
    {31, 1, 1, 2500, 400, u"Axial"},  // 34 AxialRadioMax
    {31, 1, 2, 2500, 400, u"Axial"},  // 35 AxialRadioBoth
    {32, 0, 0, 2500, 400, u"Condyl"},  // 36 CondylMIPMand
    {32, 0, 1, 2500, 400, u"Condyl"},  // 37 CondylMIPMax
    {32, 0, 2, 2500, 400, u"Condyl"},  // 38 CondylMIPBoth
    {32, 1, 0, 2500, 400, u"Condyl"},  // 39 CondylRadioMand
    {32, 1, 1, 2500, 400, u"Condyl"},  // 40 CondylRadioMax
    {32, 1, 2, 2500, 400, u"Condyl"},  // 41 CondylRadioBoth
    {1, 0, 0, 2500, 400, u"RCondyl"},  // 42 RCondylMIPMand
    {1, 0, 1, 2500, 400, u"RCondyl"},  // 43 RCondylMIPMax
    {1, 0, 2, 4000, 500, u"RCondyl"},  // 44 RCondylMIPBoth
    {1, 1, 0, 2500, 400, u"RCondyl"},  // 45 RCondylRadioMand
    {1, 1, 1, 2500, 400, u"RCondyl"},  // 46 RCondylRadioMax
    {1, 1, 2, 2900, 500, u"RCondyl"},  // 47 RCondylRadioBoth
    {2, 0, 0, 2500, 400, u"LCondyl"},  // 48 LCondylMIPMand
    {2, 0, 1, 2500, 400, u"LCondyl"},  // 49 LCondylMIPMax
    {2, 0, 2, 4000, 500, u"LCondyl"},  // 50 LCondylMIPBoth
    {2, 1, 0, 2500, 400, u"LCondyl"},  // 51 LCondylRadioMand
    {2, 1, 1, 2500, 400, u"LCondyl"},  // 52 LCondylRadioMax
    {2, 1, 2, 2900, 500, u"LCondyl"},  // 53 LCondylRadioBoth
    {33, 0, 0, 2500, 400, u"CondylPerp"},  // 54 CondylPerpMIPMand
    {33, 0, 1, 2500, 400, u"CondylPerp"},  // 55 CondylPerpMIPMax
    {33, 0, 2, 2300, 420, u"CondylPerp"},  // 56 CondylPerpMIPBoth
    {33, 1, 0, 2500, 400, u"CondylPerp"},  // 57 CondylPerpRadioMand
    {33, 1, 1, 2500, 400, u"CondylPerp"},  // 58 CondylPerpRadioMax
    {33, 1, 2, 2000, 350, u"CondylPerp"},  // 59 CondylPerpRadioBoth
    {46, 0, 0, 2500, 800, u"PreZCF"},  // 60 PreZCFMIPMand
    {46, 0, 1, 2500, 800, u"PreZCF"},  // 61 PreZCFMIPMax
    {46, 0, 2, 2500, 800, u"PreZCF"},  // 62 PreZCFMIPBoth
    {46, 1, 0, 2500, 800, u"PreZCF"},  // 63 PreZCFRadioMand
    {46, 1, 1, 2500, 800, u"PreZCF"},  // 64 PreZCFRadioMax
    {46, 1, 2, 2500, 800, u"PreZCF"},  // 65 PreZCFRadioBoth
    {34, 1, 2, 3600, 200, u"CephRL"},  // 66 CephRLRadioBoth
    {35, 0, 2, 4600, 1000, u"CephRLHalf"},  // 67 CephRLHalfMIPBoth
    {36, 0, 2, 4600, 1000, u"CephLRHalf"},  // 68 CephLRHalfMIPBoth
    {37, 0, 2, 4600, 1000, u"CephAP"},  // 69 CephAPMIPBoth
    {38, 0, 2, 4600, 1000, u"CephMid"},  // 70 CephMidMIPBoth
    {39, 0, 0, 5500, 1200, u"MPRIrreg"},  // 71 MPRIrregMIPMand
    {39, 0, 1, 5500, 1200, u"MPRIrreg"},  // 72 MPRIrregMIPMax
    {39, 0, 2, 5500, 1200, u"MPRIrreg"},  // 73 MPRIrregMIPBoth
    {39, 1, 0, 5500, 1200, u"MPRIrreg"},  // 74 MPRIrregRadioMand
    {39, 1, 1, 5500, 1200, u"MPRIrreg"},  // 75 MPRIrregRadioMax
    {39, 1, 2, 5500, 1300, u"MPRIrreg"},  // 76 MPRIrregRadioBoth
    {40, 0, 2, 5000, 700, u"MPRCC"},  // 77 MPRCCMIPBoth
    {40, 1, 2, 3800, 500, u"MPRCC"},  // 78 MPRCCRadioBoth
    {41, 0, 2, 5000, 700, u"MPRAP"},  // 79 MPRAPMIPBoth
    {41, 1, 2, 3800, 500, u"MPRAP"},  // 80 MPRAPRadioBoth
    {42, 0, 2, 5000, 700, u"MPRRL"},  // 81 MPRRLMIPBoth
    {42, 1, 2, 3800, 500, u"MPRRL"},  // 82 MPRRLRadioBoth
    {43, 2, 2, 2800, 1200, u"RawFrames"},  // 83 RawFramesBoth
    {44, 2, 2, 32000, 1700, u"RecPan"},  // 84 RecPanBoth
    {0, 0, 2, 2600, 1100, u"TMJRL"},  // 85 TMJRLMIPBoth
    {0, 1, 2, 2600, 1100, u"TMJRL"},  // 86 TMJRLRadioBoth
    {3, 0, 2, 7000, 550, u"TMJAx"},  // 87 TMJAxMIPBoth
    {3, 1, 2, 4700, 420, u"TMJAx"},  // 88 TMJAxRadioBoth
};

namespace WLPresets {

namespace {

const QString kWindowSuffix = QStringLiteral("Window");
const QString kLevelSuffix = QStringLiteral("Level");

// The profile integer as the signed value it was written from.
int ProfileInt(CWinApp& app, const QString& entry, int defaultValue)
{
    return static_cast<int>(app.GetProfileInt(WL_SETTINGS_SECTION, entry, defaultValue));
}

// Writes the current value only where the profile would yield something else.
void SaveIfChanged(CWinApp& app, const QString& entry, int defaultValue, std::int16_t current)
{
    if (ProfileInt(app, entry, defaultValue) != current)
        app.WriteProfileInt(WL_SETTINGS_SECTION, entry, current);
}

} // namespace

QString GetWLPresetKey(int row)
{
    if (row < 0 || row >= WL_PRESET_COUNT)
        return QString();
    static const char16_t* const modes[] = {u"MIP", u"Radio", u""};
    static const char16_t* const jaws[] = {u"Mand", u"Max", u"Both"};
    const WLPreset& preset = g_WLPresets[row];
    return QString::fromUtf16(preset.pszName) + QString::fromUtf16(modes[preset.nMode]) +
           QString::fromUtf16(jaws[preset.nJaw]);
}

void LoadWindowLevels(CWinApp& app, ViewWindowLevel windowLevels[VIEW_SLOT_COUNT])
{
    for (int row = 0; row < WL_PRESET_COUNT; ++row) {
        const WLPreset& preset = g_WLPresets[row];
        const QString stem = GetWLPresetKey(row);
        WindowLevelPair& pair = windowLevels[preset.nSlot].Pair(preset.nMode, preset.nJaw);
        pair.sWindow = static_cast<std::int16_t>(ProfileInt(app, stem + kWindowSuffix, preset.sWindow));
        pair.sLevel = static_cast<std::int16_t>(ProfileInt(app, stem + kLevelSuffix, preset.sLevel));
    }
}

void SaveWindowLevels(CWinApp& app, const ViewWindowLevel windowLevels[VIEW_SLOT_COUNT])
{
    for (int row = 0; row < WL_PRESET_COUNT; ++row) {
        const WLPreset& preset = g_WLPresets[row];
        const QString stem = GetWLPresetKey(row);
        const WindowLevelPair& pair = windowLevels[preset.nSlot].Pair(preset.nMode, preset.nJaw);
        SaveIfChanged(app, stem + kWindowSuffix, preset.sWindow, pair.sWindow);
        SaveIfChanged(app, stem + kLevelSuffix, preset.sLevel, pair.sLevel);
    }
}

WindowLevelPair GetDefaultWindowLevel(int slot, int mode, int jaw)
{
    for (const WLPreset& preset : g_WLPresets) {
        if (preset.nSlot == slot && preset.nMode == mode && preset.nJaw == jaw)
            return {preset.sWindow, preset.sLevel};
    }
    return {-9999, -9999};
}

} // namespace WLPresets
