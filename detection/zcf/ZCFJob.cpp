/*
 * Turns the plain values of a job into a fixed-size binary record and back, and keeps that record
 * in a file. ToRecord and FromRecord walk the same layout in the same order, so a change to one
 * must be made in the other. Pointer and handle slots are written as zeros and skipped on reading,
 * so a loaded job keeps the pointers it had. Loading passes through a size check and a
 * plausibility check before the job changes, and a failure leaves it as it was.
 */
#include "detection/zcf/ZCFJob.h"

#include "core/BinaryFields.h"
#include "core/KORLog.h"
#include "platform/RegularFile.h"
#include "platform/ReplaceFile.h"

#include <QFile>

#include <cmath>

namespace {

// Stored width of a pointer or handle slot; its bytes are always 0.
constexpr int kPointerSlot = 4;

// A damaged record: sizes that cannot be, spacings that are no numbers.
bool IsPlausible(const CZCFJob& j)
{
    // The finiteness test rejects infinity, which would pass the comparison with 0. Counts may be
    // 0, while slab thickness and the reserved value need only be finite and may be negative.
    auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    return j.m_nColumns >= 0 && j.m_nRows >= 0 && j.m_nSlices >= 0 && j.m_nRayCount >= 0 && j.m_nPanoWidth >= 0
        && j.m_nPanoHeight >= 0 && positive(j.m_dVoxelSizeX) && positive(j.m_dVoxelSizeY)
        && positive(j.m_dSliceThickness) && positive(j.m_dAngularRange) && std::isfinite(j.m_dSlabThickness)
        && std::isfinite(j.m_dReserved);
}

} // namespace

QByteArray CZCFJob::ToRecord() const
{
    // The numbers are byte offsets. Padding is written out so that each double starts at a
    // multiple of 8: the three slice counts end at 20, and four zero bytes bring the first spacing
    // to 24.
    vx::BinaryWriter w;
    w.WriteInt32(m_nPanoMode);          // 0
    w.WriteInt32(0);                    // 4 slices
    w.WriteInt32(m_nColumns);           // 8
    w.WriteInt32(m_nRows);              // 12
    w.WriteInt32(m_nSlices);            // 16
    w.WriteInt32(0);                    // 20 padding
    w.WriteDouble(m_dVoxelSizeX);       // 24
    w.WriteDouble(m_dVoxelSizeY);       // 32
    w.WriteDouble(m_dSliceThickness);   // 40
    w.WriteInt16(m_sFillValue);         // 48
    w.WriteInt16(0);                    // 50 padding
    w.WriteInt32(0);                    // 52 ray records
    w.WriteInt32(0);                    // 56 bit volume
    w.WriteInt32(m_nCenterX);           // 60
    w.WriteInt32(m_nCenterY);           // 64
    w.WriteInt32(0);                    // 68 padding
    w.WriteDouble(m_dAngularRange);     // 72
    w.WriteInt32(m_nRayCount);          // 80
    w.WriteInt32(0);                    // 84 padding
    w.WriteDouble(m_dReserved);         // 88
    w.WriteInt32(m_nReserved1);         // 96
    w.WriteInt32(m_nReserved2);         // 100
    w.WriteInt32(0);                    // 104 arch records
    w.WriteInt32(0);                    // 108 display matrix
    w.WriteInt32(0);                    // 112 panorama
    w.WriteInt32(0);                    // 116 padding
    w.WriteInt32(m_nPanoWidth);         // 120
    w.WriteInt32(m_nPanoHeight);        // 124
    w.WriteDouble(m_dSlabThickness);    // 128
    w.WriteInt32(0);                    // 136 progress window
    w.WriteInt32(m_nReferenceSlice);    // 140
    w.WriteInt16(m_sFirstLevel);        // 144
    w.WriteInt16(m_sJawBottom);         // 146
    w.WriteInt16(m_sJawTop);            // 148
    w.WriteInt16(0);                    // 150 padding
    w.WriteInt32(0);                    // 152 point lists
    w.WriteInt32(0);                    // 156 rotation
    // The fields add up to 160 bytes. The assertion checks this in debug builds only, while
    // FromRecord refuses a record of another size in all builds.
    Q_ASSERT(w.Size() == kZCFJobRecordSize);
    return w.Take();
}

BOOL CZCFJob::FromRecord(QByteArrayView record)
{
    if (record.size() != kZCFJobRecordSize)
        return FALSE;
    // Reading goes into a copy, which also carries over the members the record does not hold. The
    // job itself is assigned only after all checks have passed.
    CZCFJob j = *this;
    vx::BinaryReader r(record);
    r.ReadInt32(j.m_nPanoMode);
    r.Skip(kPointerSlot);
    r.ReadInt32(j.m_nColumns);
    r.ReadInt32(j.m_nRows);
    r.ReadInt32(j.m_nSlices);
    r.Skip(4);
    r.ReadDouble(j.m_dVoxelSizeX);
    r.ReadDouble(j.m_dVoxelSizeY);
    r.ReadDouble(j.m_dSliceThickness);
    r.ReadInt16(j.m_sFillValue);
    r.Skip(2);
    r.Skip(2 * kPointerSlot);
    r.ReadInt32(j.m_nCenterX);
    r.ReadInt32(j.m_nCenterY);
    r.Skip(4);
    r.ReadDouble(j.m_dAngularRange);
    r.ReadInt32(j.m_nRayCount);
    r.Skip(4);
    r.ReadDouble(j.m_dReserved);
    r.ReadInt32(j.m_nReserved1);
    r.ReadInt32(j.m_nReserved2);
    // Three pointer slots and the padding after them, 16 bytes from offset 104, so the next read
    // is the panorama width at 120.
    r.Skip(3 * kPointerSlot + 4);
    r.ReadInt32(j.m_nPanoWidth);
    r.ReadInt32(j.m_nPanoHeight);
    r.ReadDouble(j.m_dSlabThickness);
    r.Skip(kPointerSlot);
    r.ReadInt32(j.m_nReferenceSlice);
    r.ReadInt16(j.m_sFirstLevel);
    r.ReadInt16(j.m_sJawBottom);
    r.ReadInt16(j.m_sJawTop);
    // Two bytes of padding and the last two slots lead from 150 to the end at 160, which AtEnd
    // then confirms.
    r.Skip(2 + 2 * kPointerSlot);
    if (!r.Ok() || !r.AtEnd() || !IsPlausible(j))
        return FALSE;
    *this = j;
    return TRUE;
}

BOOL CZCFJob::SaveToFile(const QString& path) const
{
    return vx::ReplaceFileContents(path, ToRecord()) ? TRUE : FALSE;
}

BOOL CZCFJob::LoadFromFile(const QString& path)
{
    // One byte more than a record is enough to tell a longer file from a record. Only a regular file is read, never
    // through a link, never waiting on a pipe put in the work-up under the file's name.
    QByteArray data;
    const vx::RegularFileStatus status = vx::ReadRegularFileHead(path, kZCFJobRecordSize + 1, data);
    if (status != vx::RegularFileStatus::Ok) {
        // A missing file is reported only through the return value; other failures also leave a
        // warning in the log.
        if (status != vx::RegularFileStatus::Missing)
            LogWarning(u"CZCFJob::LoadFromFile %s not read: %s", path, vx::RegularFileStatusText(status));
        return FALSE;
    }
    return FromRecord(data);
}
