/*
 * Does the QC view's calculations without any window state: resolving the file path, mapping
 * 16-bit samples to display bytes, subtracting frames and formatting the figures. MapFrame asks
 * LookupIndex once per possible sample value and then only looks pixels up, and QCFramesPath
 * accepts a name only if IsSinglePathComponent does.
 */
#include "screens/qc/model/QCFrames.h"

#include "platform/Format.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <new>

namespace vx::qc {

namespace {

constexpr UINT IDS_QC_FIGURES = 5695;

} // namespace

int LookupIndex(std::int16_t sample, std::int16_t window, std::int16_t level)
{
    int v = 0;
    if (window > 0) {
        // With window 2000 and level 250, lo is -750. Sample 250 gives 1000 * 256 / 2000 = 128 and
        // index 128; sample -750 gives v = 0 and index 255; sample 1250 gives 256, held at 255,
        // and index 1.
        const auto lo = static_cast<std::int16_t>(level - window / 2);
        const long long scaled = (static_cast<long long>(sample) - lo) * 256 / window;
        v = static_cast<int>(std::clamp<long long>(scaled, 0, 255));
    }
    return v == 0 ? 255 : 256 - v;
}

bool MapFrame(const std::int16_t* frame, int columns, int rows, std::int16_t window, std::int16_t level,
              const BYTE* lookupTable, int bytesPerPixel, std::vector<BYTE>& out)
{
    if (!frame || columns <= 0 || rows <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    const std::size_t count = std::size_t(columns) * std::size_t(rows);
    std::vector<BYTE> pixels;
    try {
        pixels.resize(count * std::size_t(bytesPerPixel));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // One grey per sample value, made once.
    std::vector<BYTE> grey(65536);
    for (int s = -32768; s <= 32767; ++s) {
        const int index = LookupIndex(static_cast<std::int16_t>(s), window, level);
        grey[std::size_t(s + 32768)] = lookupTable ? lookupTable[index] : static_cast<BYTE>(index);
    }
    BYTE* p = pixels.data();
    for (std::size_t i = 0; i < count; ++i, p += bytesPerPixel) {
        // The offset moves sample -32768 to entry 0 and 32767 to entry 65535, so every 16-bit
        // sample has an entry.
        const BYTE g = grey[std::size_t(frame[i] + 32768)];
        std::fill_n(p, bytesPerPixel, g);
    }
    // The pixels are built aside and swapped in only here, so a refusal above cannot leave a
    // half-filled picture.
    out.swap(pixels);
    return true;
}

void SubtractFrames(const std::int16_t* first, const std::int16_t* last, std::int16_t* difference, std::size_t count)
{
    if (!first || !last || !difference)
        return;
    // For last = 30000 and first = -30000 the unsigned values are 30000 and 35536, and the
    // difference is stored as -5536.
    for (std::size_t i = 0; i < count; ++i)
        difference[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(last[i]) - static_cast<std::uint16_t>(first[i]));
}

QString FiguresText(double deviation, std::int16_t meanDifference)
{
    return vx::Format(vx::res::LoadString(IDS_QC_FIGURES), deviation, int(meanDifference));
}

bool IsSinglePathComponent(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/')
           && !name.contains(u'\\') && !name.contains(QChar(0));
}

QCPathStatus QCFramesPath(const QString& studyFolder, const QString& rawFramesName, QString& path)
{
    path.clear();
    if (!IsSinglePathComponent(rawFramesName))
        return QCPathStatus::NameMissing;
    // Keeping the text up to the last separator places the file beside the folder's last
    // component: "a/b/c" with the name "raw" gives "a/b/raw".
    const int cut = studyFolder.lastIndexOf(u'/');
    if (cut < 0)
        return QCPathStatus::NoFolder;
    path = studyFolder.left(cut + 1) + rawFramesName;
    return QCPathStatus::Ok;
}

} // namespace vx::qc
