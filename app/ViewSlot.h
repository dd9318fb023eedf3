// The program's image views that have a window and level of their own (the slots of volume/study/ViewKinds.h): each
// slot's preset key, default mode and jaw, and the letter that stands for it in the main window's image keys and
// picture file names.
#pragma once

#include "volume/study/ViewKinds.h"
#include "volume/study/ViewWindowLevel.h"

#include <array>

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
