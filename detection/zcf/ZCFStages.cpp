// The stages of a run after the region marking.
#include "detection/zcf/ZCFCurveFinder.h"

BOOL CZCFCurveFinder::ExtractBoundaries()
{
    // The outline reading of the marked region is not built yet: a run fails after the marking.
    MarkJawRegion();
    return FALSE;
}

BOOL CZCFCurveFinder::FitArch() { return FALSE; }

BOOL CZCFCurveFinder::OutputSurface() { return FALSE; }
