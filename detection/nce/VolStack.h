// A volume as a stack of separately allocated slices: either owning its slices or a view over someone else's.
// Sample (ix, iy, iz) is element ix + iy * m_sx of slice iz. One allocation per slice keeps single allocations small
// for large volumes.
#pragma once

#include "detection/nce/NCEPoint16.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace LibImage {

// Thrown by CVolStack::At for an index outside the stack, in every build: a caller that failed to check its indices
// gets an error, never a read or write outside the slices.
class CVolStackIndexError : public std::out_of_range {
public:
    CVolStackIndexError()
        : std::out_of_range("VolStack: (ix>=0) && (ix<m_sx) && (iy>=0) && (iy<m_sy) && (iz>=0) && (iz<m_sz)")
    {
    }
};

template <typename T>
class CVolStack {
public:
    CVolStack() = default;
    // A view over existing slices; they are never freed by the stack. Null slices or sizes that are not positive
    // give an empty stack.
    CVolStack(T** slices, int sx, int sy, int sz)
    {
        if (slices && ValidSizes(sx, sy, sz)) {
            m_ppData = slices;
            SetExtents(sx, sy, sz);
            m_bExternal = true;
        }
    }
    CVolStack(const CVolStack&) = delete;
    CVolStack& operator=(const CVolStack&) = delete;
    virtual ~CVolStack() { Free(); }

    // sz slices of sx * sy samples, contents undefined. On failure nothing is kept and the stack is empty.
    bool Allocate(int sx, int sy, int sz)
    {
        Free();
        if (!ValidSizes(sx, sy, sz))
            return false;
        const std::size_t plane = static_cast<std::size_t>(sx) * static_cast<std::size_t>(sy);
        T** slices = new (std::nothrow) T*[static_cast<std::size_t>(sz)];
        if (!slices)
            return false;
        for (int z = 0; z < sz; ++z) {
            slices[z] = new (std::nothrow) T[plane];
            if (!slices[z]) {
                for (int k = 0; k < z; ++k)
                    delete[] slices[k];
                delete[] slices;
                return false;
            }
        }
        m_ppData = slices;
        SetExtents(sx, sy, sz);
        m_bExternal = false;
        return true;
    }

    // Frees owned slices (a view only forgets its slices); the stack becomes empty.
    void Free()
    {
        if (m_ppData && !m_bExternal) {
            for (int z = 0; z < m_sz; ++z)
                delete[] m_ppData[z];
            delete[] m_ppData;
        }
        m_ppData = nullptr;
        m_sx = m_sy = m_sz = m_nPlaneSize = 0;
        m_bExternal = false;
    }

    void Zero()
    {
        for (int z = 0; z < m_sz; ++z)
            std::memset(static_cast<void*>(m_ppData[z]), 0, static_cast<std::size_t>(m_nPlaneSize) * sizeof(T));
    }

    void Fill(T value)
    {
        if (value == T(0)) {
            Zero();
            return;
        }
        for (int z = 0; z < m_sz; ++z)
            std::fill_n(m_ppData[z], m_nPlaneSize, value);
    }

    T* At(int ix, int iy, int iz)
    {
        Check(ix, iy, iz);
        return m_ppData[iz] + ix + static_cast<std::ptrdiff_t>(iy) * m_sx;
    }
    const T* At(int ix, int iy, int iz) const
    {
        Check(ix, iy, iz);
        return m_ppData[iz] + ix + static_cast<std::ptrdiff_t>(iy) * m_sx;
    }
    T* At(const NCEPoint16& p) { return At(p.x, p.y, p.z); }
    const T* At(const NCEPoint16& p) const { return At(p.x, p.y, p.z); }

    T** m_ppData = nullptr;
    int m_sx = 0;
    int m_sy = 0;
    int m_sz = 0;
    int m_nPlaneSize = 0;
    bool m_bExternal = false;

private:
    static bool ValidSizes(int sx, int sy, int sz)
    {
        return sx > 0 && sy > 0 && sz > 0 && sx <= std::numeric_limits<int>::max() / sy;
    }
    void SetExtents(int sx, int sy, int sz)
    {
        m_sx = sx;
        m_sy = sy;
        m_sz = sz;
        m_nPlaneSize = sx * sy;
    }
    void Check(int ix, int iy, int iz) const
    {
        if (!((ix >= 0) && (ix < m_sx) && (iy >= 0) && (iy < m_sy) && (iz >= 0) && (iz < m_sz)))
            throw CVolStackIndexError();
    }
};

} // namespace LibImage
