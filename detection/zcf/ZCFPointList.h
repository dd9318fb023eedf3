// The result surface of the automatic arch detection: one point list per output level, each a run of points on the
// arch with the arch's outward normal.
#pragma once

#include "platform/WinTypes.h"

// x, y in pixels of the slice, z the level, and the unit normal pointing from the inside of the arch to the outside.
// A new point holds x = -1.
struct ZCFPoint {
    float x = -1.0f;
    float y = 0.0f;
    float z = 0.0f;
    float nx = 0.0f;
    float ny = 0.0f;
};
static_assert(sizeof(ZCFPoint) == 20);

class CZCFPointList {
public:
    CZCFPointList() = default;
    ~CZCFPointList() { Clear(); }
    CZCFPointList(const CZCFPointList&) = delete;
    CZCFPointList& operator=(const CZCFPointList&) = delete;

    // TRUE at once (points and count kept) when n is the current capacity; otherwise starts again with n default
    // points and a count of 0. FALSE (and an empty list) for a negative n or a failed allocation.
    BOOL Reserve(int n);
    void Clear();
    // Writes the point at index m_nCount; FALSE when the list is full.
    BOOL Append(const ZCFPoint& point);

    ZCFPoint* m_pPoints = nullptr;
    int m_nCapacity = 0;
    int m_nCount = 0;
};

class CZCFPointListArray {
public:
    CZCFPointListArray() = default;
    ~CZCFPointListArray() { Free(); }
    CZCFPointListArray(const CZCFPointListArray&) = delete;
    CZCFPointListArray& operator=(const CZCFPointListArray&) = delete;

    // Replaces any lists held with listCount empty lists, then reserves pointsPerList points in each, in order.
    // FALSE as soon as an allocation fails (the lists made so far stay).
    BOOL Allocate(int pointsPerList, int listCount);
    void Free();

    CZCFPointList* m_pLists = nullptr;
    int m_nCount = 0;
};
