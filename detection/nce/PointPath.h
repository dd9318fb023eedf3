// An ordered list of float points in voxel units (a traced canal path), with a cursor for walking it.
#pragma once

#include "detection/nce/Pt3Df.h"

#include <vector>

class CPointPath {
public:
    CPointPath() = default;

    // Appends a point: 1, or -1 when it cannot be stored.
    int Add(const LibImage::CPt3Df& point);
    // Walks the list: the first point, then each following one; false (point unchanged) when there is none.
    bool GetFirst(LibImage::CPt3Df& point);
    bool GetNext(LibImage::CPt3Df& point);
    // Overwrites the point at an index; false (nothing changed) for an index outside the list.
    bool SetAt(int index, const LibImage::CPt3Df& point);
    void RemoveAll();

    int GetCount() const { return m_nCount; }
    const std::vector<LibImage::CPt3Df>& Points() const { return m_list; }

private:
    int m_nCount = 0;
    std::vector<LibImage::CPt3Df> m_list;
    int m_nCursor = -1; // index of the point last returned, -1 before the first
};
