#include "volume/AppInputs.h"

#include "app/VexaLumoraApp.h"

AppInputs ReadAppInputs()
{
    AppInputs in;
    // The volume is handed over only once the loader has published it (state 0, read with acquire order): then the
    // samples, the sizes and the value range are complete.
    if (theApp.GetVolumeState() == VOLUME_STATE_LOADED) {
        in.ppSlices = theApp.m_ppSlices.load(std::memory_order_acquire);
        in.nColumns = theApp.m_StudyInfo.m_nColumns;
        in.nRows = theApp.m_StudyInfo.m_nRows;
        in.nSlices = theApp.m_StudyInfo.m_nNumSlices;
        in.dVoxelSize = theApp.m_StudyInfo.m_dSliceThickness;
    }
    in.sVolumeMin = theApp.m_sVolumeMin;
    in.sVolumeMax = theApp.m_sVolumeMax;
    in.pWindowLevels = theApp.m_aWindowLevel;
    in.pViewModes = theApp.m_aViewMode;
    in.nDisplayBytesPerPixel = theApp.m_nDisplayBytesPerPixel;
    in.bLimitAxialSlab = theApp.m_bLimitAxialSlab != 0;
    in.szWorkupFolder = theApp.m_szWorkupFolder;
    return in;
}
