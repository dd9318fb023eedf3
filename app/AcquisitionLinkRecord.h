// The 9832-byte record of the link to the acquisition program, held by the application object and cleared at
// start-up. Three fields have a meaning here; every other byte is carried unchanged:
//   bytes 0-3       the sending window (its window number), passed as the message's wParam
//   bytes 4-7       the acquisition program's main window (its window number)
//   bytes 1060-1063 int32, the type of the last message sent
// Numbers are little-endian.
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct AcquisitionLinkRecord {
    static constexpr std::size_t kSize = 9832;
    static constexpr std::size_t kSenderWindowOffset = 0;
    static constexpr std::size_t kAcquisitionWindowOffset = 4;
    static constexpr std::size_t kMessageTypeOffset = 1060;

    std::array<BYTE, kSize> bytes{};

    void Clear() { bytes.fill(0); }
    DWORD GetSenderWindow() const { return ReadUInt32(kSenderWindowOffset); }
    void SetSenderWindow(DWORD window) { WriteUInt32(kSenderWindowOffset, window); }
    DWORD GetAcquisitionWindow() const { return ReadUInt32(kAcquisitionWindowOffset); }
    void SetAcquisitionWindow(DWORD window) { WriteUInt32(kAcquisitionWindowOffset, window); }
    std::int32_t GetMessageType() const { return static_cast<std::int32_t>(ReadUInt32(kMessageTypeOffset)); }
    void SetMessageType(std::int32_t type) { WriteUInt32(kMessageTypeOffset, static_cast<DWORD>(type)); }

private:
    DWORD ReadUInt32(std::size_t at) const
    {
        return static_cast<DWORD>(bytes[at]) | (static_cast<DWORD>(bytes[at + 1]) << 8) |
               (static_cast<DWORD>(bytes[at + 2]) << 16) | (static_cast<DWORD>(bytes[at + 3]) << 24);
    }
    void WriteUInt32(std::size_t at, DWORD value)
    {
        for (int k = 0; k < 4; ++k)
            bytes[at + static_cast<std::size_t>(k)] = static_cast<BYTE>(value >> (8 * k));
    }
};
static_assert(sizeof(AcquisitionLinkRecord) == AcquisitionLinkRecord::kSize, "the record is exactly 9832 bytes");
static_assert(AcquisitionLinkRecord::kMessageTypeOffset + 4 <= AcquisitionLinkRecord::kSize);
