// The version block of our executables: company, product and four-part versions, compiled into every program and
// readable from another executable's file, in place of the platform's version resources.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace vx {

struct VersionBlock {
    bool valid = false;
    QString companyName;
    QString productName;
    QString fileDescription;
    std::array<std::uint16_t, 4> productVersion{};  // major, minor, third, fourth
    std::array<std::uint16_t, 4> fileVersion{};
};

// The running program's own block.
const VersionBlock& OwnVersionBlock();
// The block of another executable (or any file holding one); invalid when the file has none or cannot be read.
VersionBlock ReadVersionBlockOfFile(const QString& path);
// The block held in the bytes of an executable read beforehand.
VersionBlock ReadVersionBlockOfData(const QByteArray& data);
// Parses the text form of a block ("CompanyName=...;ProductName=...;ProductVersion=1.2.3.4;..."), as it is stored
// in executables and in language files.
VersionBlock ParseVersionBlockText(const QString& text);
// The version text "%d,%d,%d,%d".
QString VersionText(const std::array<std::uint16_t, 4>& v);

} // namespace vx
