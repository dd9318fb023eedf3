/*
 * Allocates, zeroes and releases the mask's table of plane buffers. The sizes are stored only once
 * every plane exists, so Free and Clear can loop up to m_nPlanes without meeting a missing buffer.
 */
#include "detection/zcf/BitVolume.h"

#include <climits>
#include <cstring>
#include <new>

BOOL CBitVolume::Allocate(int width, int height, int planes)
{
    if (m_ppPlanes && width == m_nWidth && height == m_nHeight && planes == m_nPlanes)
        return TRUE;
    // A new size replaces the old planes: they would otherwise be lost with their memory.
    Free();
    if (width < 0 || height < 0 || planes < 0)
        return FALSE;
    // Rounded up to whole bytes: a width of 9 gives (9 + 7) / 8 = 2. The 64-bit arithmetic keeps
    // the product from overflowing before it is compared with INT_MAX.
    const long long bytesPerRow = (static_cast<long long>(width) + 7) / 8;
    const long long bytesPerPlane = bytesPerRow * height;
    if (bytesPerPlane > INT_MAX)
        return FALSE;

    BYTE** pp = new (std::nothrow) BYTE*[planes > 0 ? planes : 1];
    if (!pp)
        return FALSE;
    for (int p = 0; p < planes; ++p) {
        pp[p] = new (std::nothrow) BYTE[bytesPerPlane > 0 ? bytesPerPlane : 1];
        if (!pp[p]) {
            // Only planes 0 to p - 1 exist here. The members are still zero from Free, so the mask
            // stays empty.
            for (int q = 0; q < p; ++q)
                delete[] pp[q];
            delete[] pp;
            return FALSE;
        }
    }
    m_ppPlanes = pp;
    m_nWidth = width;
    m_nHeight = height;
    m_nPlanes = planes;
    m_nBytesPerRow = static_cast<int>(bytesPerRow);
    m_nBytesPerPlane = static_cast<int>(bytesPerPlane);
    return TRUE;
}

void CBitVolume::Free()
{
    if (m_ppPlanes) {
        for (int p = 0; p < m_nPlanes; ++p)
            delete[] m_ppPlanes[p];
        delete[] m_ppPlanes;
    }
    m_ppPlanes = nullptr;
    m_nWidth = m_nHeight = m_nPlanes = m_nBytesPerRow = m_nBytesPerPlane = 0;
}

void CBitVolume::Clear()
{
    if (!m_ppPlanes)
        return;
    for (int p = 0; p < m_nPlanes; ++p)
        std::memset(m_ppPlanes[p], 0, static_cast<size_t>(m_nBytesPerPlane));
}
