// A file held in memory: written and read at a position, growing in steps of a given size. The report designer's
// undo snapshots are such files.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

class CMemFile {
public:
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    explicit CMemFile(UINT growBytes = 1024);
    virtual ~CMemFile() = default;
    CMemFile(const CMemFile&) = delete;
    CMemFile& operator=(const CMemFile&) = delete;

    // Writes at the position and moves past what was written; a gap before the position reads as zero bytes.
    void Write(const void* data, UINT count);
    void Write(QByteArrayView bytes) { Write(bytes.data(), static_cast<UINT>(bytes.size())); }
    // Reads at most `count` bytes from the position; returns how many were read.
    UINT Read(void* data, UINT count);
    // The new position; a position before the start is refused (-1, nothing changes).
    std::int64_t Seek(std::int64_t offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    std::uint64_t GetLength() const { return static_cast<std::uint64_t>(m_data.size()); }
    std::uint64_t GetPosition() const { return static_cast<std::uint64_t>(m_position); }
    UINT GetGrowBytes() const { return m_growBytes; }
    // The whole contents.
    const QByteArray& Data() const { return m_data; }

private:
    QByteArray m_data;
    qsizetype m_position = 0;
    UINT m_growBytes;
};
