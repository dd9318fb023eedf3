#include "tests/support/ui/AppState.h"

#include "app/VexaLumoraApp.h"
#include "volume/LumoraArrayHandler.h"
#include "tests/support/Sandbox.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace vx::test {

void ResetApplicationState()
{
    static std::once_flag registered;
    std::call_once(registered, [] { AddResetHook(&ResetApplicationState); });

    // A start frees the slice table and its exit the array handler, which the object's construction made: later tests
    // get them back as a fresh object has them.
    if (!theApp.m_pSliceOrder)
        theApp.m_pSliceOrder = new SliceOrderEntry[kSliceOrderRows];
    if (!theApp.m_pArrayHandler)
        theApp.m_pArrayHandler = new CLumoraArrayHandler(&theApp.m_StudyInfo.m_sMinValue);
    theApp.FreeVolumeSlices();
    theApp.ClearFatalExitRequest();
    std::destroy_at(&theApp.m_StudyInfo);
    std::construct_at(&theApp.m_StudyInfo);
    theApp.m_RawDataInfo = CRawDataInfo();
    theApp.m_sVolumeMin = theApp.m_sVolumeMax = 0;
    theApp.m_szStudyFolder.clear();
    theApp.m_szWorkupFolder.clear();
    theApp.m_nWorkupNumber = 0;
    theApp.m_bTemporaryStorage = 0;
    theApp.m_bTwoDStudyOpen = 0;   // a 2D study's window left open would make the panoramic worker skip its wait
    theApp.m_abWorkupModified = {};
    theApp.m_anAirwaySeed = {-1, -1, -1};
    theApp.m_nArchFrontX = 0;   // the last study's arch front, which places the Ceph mid slab of the next
    theApp.m_szRawFrameFolder.clear();
    theApp.m_szQCFramesFile.clear();
    theApp.m_nLoadedColumns = theApp.m_nLoadedRows = theApp.m_nLoadedSlices = 0;
    theApp.m_bLimitAxialSlab = 0;
    theApp.m_bCentreBandApplied = theApp.m_bTallVolume = 0;
    theApp.m_nTallVolumeTopSlices = 0;
    std::fill(std::begin(theApp.m_adRotationAngles), std::end(theApp.m_adRotationAngles), 0.0);
    theApp.m_aCDStudyPaths.clear();
    theApp.m_pLoadProgress = CWndRef();
    if (theApp.m_pSliceOrder)
        std::fill(theApp.m_pSliceOrder, theApp.m_pSliceOrder + kSliceOrderRows, SliceOrderEntry());
    std::fill(std::begin(theApp.m_aWindowLevel), std::end(theApp.m_aWindowLevel), ViewWindowLevel{});
    std::fill(std::begin(theApp.m_aViewMode), std::end(theApp.m_aViewMode), ViewModeRecord{});
}

} // namespace vx::test
