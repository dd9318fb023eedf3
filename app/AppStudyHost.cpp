// The application object as the study logic's host: the engines' inputs read from theApp, its slice table and its
// message boxes.
#include "app/AppStudyHost.h"

#include "app/VexaLumoraApp.h"
#include "volume/study/StudyHost.h"

namespace {

class CAppStudyHost final : public CStudyHost {
public:
    AppInputs ReadAppInputs() override
    {
        AppInputs in;
        // The volume is handed over only once the loader has published it (state 0, read with acquire order): then
        // the samples, the sizes and the value range are complete.
        if (theApp.GetVolumeState() == VOLUME_STATE_LOADED) {
            in.ppSlices = theApp.m_ppSlices.load(std::memory_order_acquire);
            in.nColumns = theApp.m_StudyInfo.m_nColumns;
            in.nRows = theApp.m_StudyInfo.m_nRows;
            in.nSlices = theApp.m_StudyInfo.m_nNumSlices;
            in.dVoxelSize = theApp.m_StudyInfo.m_dSliceThickness;
            in.nVolumeGeneration = theApp.m_nVolumeGeneration.load(std::memory_order_relaxed);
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
    SliceOrderEntry* GetSliceOrderTable() override { return theApp.m_pSliceOrder; }
    int MessageBoxFromIds(QWidget* owner, UINT textId, UINT captionId, UINT style) override
    {
        return theApp.MessageBoxFromIds(owner, textId, captionId, style);
    }
    int MessageBoxWithCaptionId(QWidget* owner, const QString& text, UINT captionId, UINT style) override
    {
        return theApp.MessageBoxWithCaptionId(owner, text, captionId, style);
    }
};

} // namespace

void RegisterAppStudyHost()
{
    static CAppStudyHost host;
    SetStudyHost(&host);
}
