/*
 * Owns the memory of the result surface: Allocate makes the lists and reserves their points, then
 * Append fills each up to its fixed capacity.
 */
#include "detection/zcf/ZCFPointList.h"

#include <new>

BOOL CZCFPointList::Reserve(int n)
{
    // A capacity of 0 needs no buffer, so a null m_pPoints is accepted only then.
    if (n == m_nCapacity && (m_pPoints || n == 0))
        return TRUE;
    Clear();
    if (n < 0)
        return FALSE;
    if (n == 0)
        return TRUE;
    m_pPoints = new (std::nothrow) ZCFPoint[n];
    if (!m_pPoints)
        return FALSE;
    m_nCapacity = n;
    return TRUE;
}

void CZCFPointList::Clear()
{
    delete[] m_pPoints;
    m_pPoints = nullptr;
    m_nCapacity = 0;
    m_nCount = 0;
}

BOOL CZCFPointList::Append(const ZCFPoint& point)
{
    if (m_nCount >= m_nCapacity)
        return FALSE;
    m_pPoints[m_nCount++] = point;
    return TRUE;
}

BOOL CZCFPointListArray::Allocate(int pointsPerList, int listCount)
{
    Free();
    if (listCount < 0)
        return FALSE;
    // One list is made even for a count of 0, so success always leaves a non-null m_pLists.
    m_pLists = new (std::nothrow) CZCFPointList[listCount > 0 ? listCount : 1];
    if (!m_pLists)
        return FALSE;
    m_nCount = listCount;
    for (int i = 0; i < listCount; ++i) {
        if (!m_pLists[i].Reserve(pointsPerList))
            return FALSE;
    }
    return TRUE;
}

void CZCFPointListArray::Free()
{
    delete[] m_pLists;   // each list frees its points
    m_pLists = nullptr;
    m_nCount = 0;
}
