// Which jaw a study's screens show. The jaw belongs to the study: a study starts on the lower jaw, as the program
// does, and then takes the jaw its work-up stored, its detection found or its user chose; nothing of the study shown
// before it carries over.
#pragma once

namespace vx::implant {

// The jaw a study starts on before its work-up is read or its arches are detected (true: the lower jaw).
inline constexpr bool kStudyStartsOnMandible = true;

struct OpeningJawInputs {
    bool zavrin = false;        // the Zavrin panoramic is in use: its surface, not the arch tables, is shown
    bool mandible = true;       // the study's current jaw (true: the lower jaw)
    bool mandibleArch = false;  // the lower jaw has an arch (its slice 0 or more)
    bool maxillaArch = false;   // the upper jaw has an arch
};

// The jaw the Implant screen opens on (true: the lower jaw). With the Zavrin panoramic, the study's current jaw.
// Otherwise the current jaw when it has an arch, else the other jaw when that has one (a screen never opens on a jaw
// without a curve beside one with a curve), else the current jaw.
bool OpensOnMandible(const OpeningJawInputs& in);

} // namespace vx::implant
