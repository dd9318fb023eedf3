// What a 3D view shows: up to four tissues, each a band of volume values with an opacity, a brightness and a colour.
// The windows fill a VRTissuePreset; the render jobs keep the compact VRTransferFunction and turn it into the
// renderer's opacity tables (by scalar value and by gradient magnitude), its material weights and its materials.
#pragma once

#include <cstdint>
#include <vector>

// The record the windows fill. Five slots, the first four used; fields of inactive slots need not be set.
struct VRTissuePreset {
    std::int16_t low[5] = {};
    std::int16_t high[5] = {};
    int brightness[5] = {};   // percent; scales the colour
    double unused[5] = {};
    double transparency[5] = {}; // percent; opacity = (100 - transparency) / 100
    std::uint32_t colour[5] = {}; // bytes 0, 1, 2 feed the first, second and third rendering channel
    std::uint8_t active[5] = {};
};

// The tissue presets of the 3D panes: 1 is the default (bone and teeth), 3 the airways, 4 a nerve canal in the
// cross-section volume; any value not listed gives a single band 100..1700.
VRTissuePreset MakeTissuePreset(int preset);
inline constexpr int kDefaultTissuePreset = 1, kCanalTissuePreset = 4;
// The band of the canal tissue of preset 4 (opaque): values the cross-section volume's stamped canal points take.
inline constexpr int kCanalTissueLow = 5000, kCanalTissueHigh = 7000;
// The TMJ 3D view's single tissue: values 300..900, half transparent, half bright, light blue.
inline constexpr int kTMJTissueLow = 300, kTMJTissueHigh = 900;
inline constexpr std::uint32_t kTMJTissueColour = 0x4896DC;
VRTissuePreset MakeTMJTissuePreset();

struct VRTissue {
    int active = 0;
    float opacity = 0.0f;
    float low = 0.0f;  // band bounds as fractions 0..1 of the transfer function's range
    float high = 0.0f;
    float red = 0.0f;  // first, second and third rendering channel, 0..1
    float green = 0.0f;
    float blue = 0.0f;
};

struct VRTransferFunction {
    std::int16_t m_sLow = 0;  // the value range mapped onto the 8-bit scalar
    std::int16_t m_sHigh = 0;
    float m_fWindow = 0.0f;   // m_sHigh - m_sLow
    VRTissue m_aTissue[4];

    void FromPreset(const VRTissuePreset& preset);
    // Moves both bounds by `delta` (the bands move with them); FALSE (unchanged) when the low bound would reach
    // -1000 or the high bound 30000.
    int Shift(int delta);
    void Clear();
    int CountActive() const;
    // The entry; an index above 3 gives entry 3 (below 0, entry 0).
    const VRTissue& GetTissue(int index) const;
};
static_assert(sizeof(VRTransferFunction) == 120);

// The points of a tissue's band on the 256-entry scalar axis: it rises from 0 at b - 1 to full at b, stays full to d
// and falls to 0 at d + 1. All four points lie inside 0..255.
struct VRBandRamp {
    int x[4];
};
VRBandRamp MakeBandRamp(const VRTissue& tissue);

// Linear ramp through four points (x strictly inside 0..count - 1, non-decreasing) into `table`, entry i at
// table[i * stride]; entries outside the first and last points are left alone. A zero-length segment keeps the
// value the previous segment wrote.
void RampTable(float* table, int count, int stride, const int x[4], const float y[4]);

constexpr int kVRScalarEntries = 256;
constexpr int kVRGradientEntries = 222; // gradient magnitudes 0..221
constexpr float kVRMinVoxelOpacity = 0.05f;
constexpr float kVRMaxRayOpacity = 0.95f;

// Opacity by scalar value: every active tissue's band ramp with its opacity, added, each sum at most 1. A transfer
// function with no active tissue, or with no width, gives all zeros.
void BuildScalarTable(const VRTransferFunction& tf, float table[kVRScalarEntries]);
// Opacity by gradient magnitude: nothing up to 5, rising to full at 20.
void BuildGradientTable(float table[kVRGradientEntries]);

// One material per active tissue, numbered by position among the active tissues.
struct VRMaterial {
    float red, green, blue;
};
struct VRShadingSetup {
    std::vector<VRMaterial> materials;
    // With two materials or more: materials.size() columns by 256 scalar values, material m at weights[v * n + m],
    // 1 inside its band and ramping to 0 beside it. Empty with one material.
    std::vector<float> weights;
};
VRShadingSetup BuildShadingSetup(const VRTransferFunction& tf);
