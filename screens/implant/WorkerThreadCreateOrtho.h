// The cross-section worker: computes one section image of the Implant screen's set, as a thread that its cell waits
// for, or as a plain object. Its inputs are set by the cell before the thread is resumed; the volume's sizes are
// taken from the application by Go (a plain object's caller sets them itself).
#pragma once

#include "screens/implant/model/CrossSections.h"
#include "volume/WorkerThread.h"

#include <vector>

class CVolumeRotation;
class CvPanOrthos;

class CWorkerThreadCreateOrtho : public CWorkerThread {
public:
    CWorkerThreadCreateOrtho();
    explicit CWorkerThreadCreateOrtho(AFX_THREADPROC pfnThreadProc);

    // Sizes of the loaded volume (Go takes them from the application) and the volume itself.
    int m_nSliceSize = 0;     // columns x rows
    int m_nSlices = 0;
    int m_nColumns = 0;
    int m_nRows = 0;
    short* const* m_ppSlices = nullptr;
    short m_sVolumeMin = 0;
    // The arch normal table the section is cut across (record 0 holds the count).
    const std::vector<vx::pano::ArchNormal>* m_pNormals = nullptr;
    int m_nCurveLength = 0;
    int m_nThickness = 1;
    int m_nWidth = vx::implant::kSectionWidth;
    int m_nHeight = 0;
    struCrossSection* m_pSection = nullptr;
    int m_nDisplayMode = 0;
    int m_nJaw = 0;
    int m_nViewSlot = 30;
    // The section lies before the arch front: its columns are written right to left.
    bool m_bBeforeFront = false;
    CVolumeRotation* m_pRotation = nullptr;
    CvPanOrthos* m_pOwner = nullptr;
    // Threads sharing the rows of the image (the worker's own thread among them).
    int m_nRowThreads = 1;

    void Go() override;
    // Computes the record's image (see vx::implant::ComputeSectionImage); the record's index names it.
    void CreateSection(int index);
};
