// The numbering of the program's image views that have a window and level of their own (0-3 and 26-46; 4-25 are not
// view slots). A slot indexes the application's window/level and view-mode tables, the window/level presets and the
// main window's per-view records; its letter stands for it in the main window's image keys and picture file names.
#pragma once

#include "volume/study/ViewWindowLevel.h"

#include <array>

enum ViewSlot : int {
    VS_TMJRL = 0,          // TMJ screen, right-left view
    VS_RCONDYL = 1,        // TMJ screen, right condyle
    VS_LCONDYL = 2,        // TMJ screen, left condyle
    VS_TMJAX = 3,          // TMJ screen, axial view
    VS_CC = 26,            // Preview, cranio-caudal projection
    VS_AP = 27,            // Preview, front projection
    VS_RL = 28,            // Preview, side projection
    VS_PANO = 29,          // panoramic view (Preview and Implant screen)
    VS_ORTHO = 30,         // Implant screen, cross-sections
    VS_AXIAL = 31,         // Implant screen, axial view
    VS_CONDYL = 32,        // has a preset and a default mode, but no view letter
    VS_CONDYLPERP = 33,    // TMJ screen, cross-sections across the condyle
    VS_CEPHRL = 34,        // Ceph screen, side view
    VS_CEPHRLHALF = 35,    // Ceph screen, half-volume side view (right-left)
    VS_CEPHLRHALF = 36,    // Ceph screen, half-volume side view (left-right)
    VS_CEPHAP = 37,        // Ceph screen, front view
    VS_CEPHMID = 38,       // Ceph screen, mid-sagittal slab
    VS_MPRIRREG = 39,      // MPR screen, curved view
    VS_MPRCC = 40,         // MPR screen, cranio-caudal view
    VS_MPRAP = 41,         // MPR screen, front view
    VS_MPRRL = 42,         // MPR screen, side view
    VS_RAWFRAMES = 43,     // 2D window, raw projection frames
    VS_RECPAN = 44,        // 2D window, reconstructed panoramic image
    VS_IMPLANT3D = 45,     // Implant screen, 3D pane
    VS_PREZCF = 46,        // Zavrin panoramic view (Preview)
};

// One view slot: its preset key stem (empty: none), the mode and jaw that the view-mode reset writes (`hasDefault`
// false: the reset leaves the entry alone), and its image-key letter (0: none).
struct ViewSlotInfo {
    int nSlot;
    const char16_t* pszPresetName;
    bool bHasDefault;
    int nDefaultMode;
    int nDefaultJaw;
    char16_t cLetter;
};

inline constexpr std::array<ViewSlotInfo, 25> kViewSlots = {{
    {VS_TMJRL, u"TMJRL", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'a'},
    {VS_RCONDYL, u"RCondyl", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'X'},
    {VS_LCONDYL, u"LCondyl", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'Y'},
    {VS_TMJAX, u"TMJAx", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'b'},
    {VS_CC, u"CC", true, VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, u'C'},
    {VS_AP, u"AP", true, VIEW_MODE_MIP, VIEW_JAW_BOTH, u'F'},
    {VS_RL, u"RL", true, VIEW_MODE_MIP, VIEW_JAW_BOTH, u'R'},
    {VS_PANO, u"Pano", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, u'P'},
    {VS_ORTHO, u"Ortho", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'c'},
    {VS_AXIAL, u"Axial", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, u'A'},
    {VS_CONDYL, u"Condyl", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 0},
    {VS_CONDYLPERP, u"CondylPerp", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'O'},
    {VS_CEPHRL, u"CephRL", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'S'},
    {VS_CEPHRLHALF, u"CephRLHalf", true, VIEW_MODE_MIP, VIEW_JAW_BOTH, u'T'},
    {VS_CEPHLRHALF, u"CephLRHalf", true, VIEW_MODE_MIP, VIEW_JAW_BOTH, u'U'},
    {VS_CEPHAP, u"CephAP", true, VIEW_MODE_MIP, VIEW_JAW_BOTH, u'V'},
    {VS_CEPHMID, u"CephMid", true, VIEW_MODE_MIP, VIEW_JAW_BOTH, u'W'},
    {VS_MPRIRREG, u"MPRIrreg", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_MANDIBLE, u'w'},
    {VS_MPRCC, u"MPRCC", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'x'},
    {VS_MPRAP, u"MPRAP", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'y'},
    {VS_MPRRL, u"MPRRL", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'z'},
    {VS_RAWFRAMES, u"RawFrames", false, 0, 0, 0},
    {VS_RECPAN, u"RecPan", false, 0, 0, 0},
    {VS_IMPLANT3D, u"", false, 0, 0, u'3'},
    {VS_PREZCF, u"PreZCF", true, VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, u'H'},
}};

// The slot's row, or null for a number that is no view slot.
inline constexpr const ViewSlotInfo* FindViewSlot(int slot)
{
    for (const ViewSlotInfo& info : kViewSlots)
        if (info.nSlot == slot)
            return &info;
    return nullptr;
}

// The slot's image-key letter, 0 when it has none.
inline constexpr char16_t ViewSlotLetter(int slot)
{
    const ViewSlotInfo* info = FindViewSlot(slot);
    return info ? info->cLetter : char16_t(0);
}
