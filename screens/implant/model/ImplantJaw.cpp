/*
 * Without Zavrin, keeps the current jaw unless only the other has an arch: mandible true with just
 * maxillaArch set returns false.
 */
#include "screens/implant/model/ImplantJaw.h"

namespace vx::implant {

bool OpensOnMandible(const OpeningJawInputs& in)
{
    if (in.zavrin)
        return in.mandible;
    const bool currentArch = in.mandible ? in.mandibleArch : in.maxillaArch;
    const bool otherArch = in.mandible ? in.maxillaArch : in.mandibleArch;
    return currentArch || !otherArch ? in.mandible : !in.mandible;
}

} // namespace vx::implant
