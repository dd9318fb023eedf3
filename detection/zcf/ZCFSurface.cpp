// Surface output: the fitted arch through every output level, as the job's point lists.
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"
#include "detection/zcf/ZCFPointList.h"

#include <cmath>

// Writes one list per level from first level to jaw top, each with the same t - 1 points, so
// column j - 1 means the same arch position in every row.
BOOL CZCFCurveFinder::OutputSurface()
{
    CZCFPointListArray* lists = m_pJob->m_pPointLists;
    const ZCFArchRecord* arch = m_pJob->m_pArchRecords;
    if (!lists || !arch || !m_pJob->m_ppRayRecords)
        return FALSE;
    const double count = arch[0].d[0];
    // Written so that NaN fails too. The upper bound keeps j within the ray records, whose last
    // index is the ray count.
    if (!(count >= 2.0 && count <= m_pJob->m_nRayCount + 1.0))
        return FALSE;
    const int t = static_cast<int>(count);
    // Both ends count: first level 3 and jaw top 10 give 8 lists, with list 0 at level 3.
    const int levels = m_sJawTop - m_sFirstLevel + 1;
    if (m_sFirstLevel < 1 || m_sJawTop > m_nSlices || levels < 1)
        return FALSE;
    if (!lists->Allocate(t - 1, levels))
        return FALSE;

    // Levels at or below the jaw bottom take the crossings of the level just above it, where they are set.
    const int below = m_sJawBottom + 1;
    const ZCFRayRecord* belowRecords = below >= 1 && below <= m_nSlices ? m_pJob->m_ppRayRecords[below] : nullptr;
    for (int k = 0; k < levels; ++k) {
        const int level = m_sFirstLevel + k;
        if (Interrupted())
            return FALSE;
        const ZCFRayRecord* records = level > m_sJawBottom ? m_pJob->m_ppRayRecords[level] : belowRecords;
        CZCFPointList& list = lists->m_pLists[k];
        // Record 0 holds the count, so points start at 1. A ray's own crossing is preferred and
        // the fitted position in d[4], d[5] fills the gaps; the normal comes from the fit in both
        // cases.
        for (int j = 1; j <= t - 1; ++j) {
            const double* a = arch[j].d;
            ZCFPoint p;
            if (records && records[j].HasC()) {
                p.x = records[j].cx;
                p.y = records[j].cy;
            } else {
                p.x = static_cast<float>(a[4]);
                p.y = static_cast<float>(a[5]);
            }
            p.z = static_cast<float>(level);
            p.nx = static_cast<float>(a[6]);
            p.ny = static_cast<float>(a[7]);
            list.Append(p);
        }
    }
    return TRUE;
}
