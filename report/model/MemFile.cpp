/*
 * The array and the position are shared by Write, Read and Seek: each call starts where the last
 * one stopped, so a caller must seek back before reading what it has just written.
 */
#include "report/model/MemFile.h"

#include <algorithm>
#include <cstring>

CMemFile::CMemFile(UINT growBytes) : m_growBytes(growBytes == 0 ? 1024 : growBytes) {}

void CMemFile::Write(const void* data, UINT count)
{
    if (count == 0)
        return;
    const qsizetype endPos = m_position + static_cast<qsizetype>(count);
    if (endPos > m_data.size()) {
        // The storage grows in whole steps, as the file's grow size asks.
        const qsizetype steps = (endPos + m_growBytes - 1) / m_growBytes;
        // With a grow size of 1024, a write ending at byte 1500 needs two steps and reserves 2048
        // bytes, while the length becomes 1500.
        if (m_data.capacity() < steps * m_growBytes)
            m_data.reserve(steps * m_growBytes);
        m_data.resize(endPos, '\0');
    }
    std::memcpy(m_data.data() + m_position, data, count);
    m_position = endPos;
}

UINT CMemFile::Read(void* data, UINT count)
{
    // Seek accepts a position past the end; the floor at zero makes such a read return 0.
    const qsizetype left = std::max<qsizetype>(0, m_data.size() - m_position);
    const qsizetype n = std::min<qsizetype>(left, count);
    if (n > 0)
        std::memcpy(data, m_data.constData() + m_position, static_cast<std::size_t>(n));
    m_position += n;
    return static_cast<UINT>(n);
}

std::int64_t CMemFile::Seek(std::int64_t offset, UINT from)
{
    std::int64_t base = 0;
    if (from == current)
        base = m_position;
    else if (from == end)
        base = m_data.size();
    const std::int64_t target = base + offset;
    if (target < 0)
        return -1;
    m_position = static_cast<qsizetype>(target);
    return target;
}
