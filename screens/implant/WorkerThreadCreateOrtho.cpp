/*
 * Go settles which volume to read and then has CreateSection gather the worker's fields into one
 * input record, from which ComputeSectionImage fills m_pSection. The section, normals and sizes
 * must therefore be set before either is called.
 */
#include "screens/implant/WorkerThreadCreateOrtho.h"

#include "app/VexaLumoraApp.h"
#include "detection/zcf/ZCFJob.h"
#include "detection/zcf/ZCFPointList.h"

#include <algorithm>

CWorkerThreadCreateOrtho::CWorkerThreadCreateOrtho() = default;

CWorkerThreadCreateOrtho::CWorkerThreadCreateOrtho(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc) {}

void CWorkerThreadCreateOrtho::Go()
{
    // The owner may hand the volume over itself; otherwise it is the loaded study's. What the job throws is reported
    // by the shared thread procedure.
    if (!m_ppSlices) {
        // These five values are taken together, so an owner that sets m_ppSlices itself must also
        // set the column, row and slice counts and the volume minimum.
        m_ppSlices = theApp.m_ppSlices.load();
        m_nColumns = theApp.m_StudyInfo.m_nColumns;
        m_nRows = theApp.m_StudyInfo.m_nRows;
        m_nSlices = theApp.m_nSlices.load();
        m_sVolumeMin = theApp.m_sVolumeMin;
    }
    m_nSliceSize = m_nColumns * m_nRows;
    if (m_pSection && !IsStopRequested())
        CreateSection(m_pSection->m_nIndex);
}

void CWorkerThreadCreateOrtho::CreateSection(int index)
{
    // Go passes the record's own index; a caller naming another index leaves the record untouched.
    if (!m_pSection || m_pSection->m_nIndex != index)
        return;
    vx::implant::SectionImageInputs in;
    in.slices = m_ppSlices;
    in.columns = m_nColumns;
    in.rows = m_nRows;
    in.sliceCount = m_nSlices;
    in.normals = m_pNormals;
    in.width = m_nWidth;
    in.height = m_nHeight;
    in.thickness = m_nThickness;
    in.displayMode = m_nDisplayMode;
    in.rotation = m_pRotation;
    in.rightToLeft = m_bBeforeFront;
    in.volumeMin = m_sVolumeMin;
    in.threads = m_nRowThreads;
    vx::implant::ComputeSectionImage(in, *m_pSection);
}
