/*
 * Turns text, numbers and raw bytes into a little-endian byte layout and back, independent of the
 * machine's own byte order. The writer appends each field to one growing buffer. The reader walks
 * a position through its data, and its reads go through one bounds check or make their own. The
 * first read that fails marks the reader as failed, and later reads then fail too, so a caller can
 * read a run of fields and test once at the end. Fields carry no tags, so they must be read in the
 * order and widths in which they were written.
 */
#include "core/BinaryFields.h"

#include "core/TextConvert.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <type_traits>

// The width counts UTF-8 bytes, not characters. Text that fills the whole width is stored without
// a closing NUL.
QByteArray MakeFixedUtf8Field(QStringView text, int width)
{
    if (width <= 0)
        return QByteArray();
    QByteArray bytes = ConvertWideToUtf8(text);
    bytes.resize(width, '\0');
    return bytes;
}

QString ReadFixedUtf8Field(const char* bytes, qsizetype width)
{
    if (!bytes || width <= 0)
        return QString();
    // ConvertUtf8ToWide stops at the first NUL itself.
    return ConvertUtf8ToWide(QByteArrayView(bytes, width));
}

namespace vx {

template <class T>
void BinaryWriter::WriteLittleEndian(T value)
{
    static_assert(std::is_arithmetic_v<T>);
    char bytes[sizeof(T)];
    // Floating-point values are swapped as integers of the same size, so no swapped pattern is
    // ever held as a float. 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
    if constexpr (std::is_floating_point_v<T>) {
        using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        U bits;
        std::memcpy(&bits, &value, sizeof bits);
        qToLittleEndian(bits, bytes);
    } else {
        qToLittleEndian(value, bytes);
    }
    m_data.append(bytes, sizeof bytes);
}

void BinaryWriter::WriteByte(std::uint8_t value) { m_data.append(static_cast<char>(value)); }
void BinaryWriter::WriteInt16(std::int16_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteUInt16(std::uint16_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteInt32(std::int32_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteUInt32(std::uint32_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteInt64(std::int64_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteFloat(float value) { WriteLittleEndian(value); }
void BinaryWriter::WriteDouble(double value) { WriteLittleEndian(value); }
void BinaryWriter::WriteBytes(QByteArrayView bytes) { m_data.append(bytes.data(), bytes.size()); }

void BinaryWriter::WriteFixedBytes(QByteArrayView bytes, int width)
{
    if (width <= 0)
        return;
    // With width 4, "abcdef" is stored as "abcd", and "ab" as 61 62 00 00.
    qsizetype n = std::min<qsizetype>(bytes.size(), width);
    m_data.append(bytes.data(), n);
    m_data.append(width - n, '\0');
}

void BinaryWriter::WriteFixedText(QStringView text, int width)
{
    WriteFixedBytes(ConvertWideToUtf8(text), width);
}

void BinaryWriter::WriteCountedText(QStringView text, CountedNul nul)
{
    QByteArray bytes = ConvertWideToUtf8(text);
    // The NUL is part of the count: "ab" gives 03 00 00 00 61 62 00 with it and 02 00 00 00 61 62
    // without.
    if (nul == CountedNul::With)
        bytes.append('\0');
    WriteInt32(static_cast<std::int32_t>(bytes.size()));
    m_data.append(bytes);
}

void BinaryWriter::WriteLineText(QStringView text)
{
    m_data.append(ConvertWideToUtf8(text));
    m_data.append('\n');
}

bool BinaryReader::Take(qsizetype count, const char** bytes)
{
    // Comparing with the remaining bytes avoids adding a huge count to the position, which could
    // overflow. On failure the position stays where it was.
    if (!m_ok || count < 0 || count > Remaining()) {
        m_ok = false;
        return false;
    }
    *bytes = m_data.data() + m_pos;
    m_pos += count;
    return true;
}

template <class T>
bool BinaryReader::ReadLittleEndian(T& value)
{
    const char* p = nullptr;
    if (!Take(sizeof(T), &p))
        return false;
    if constexpr (std::is_floating_point_v<T>) {
        using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        U bits = qFromLittleEndian<U>(p);
        std::memcpy(&value, &bits, sizeof value);
    } else {
        value = qFromLittleEndian<T>(p);
    }
    return true;
}

bool BinaryReader::ReadByte(std::uint8_t& value) { return ReadLittleEndian(value); }
bool BinaryReader::ReadInt16(std::int16_t& value) { return ReadLittleEndian(value); }
bool BinaryReader::ReadUInt16(std::uint16_t& value) { return ReadLittleEndian(value); }
bool BinaryReader::ReadInt32(std::int32_t& value) { return ReadLittleEndian(value); }
bool BinaryReader::ReadUInt32(std::uint32_t& value) { return ReadLittleEndian(value); }
bool BinaryReader::ReadInt64(std::int64_t& value) { return ReadLittleEndian(value); }
bool BinaryReader::ReadFloat(float& value) { return ReadLittleEndian(value); }
bool BinaryReader::ReadDouble(double& value) { return ReadLittleEndian(value); }

bool BinaryReader::ReadBytes(void* out, qsizetype count)
{
    const char* p = nullptr;
    if (!Take(count, &p))
        return false;
    // A count of zero succeeds without touching the target.
    if (count > 0)
        std::memcpy(out, p, static_cast<std::size_t>(count));
    return true;
}

bool BinaryReader::ReadBytes(QByteArray& out, qsizetype count)
{
    const char* p = nullptr;
    if (!Take(count, &p))
        return false;
    out = QByteArray(p, count);
    return true;
}

bool BinaryReader::Skip(qsizetype count)
{
    const char* p = nullptr;
    return Take(count, &p);
}

bool BinaryReader::ReadFixedText(QString& text, int width)
{
    const char* p = nullptr;
    if (!Take(width, &p))
        return false;
    text = ReadFixedUtf8Field(p, width);
    return true;
}

bool BinaryReader::ReadCountedText(QString& text, std::int32_t maxBytes)
{
    std::int32_t count = 0;
    if (!ReadInt32(count))
        return false;
    const char* p = nullptr;
    // A count above the limit never reaches Take, so the failure is recorded here; Take itself
    // refuses a negative count. The four count bytes stay consumed either way.
    if (count > maxBytes || !Take(count, &p)) {
        m_ok = false;
        return false;
    }
    text = ConvertUtf8ToWide(QByteArrayView(p, count));
    return true;
}

bool BinaryReader::ReadLineText(QString& text, qsizetype maxBytes)
{
    if (!m_ok || AtEnd() || maxBytes <= 0) {
        m_ok = false;
        return false;
    }
    qsizetype limit = std::min(maxBytes, Remaining());
    QByteArrayView rest = m_data.sliced(m_pos, limit);
    qsizetype lf = rest.indexOf('\n');
    // The line feed is consumed but not returned: "ab\ncd" gives "ab" and moves on by 3. Without
    // one inside the limit, the whole limit is taken as text, and the next call continues from
    // there.
    qsizetype taken = lf < 0 ? limit : lf + 1;
    text = ConvertUtf8ToWide(rest.first(lf < 0 ? limit : lf));
    m_pos += taken;
    return true;
}

bool BinaryReader::Seek(qsizetype position)
{
    // The end itself is a valid position. Seeking does not revive a reader that has failed.
    if (!m_ok || position < 0 || position > m_data.size()) {
        m_ok = false;
        return false;
    }
    m_pos = position;
    return true;
}

} // namespace vx
