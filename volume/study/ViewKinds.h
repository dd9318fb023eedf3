// The numbering of the program's image views that have a window and level of their own (0-3 and 26-46; 4-25 are not
// view slots). A slot indexes the application's window/level and view-mode tables, the window/level presets and the
// main window's per-view records; the reslice engine's view kind names the slot of the image it makes.
#pragma once

enum ViewSlot : int {
    VS_TMJRL = 0,          // TMJ screen, right-left view
    VS_RCONDYL = 1,        // TMJ screen, right condyle
    VS_LCONDYL = 2,        // TMJ screen, left condyle
    VS_TMJAX = 3,          // TMJ screen, axial view
    VS_NONE = 24,          // the engine's view kind when none is set (not a slot)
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
