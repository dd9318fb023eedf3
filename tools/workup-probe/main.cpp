// workup-probe: what the scripted run of the viewer (tools/scripted-run.sh) reads back, from the files the viewer
// saved and from screenshots of its window.
//
//   workup-probe dots SHOT.png X Y W H        the centres of the arch's control points (pure blue marks) drawn inside
//                                             the rectangle, one "x y" per line, top to bottom
//   workup-probe lit SHOT.png X Y W H         the per cent of pixels inside the rectangle that are not black
//   workup-probe points WORKUP-FOLDER         the mandible's control points stored in its "Contours.bin", "x y" a line
//   workup-probe distances WORKUP-FOLDER      the number of cross-section distances stored in its "ImplantScreen.bin"
//   workup-probe preview-wl                   the Preview panes' stored window/level pairs that differ from their
//                                             presets (the profile of XDG_CONFIG_HOME), "key window level" a line
//
// Exit code 0, or 1 with the reason on stderr when a file or picture cannot be read.
#include "app/ViewSlot.h"
#include "app/WLPresets.h"
#include "platform/WinApp.h"
#include "screens/implant/model/ImplantStatusFile.h"
#include "screens/implant/model/PanoStatusFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

int Fail(const QString& why)
{
    std::fprintf(stderr, "workup-probe: %s\n", qPrintable(why));
    return 1;
}

bool ReadRect(const QStringList& args, QImage& image, QRect& rect)
{
    if (args.size() != 6)
        return false;
    image = QImage(args[1]);
    if (image.isNull())
        return false;
    bool ok[4] = {};
    rect = QRect(args[2].toInt(&ok[0]), args[3].toInt(&ok[1]), args[4].toInt(&ok[2]), args[5].toInt(&ok[3]));
    rect &= image.rect();
    return ok[0] && ok[1] && ok[2] && ok[3];
}

// The control points are small squares outlined in pure blue: each 8-connected group of such pixels is one point.
int Dots(const QImage& shot, const QRect& r)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    auto blue = [&](int x, int y) {
        const QRgb c = image.pixel(x, y);
        return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) > 215;
    };
    std::vector<char> seen(std::size_t(r.width()) * std::size_t(r.height()), 0);
    auto index = [&](int x, int y) { return std::size_t(y - r.top()) * std::size_t(r.width()) + std::size_t(x - r.left()); };
    struct Dot {
        int x, y;
    };
    std::vector<Dot> dots;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (seen[index(x, y)] || !blue(x, y))
                continue;
            std::vector<QPoint> stack{QPoint(x, y)};
            seen[index(x, y)] = 1;
            long long sx = 0, sy = 0, n = 0;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                sx += p.x();
                sy += p.y();
                ++n;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint q(p.x() + dx, p.y() + dy);
                        if (r.contains(q) && !seen[index(q.x(), q.y())] && blue(q.x(), q.y())) {
                            seen[index(q.x(), q.y())] = 1;
                            stack.push_back(q);
                        }
                    }
            }
            // A mark is a few pixels; a long blue line (a slice indicator) is not a control point.
            if (n >= 4 && n <= 40)
                dots.push_back({int(sx / n), int(sy / n)});
        }
    }
    std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    for (const Dot& d : dots)
        std::printf("%d %d\n", d.x, d.y);
    return 0;
}

int Lit(const QImage& shot, const QRect& r)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    long long lit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) > 16)
                ++lit;
    const long long all = std::max<long long>(1, (long long)r.width() * r.height());
    std::printf("%lld\n", lit * 100 / all);
    return 0;
}

int Points(const QString& folder)
{
    vx::pano::PanoState state;
    vx::pano::PanoStatusFiles files(state);
    files.m_szWorkupFolder = folder;
    if (!files.ReadContoursFile(true))
        return Fail(QStringLiteral("no readable Contours.bin in %1").arg(folder));
    const int count = state.mandible.PointCount();
    for (int i = 1; i <= count; ++i)
        std::printf("%d %d\n", state.mandible.points[std::size_t(i)].x, state.mandible.points[std::size_t(i)].y);
    return 0;
}

int Distances(const QString& folder)
{
    QFile file(QDir(folder).filePath(QString::fromLatin1(vx::implant::kImplantStatusFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("no %1 in %2").arg(QString::fromLatin1(vx::implant::kImplantStatusFileName), folder));
    // Stored sections are taken into the current set only: a set as large as the table takes them all.
    vx::implant::ImplantStatus status;
    status.sectionCount = vx::implant::kMaxSections - 1;
    status.sections.resize(std::size_t(vx::implant::kMaxSections));
    const vx::implant::ImplantStatusRead read = vx::implant::ReadImplantStatus(
        file.readAll(), false, true, std::numeric_limits<int>::max(), status);
    if (!read.accepted)
        return Fail(QStringLiteral("%1 was refused").arg(file.fileName()));
    int distances = 0;
    for (const vx::implant::SectionMeasurements& s : status.sections)
        distances += std::max(s.distanceCount, 0);
    std::printf("%d\n", distances);
    return 0;
}

int PreviewWindowLevels()
{
    CWinApp app;
    app.m_pszAppName = QStringLiteral("Lumora");
    app.SetRegistryKey(QStringLiteral("Corvane"));
    std::vector<ViewWindowLevel> table(VIEW_SLOT_COUNT, ViewWindowLevel{});
    WLPresets::LoadWindowLevels(app, table.data());
    for (int row = 0; row < WL_PRESET_COUNT; ++row) {
        const WLPreset& p = g_WLPresets[row];
        if (p.nSlot != VS_RL && p.nSlot != VS_AP && p.nSlot != VS_CC)
            continue;
        const WindowLevelPair pair = table[std::size_t(p.nSlot)].Pair(p.nMode, p.nJaw);
        if (pair.sWindow != p.sWindow || pair.sLevel != p.sLevel)
            std::printf("%s %d %d\n", qPrintable(WLPresets::GetWLPresetKey(row)), pair.sWindow, pair.sLevel);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments().mid(1);
    const QString command = args.value(0);
    QImage image;
    QRect rect;
    if ((command == QLatin1String("dots") || command == QLatin1String("lit")) && ReadRect(args, image, rect))
        return command == QLatin1String("dots") ? Dots(image, rect) : Lit(image, rect);
    if (command == QLatin1String("points") && args.size() == 2)
        return Points(args[1]);
    if (command == QLatin1String("distances") && args.size() == 2)
        return Distances(args[1]);
    if (command == QLatin1String("preview-wl") && args.size() == 1)
        return PreviewWindowLevels();
    return Fail(QStringLiteral("usage: dots|lit SHOT.png X Y W H | points|distances WORKUP-FOLDER | preview-wl"));
}
