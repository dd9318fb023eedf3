/*
 * Turns a tissue preset into the lookup tables of a volume renderer. A preset's bands, given in
 * volume values, first become fractions of one common range that spans its active bands. These
 * fractions are then placed on a 256-entry scalar axis as ramps with four points, from which the
 * opacity table and the material weights are drawn. FromPreset must therefore run before the
 * scalar table and the shading setup are built. The gradient table depends on no preset.
 */
#include "screens/vr/model/VRTransferFunction.h"

#include <algorithm>
#include <climits>

namespace {

// Filling a slot also activates it. FromPreset reads slots 0 to 3 only, and bounds must fit 16
// bits because they are narrowed here.
void SetTissue(VRTissuePreset& p, int slot, int low, int high, double transparency, int brightness,
               std::uint32_t colour)
{
    p.low[slot] = static_cast<std::int16_t>(low);
    p.high[slot] = static_cast<std::int16_t>(high);
    p.transparency[slot] = transparency;
    p.brightness[slot] = brightness;
    p.colour[slot] = colour;
    p.active[slot] = 1;
}

} // namespace

VRTissuePreset MakeTMJTissuePreset()
{
    VRTissuePreset preset;
    preset.low[0] = kTMJTissueLow;
    preset.high[0] = kTMJTissueHigh;
    preset.transparency[0] = 50.0;
    preset.brightness[0] = 50;
    preset.colour[0] = kTMJTissueColour;
    preset.active[0] = 1;
    return preset;
}

VRTissuePreset MakeTissuePreset(int preset)
{
    VRTissuePreset p;
    switch (preset) {
    case 0:
        SetTissue(p, 0, 400, 600, 50, 50, 0x48C2F7);
        SetTissue(p, 1, 700, 2000, 50, 50, 0xFFFFFF);
        SetTissue(p, 2, 200, 360, 80, 20, 0x140014);
        break;
    case 1:
        SetTissue(p, 0, 300, 3000, 0, 50, 0x4896DC);
        break;
    case 2:
        SetTissue(p, 0, -720, 0, 0, 37, 0x93E7FF);
        SetTissue(p, 1, 100, 200, 0, 37, 0x93E7FF);
        break;
    case 3:
        SetTissue(p, 0, -1000, -600, 88, 50, 0xFFC8C8);
        break;
    case 4:
        SetTissue(p, 1, kCanalTissueLow, kCanalTissueHigh, 0, 50, 0x48A0F7);
        SetTissue(p, 2, 0, 6000, 70, 50, 0xC0C000);
        break;
    default:
        SetTissue(p, 0, 100, 1700, 0, 50, 0x4896DC);
        break;
    }
    return p;
}

void VRTransferFunction::FromPreset(const VRTissuePreset& preset)
{
    int lo = INT_MAX;
    int hi = INT_MIN;
    for (int i = 0; i < 4; ++i) {
        if (!preset.active[i])
            continue;
        lo = std::min(lo, static_cast<int>(preset.low[i]));
        hi = std::max(hi, static_cast<int>(preset.high[i]));
    }
    if (lo > hi) // no active tissue: an empty range
        lo = hi = 0;
    // One value is added on each side so that scalars 0 and 255, which also collect everything
    // outside the range, can stay transparent. Preset 1 (300..3000) gives 299..3001, and its ramp
    // becomes 0, 1, 254, 255. Without an active tissue the range is -1..1, so the window is 2, not
    // 0.
    m_sLow = static_cast<std::int16_t>(std::max(lo - 1, -32768));
    m_sHigh = static_cast<std::int16_t>(std::min(hi + 1, 32767));
    m_fWindow = static_cast<float>(m_sHigh - m_sLow);
    for (int i = 0; i < 4; ++i) {
        VRTissue& t = m_aTissue[i];
        t.active = preset.active[i];
        t.opacity = static_cast<float>((100.0 - preset.transparency[i]) / 100.0);
        const double k = preset.brightness[i] / 100.0;
        const std::uint32_t c = preset.colour[i];
        t.red = static_cast<float>(k * (c & 0xFF) / 255.0);
        t.green = static_cast<float>(k * ((c >> 8) & 0xFF) / 255.0);
        t.blue = static_cast<float>(k * ((c >> 16) & 0xFF) / 255.0);
        // The clamp keeps bounds of inactive slots, which played no part in choosing the range,
        // within 0..1.
        auto fraction = [&](int v) {
            return m_fWindow > 0.0f ? std::clamp((static_cast<float>(v) - m_sLow) / m_fWindow, 0.0f, 1.0f) : 0.0f;
        };
        t.low = fraction(preset.low[i]);
        t.high = fraction(preset.high[i]);
    }
}

// The window and the band fractions stay as they are, so the tables built from them do not change;
// only the mapping of volume values to scalars moves. Each limit is tested only in the direction
// of travel: a range starting at -1001, as preset 3 gives, refuses every downward shift but can
// still move up.
int VRTransferFunction::Shift(int delta)
{
    if ((delta < 0 && m_sLow + delta <= -1000) || (delta > 0 && m_sHigh + delta >= 30000))
        return 0;
    m_sLow = static_cast<std::int16_t>(m_sLow + delta);
    m_sHigh = static_cast<std::int16_t>(m_sHigh + delta);
    return 1;
}

void VRTransferFunction::Clear()
{
    for (VRTissue& t : m_aTissue)
        t.active = 0;
}

int VRTransferFunction::CountActive() const
{
    int n = 0;
    for (const VRTissue& t : m_aTissue)
        n += t.active ? 1 : 0;
    return n;
}

const VRTissue& VRTransferFunction::GetTissue(int index) const
{
    return m_aTissue[std::clamp(index, 0, 3)];
}

VRBandRamp MakeBandRamp(const VRTissue& tissue)
{
    // Starting at 1 or above leaves room for the zero point at b - 1. In preset 0 the window is
    // 1802, so the band 400..600 truncates to 28 and 56 and the ramp is 27, 28, 56, 57.
    const int b = std::max(static_cast<int>(tissue.low * 255.0f), 1);
    const int c = static_cast<int>(tissue.high * 255.0f);
    const int d = std::max(b + 1, std::min(c, 254));
    // A band reaching the top of the range would put its last points past the table: every point is held inside.
    VRBandRamp r{{b - 1, b, d, d + 1}};
    for (int& x : r.x)
        x = std::clamp(x, 0, kVRScalarEntries - 1);
    return r;
}

void RampTable(float* table, int count, int stride, const int x[4], const float y[4])
{
    for (int s = 0; s < 3; ++s) {
        const int x0 = std::clamp(x[s], 0, count - 1);
        const int x1 = std::clamp(x[s + 1], 0, count - 1);
        // Points merged by clamping would divide by zero below. With 253, 254, 255, 255 the
        // falling segment is skipped and entry 255 keeps the full value.
        if (x1 <= x0) {
            if (s == 0)
                table[static_cast<long>(x0) * stride] = y[0];
            continue;
        }
        for (int i = x0; i <= x1; ++i)
            table[static_cast<long>(i) * stride] =
                y[s] + (y[s + 1] - y[s]) * static_cast<float>(i - x0) / static_cast<float>(x1 - x0);
    }
}

void BuildScalarTable(const VRTransferFunction& tf, float table[kVRScalarEntries])
{
    std::fill(table, table + kVRScalarEntries, 0.0f);
    if (!(tf.m_fWindow > 0.0f))
        return;
    for (const VRTissue& t : tf.m_aTissue) {
        if (!t.active)
            continue;
        // Each tissue needs its own scratch ramp because RampTable overwrites entries, while
        // overlapping bands must add up. In preset 4 opacities 1.0 and 0.3 overlap and are capped
        // at 1.
        float ramp[kVRScalarEntries] = {};
        const VRBandRamp r = MakeBandRamp(t);
        const float y[4] = {0.0f, t.opacity, t.opacity, 0.0f};
        RampTable(ramp, kVRScalarEntries, 1, r.x, y);
        for (int i = 0; i < kVRScalarEntries; ++i)
            table[i] = std::min(table[i] + ramp[i], 1.0f);
    }
}

void BuildGradientTable(float table[kVRGradientEntries])
{
    std::fill(table, table + kVRGradientEntries, 0.0f);
    const int x[4] = {0, 5, 20, kVRGradientEntries - 1};
    const float y[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    RampTable(table, kVRGradientEntries, 1, x, y);
}

VRShadingSetup BuildShadingSetup(const VRTransferFunction& tf)
{
    VRShadingSetup setup;
    const int n = tf.CountActive();
    if (n >= 2)
        setup.weights.assign(static_cast<std::size_t>(n) * kVRScalarEntries, 0.0f);
    for (const VRTissue& t : tf.m_aTissue) {
        if (!t.active)
            continue;
        // Materials are numbered without gaps: preset 4 fills slots 1 and 2, which become
        // materials 0 and 1.
        const int m = static_cast<int>(setup.materials.size());
        if (n >= 2) {
            const VRBandRamp r = MakeBandRamp(t);
            const float y[4] = {0.0f, 1.0f, 1.0f, 0.0f};
            // Offset m with stride n writes one column of the interleaved table, so n must be the
            // final count before the first column is written. Opacity is left out here, as the
            // scalar table already carries it.
            RampTable(setup.weights.data() + m, kVRScalarEntries, n, r.x, y);
        }
        setup.materials.push_back({t.red, t.green, t.blue});
    }
    return setup;
}
