// The one-bit-per-voxel mask of the automatic arch detection: the region marking sets the bits of the jaw, the
// boundary extraction reads them. One byte buffer per plane, so that no single allocation holds the whole volume.
#pragma once

#include "platform/WinTypes.h"

class CBitVolume {
public:
    CBitVolume() = default;
    ~CBitVolume() { Free(); }
    CBitVolume(const CBitVolume&) = delete;
    CBitVolume& operator=(const CBitVolume&) = delete;

    // TRUE at once (bits kept) when the sizes are the current ones. Otherwise any earlier planes are freed and new,
    // uncleared ones are made. FALSE for a negative size, a plane too large to address, or a failed allocation; the
    // mask is then empty (all members 0).
    BOOL Allocate(int width, int height, int planes);
    void Free();
    // Zero bits everywhere.
    void Clear();

    // Bit x mod 8 (least significant first) of byte y x bytes-per-row + x / 8 of plane p. No argument checks: callers
    // keep 0 <= x < width, 0 <= y < height, 0 <= p < planes.
    bool GetBit(int x, int y, int p) const
    {
        return (m_ppPlanes[p][y * m_nBytesPerRow + (x >> 3)] >> (x & 7)) & 1;
    }
    void SetBit(int x, int y, int p, bool value)
    {
        BYTE& b = m_ppPlanes[p][y * m_nBytesPerRow + (x >> 3)];
        const BYTE mask = static_cast<BYTE>(1u << (x & 7));
        b = value ? static_cast<BYTE>(b | mask) : static_cast<BYTE>(b & ~mask);
    }

    BYTE** m_ppPlanes = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nPlanes = 0;
    int m_nBytesPerRow = 0;
    int m_nBytesPerPlane = 0;
};
