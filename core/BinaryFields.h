// Field-by-field writing and reading of the program's binary files: little-endian numbers and UTF-8 text fields in
// the three layouts the formats use.
//
//   fixed width N   exactly N bytes: the UTF-8 text, NUL bytes up to N, a longer text cut after byte N (the cut may
//                   fall inside a multi-byte sequence); read back up to the first NUL, at most N bytes.
//   counted         a 32-bit little-endian byte count, then that many bytes (optionally the writer adds a NUL and
//                   counts it); read back up to the first NUL within the counted bytes.
//   line            the UTF-8 bytes followed by a line feed, in a file of such lines.
//
// A writer appends to a byte buffer that the caller then stores (best through a temporary file and a rename). A reader
// walks a byte buffer that holds the whole file: every read checks what is left, so a short file, a negative or
// oversized count or a missing line never reads past the data. The first failed read makes the reader fail for good:
// later reads fail too and leave their outputs untouched, so a format may read all its fields and test Ok() once.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <utility>

// The bytes of a fixed-width UTF-8 field: exactly `width` bytes (nothing for a width of 0 or less).
QByteArray MakeFixedUtf8Field(QStringView text, int width);
// The text of a fixed-width UTF-8 field: the bytes up to the first NUL, at most `width`.
QString ReadFixedUtf8Field(const char* bytes, qsizetype width);

namespace vx {

class BinaryWriter {
public:
    enum class CountedNul { Without, With };

    void WriteByte(std::uint8_t value);
    void WriteInt16(std::int16_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteInt64(std::int64_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    void WriteBytes(QByteArrayView bytes);
    // Narrow bytes already in their final form (a title, an ANSI text) in a fixed width: NUL-padded or cut.
    void WriteFixedBytes(QByteArrayView bytes, int width);

    void WriteFixedText(QStringView text, int width);
    // The count is that of the bytes written (the NUL included when asked for).
    void WriteCountedText(QStringView text, CountedNul nul = CountedNul::Without);
    void WriteLineText(QStringView text);

    const QByteArray& Data() const { return m_data; }
    QByteArray Take() { return std::exchange(m_data, QByteArray()); }
    qsizetype Size() const { return m_data.size(); }

private:
    template <class T>
    void WriteLittleEndian(T value);

    QByteArray m_data;
};

class BinaryReader {
public:
    // The data is not copied: it must outlive the reader.
    explicit BinaryReader(QByteArrayView data) : m_data(data) {}

    bool ReadByte(std::uint8_t& value);
    bool ReadInt16(std::int16_t& value);
    bool ReadUInt16(std::uint16_t& value);
    bool ReadInt32(std::int32_t& value);
    bool ReadUInt32(std::uint32_t& value);
    bool ReadInt64(std::int64_t& value);
    bool ReadFloat(float& value);
    bool ReadDouble(double& value);
    bool ReadBytes(void* out, qsizetype count);
    bool ReadBytes(QByteArray& out, qsizetype count);
    bool Skip(qsizetype count);

    bool ReadFixedText(QString& text, int width);
    // Fails for a negative count, a count above `maxBytes` (the format's own limit) or one beyond the data; the
    // reader has then consumed the count field only.
    bool ReadCountedText(QString& text, std::int32_t maxBytes = std::numeric_limits<std::int32_t>::max());
    // Reads up to and including the next line feed, at most `maxBytes` bytes (a longer line comes in pieces), and drops
    // the line feed; a last line without one is taken as it is. Fails only when no byte is left.
    bool ReadLineText(QString& text, qsizetype maxBytes = std::numeric_limits<qsizetype>::max());

    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_pos >= m_data.size(); }
    qsizetype Position() const { return m_pos; }
    qsizetype Remaining() const { return m_data.size() - m_pos; }
    // Moves to an absolute position within the data; fails (for good) beyond its end.
    bool Seek(qsizetype position);

private:
    bool Take(qsizetype count, const char** bytes);
    template <class T>
    bool ReadLittleEndian(T& value);

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

} // namespace vx
