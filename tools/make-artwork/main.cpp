// Draws the program's own pictures and writes them as compiled-in PNG data (resources/BitmapData.h):
//   5006  the about box and splash picture, 1000 x 700
//   6289  the brand mark of the automatic panoramic curve, 78 x 17 in 16 colours on black (it is ORed onto views)
//   5606  the report designer's toolbar buttons, 18 images of 17 x 15 side by side on the toolbar grey (its
//         top-left pixel, which the menus and the toolbar take as transparent)
//
// Usage: make-artwork <source folder> [--png <folder>]
//   writes <source folder>/resources/BitmapData.h; with --png also the pictures as PNG files to look at.
#include <QByteArray>
#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A point of the dental arch seen from above (front teeth at the top), t from -1 to 1.
QPointF ArchPoint(const QPointF& centre, double halfWidth, double depth, double t)
{
    const double a = t * 1.45;
    return QPointF(centre.x() + halfWidth * std::sin(a), centre.y() + depth * (1.0 - std::cos(a)) - depth * 0.15);
}

// A palette of at most `count` colours by median cut over the picture's pixels: the box of colours with the widest
// spread (weighted by its size) is split at its median until there are enough boxes; each box gives its mean colour.
QList<QRgb> MedianCutPalette(const QImage& image, int count)
{
    std::vector<std::vector<QRgb>> boxes(1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            boxes[0].push_back(image.pixel(x, y));
    auto channel = [](QRgb c, int k) { return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c); };
    auto spread = [&](const std::vector<QRgb>& box, int& widest) {
        int best = -1;
        for (int k = 0; k < 3; ++k) {
            int lo = 255, hi = 0;
            for (QRgb c : box) {
                lo = std::min(lo, channel(c, k));
                hi = std::max(hi, channel(c, k));
            }
            if (hi - lo > best) {
                best = hi - lo;
                widest = k;
            }
        }
        return best;
    };
    while (static_cast<int>(boxes.size()) < count) {
        double bestScore = 0;
        int chosen = -1, chosenChannel = 0;
        for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
            int k = 0;
            const int range = spread(boxes[i], k);
            const double score = range * std::sqrt(static_cast<double>(boxes[i].size()));
            if (range > 0 && score > bestScore) {
                bestScore = score;
                chosen = i;
                chosenChannel = k;
            }
        }
        if (chosen < 0)
            break;
        std::vector<QRgb>& box = boxes[chosen];
        auto middle = box.begin() + static_cast<std::ptrdiff_t>(box.size() / 2);
        std::nth_element(box.begin(), middle, box.end(),
                         [&](QRgb a, QRgb b) { return channel(a, chosenChannel) < channel(b, chosenChannel); });
        std::vector<QRgb> upper(middle, box.end());
        box.erase(middle, box.end());
        boxes.push_back(std::move(upper));
    }
    QList<QRgb> palette;
    for (const auto& box : boxes) {
        double r = 0, g = 0, b = 0;
        for (QRgb c : box) {
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
        }
        const double n = static_cast<double>(box.size());
        palette << qRgb(static_cast<int>(std::lround(r / n)), static_cast<int>(std::lround(g / n)),
                        static_cast<int>(std::lround(b / n)));
    }
    return palette;
}

QImage DrawAboutPicture()
{
    QImage image(1000, 700, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient background(0, 0, 0, 700);
    background.setColorAt(0.0, QColor(18, 40, 68));
    background.setColorAt(0.55, QColor(9, 22, 40));
    background.setColorAt(1.0, QColor(3, 8, 15));
    p.fillRect(image.rect(), background);

    const QPointF centre(770, 270);
    QRadialGradient glow(centre, 430);
    glow.setColorAt(0.0, QColor(50, 140, 190, 120));
    glow.setColorAt(0.5, QColor(30, 90, 140, 50));
    glow.setColorAt(1.0, QColor(20, 60, 100, 0));
    p.fillRect(image.rect(), glow);

    // Rings of a CT slice around the arch.
    for (int r = 110; r <= 430; r += 40) {
        p.setPen(QPen(QColor(90, 170, 210, 26 + (430 - r) / 12), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, r, r * 0.82);
    }
    // The arch: a soft glow under a bright line, with the teeth along it.
    QPainterPath arch;
    const int steps = 120;
    for (int i = 0; i <= steps; ++i) {
        const QPointF pt = ArchPoint(QPointF(770, 150), 190, 200, -1.0 + 2.0 * i / steps);
        if (i == 0)
            arch.moveTo(pt);
        else
            arch.lineTo(pt);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 190, 240, 45), 34, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(arch);
    p.setPen(QPen(QColor(90, 210, 250, 90), 14, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(arch);
    for (int tooth = 0; tooth < 14; ++tooth) {
        const double t = -0.93 + 1.86 * tooth / 13.0;
        const QPointF a = ArchPoint(QPointF(770, 150), 190, 200, t - 0.01);
        const QPointF b = ArchPoint(QPointF(770, 150), 190, 200, t + 0.01);
        const QPointF at = ArchPoint(QPointF(770, 150), 190, 200, t);
        const double angle = std::atan2(b.y() - a.y(), b.x() - a.x()) * 180.0 / kPi;
        const double size = 13.0 + 9.0 * std::abs(t);   // molars are larger than incisors
        p.save();
        p.translate(at);
        p.rotate(angle);
        QLinearGradient enamel(0, -size, 0, size);
        enamel.setColorAt(0.0, QColor(235, 248, 255));
        enamel.setColorAt(1.0, QColor(150, 205, 235));
        p.setBrush(enamel);
        p.setPen(QPen(QColor(40, 120, 170), 1.5));
        p.drawRoundedRect(QRectF(-size * 0.5, -size * 0.62, size, size * 1.24), size * 0.35, size * 0.35);
        p.restore();
    }
    p.setPen(QPen(QColor(200, 240, 255, 200), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arch);

    // The name of the program and what it is for.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(76);
    title.setWeight(QFont::Bold);
    title.setLetterSpacing(QFont::PercentageSpacing, 96);
    QPainterPath titlePath;
    titlePath.addText(60, 178, title, QStringLiteral("VexaLumora"));
    QLinearGradient titleFill(0, 100, 0, 180);
    titleFill.setColorAt(0.0, QColor(255, 255, 255));
    titleFill.setColorAt(1.0, QColor(140, 215, 245));
    p.setPen(QPen(QColor(5, 20, 40, 160), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(titlePath);
    p.setPen(Qt::NoPen);
    p.setBrush(titleFill);
    p.drawPath(titlePath);

    p.setPen(QPen(QColor(90, 200, 240), 2));
    p.drawLine(QPointF(64, 206), QPointF(520, 206));

    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setPixelSize(24);
    p.setFont(subtitle);
    p.setPen(QColor(205, 228, 242));
    p.drawText(QPointF(64, 246), QStringLiteral("CT viewer for the jaws and skull"));
    subtitle.setPixelSize(19);
    p.setFont(subtitle);
    p.setPen(QColor(150, 185, 210));
    p.drawText(QPointF(64, 282), QStringLiteral("Implant planning \u00B7 TMJ \u00B7 MPR \u00B7 Ceph \u00B7 3D"));

    QFont maker(QStringLiteral("DejaVu Sans"));
    maker.setPixelSize(30);
    maker.setWeight(QFont::DemiBold);
    maker.setLetterSpacing(QFont::PercentageSpacing, 120);
    p.setFont(maker);
    p.setPen(QColor(225, 235, 245));
    p.drawText(QPointF(64, 628), QStringLiteral("CORVANE"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(14);
    p.setFont(small);
    p.setPen(QColor(120, 145, 170));
    p.drawText(QPointF(66, 656), QStringLiteral("\u00A9 Corvane. All rights reserved."));

    // A dark panel under the workstation figures that the about box paints at the lower right.
    p.setPen(QPen(QColor(70, 110, 140, 90), 1));
    p.setBrush(QColor(0, 0, 0, 130));
    p.drawRoundedRect(QRectF(520, 594, 472, 100), 8, 8);
    p.end();
    // 256 colours, as the picture is designed.
    return image.convertToFormat(QImage::Format_Indexed8, MedianCutPalette(image, 256),
                                 Qt::ThresholdDither | Qt::AvoidDither);
}

QImage DrawBrandMark()
{
    QImage image(78, 17, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A small arch with its front at the top.
    QPainterPath open;
    for (int i = 0; i <= 24; ++i) {
        const QPointF pt = ArchPoint(QPointF(8, 5.0), 6.2, 8.0, -1.0 + 2.0 * i / 24);
        if (i == 0)
            open.moveTo(pt);
        else
            open.lineTo(pt);
    }
    p.setPen(QPen(QColor(0, 200, 255), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(open);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(QColor(255, 200, 0));
    p.drawText(QRectF(18, -1, 60, 17), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Zavrin"));
    p.end();

    // 16 colours: black, shades of the text's amber and of the arch's blue, white.
    QList<QRgb> colours{qRgb(0, 0, 0)};
    for (int k = 1; k <= 7; ++k)
        colours << qRgb(255 * k / 7, 200 * k / 7, 0);
    for (int k = 1; k <= 7; ++k)
        colours << qRgb(0, 200 * k / 7, 255 * k / 7);
    colours << qRgb(255, 255, 255);
    return image.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither | Qt::AvoidDither);
}


// The 18 buttons of the report designer's toolbar in the order of its commands: zoom, page, left / centre / right
// alignment, bold, italic, underline, refresh, previous and next page, font colour, font name, font size, bring to
// front, send to back, print, sketch.
QImage DrawReportToolbar()
{
    constexpr int kW = 17, kH = 15, kCount = 18;
    QImage image(kW * kCount, kH, QImage::Format_RGB32);
    const QColor grey(192, 192, 192);
    image.fill(grey);
    QPainter p(&image);
    const QColor ink(20, 20, 20), blue(30, 80, 170), red(200, 30, 30), paper(255, 255, 255), green(30, 140, 60);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    auto letter = [&](int x0, const QString& text, bool bold, bool italic, bool underline) {
        QFont f = font;
        f.setBold(bold);
        f.setItalic(italic);
        f.setUnderline(underline);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRect(x0, 0, kW, kH - 1), Qt::AlignCenter, text);
    };
    auto lines = [&](int x0, int align) {   // 0 left, 1 centre, 2 right
        const int widths[] = {11, 7, 11, 7, 11};
        for (int i = 0; i < 5; ++i) {
            const int w = widths[i];
            const int x = align == 0 ? 3 : align == 1 ? (kW - w) / 2 : kW - 3 - w;
            p.fillRect(x0 + x, 2 + i * 2 + i / 2, w, 1, ink);
        }
    };
    auto page = [&](int x0, int dx, int dy, const QColor& fill) {
        p.setPen(ink);
        p.setBrush(fill);
        p.drawRect(x0 + 3 + dx, 1 + dy, 9, 11);
    };
    for (int i = 0; i < kCount; ++i) {
        const int x0 = i * kW;
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
        switch (i) {
        case 0:   // zoom: a magnifier
            p.setPen(QPen(ink, 1));
            p.setBrush(paper);
            p.drawEllipse(x0 + 3, 2, 7, 7);
            p.setPen(QPen(ink, 2));
            p.drawLine(x0 + 10, 9, x0 + 13, 12);
            break;
        case 1: page(x0, 0, 0, paper); p.fillRect(x0 + 5, 4, 5, 1, blue); p.fillRect(x0 + 5, 6, 5, 1, blue); break;
        case 2: lines(x0, 0); break;
        case 3: lines(x0, 1); break;
        case 4: lines(x0, 2); break;
        case 5: letter(x0, QStringLiteral("B"), true, false, false); break;
        case 6: letter(x0, QStringLiteral("I"), false, true, false); break;
        case 7: letter(x0, QStringLiteral("U"), false, false, true); break;
        case 8:   // refresh: a round arrow
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(green, 2));
            p.drawArc(QRectF(x0 + 3.5, 2.5, 10, 10), 60 * 16, 280 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(green);
            p.drawPolygon(QPolygonF({QPointF(x0 + 10, 0.5), QPointF(x0 + 14, 3.5), QPointF(x0 + 10, 6)}));
            break;
        case 9:
        case 10: {   // previous / next page: a page and an arrow
            page(x0, i == 9 ? 2 : -2, 0, paper);
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            const int c = i == 9 ? x0 + 3 : x0 + 13;
            const int d = i == 9 ? 4 : -4;
            p.drawPolygon(QPolygon({QPoint(c, 7), QPoint(c + d, 3), QPoint(c + d, 11)}));
            break;
        }
        case 11:   // font colour: an A over a red bar
            letter(x0, QStringLiteral("A"), true, false, false);
            p.fillRect(x0 + 3, 12, 11, 3, red);
            break;
        case 12: letter(x0, QStringLiteral("F"), false, false, false); break;
        case 13:   // font size: a small and a large A
            font.setPixelSize(8);
            letter(x0 - 4, QStringLiteral("A"), false, false, false);
            font.setPixelSize(13);
            letter(x0 + 3, QStringLiteral("A"), false, false, false);
            font.setPixelSize(12);
            break;
        case 14:   // bring to front: the front square filled
            p.setPen(ink);
            p.setBrush(paper);
            p.drawRect(x0 + 7, 6, 7, 7);
            p.setBrush(blue);
            p.drawRect(x0 + 2, 1, 7, 7);
            break;
        case 15:   // send to back
            p.setPen(ink);
            p.setBrush(blue);
            p.drawRect(x0 + 2, 1, 7, 7);
            p.setBrush(paper);
            p.drawRect(x0 + 7, 6, 7, 7);
            break;
        case 16:   // print: a printer with its sheet
            p.setPen(ink);
            p.setBrush(paper);
            p.drawRect(x0 + 5, 1, 7, 5);
            p.setBrush(QColor(130, 130, 130));
            p.drawRect(x0 + 2, 6, 13, 5);
            p.setBrush(paper);
            p.drawRect(x0 + 5, 10, 7, 3);
            break;
        case 17:   // sketch: a pencil
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(QColor(220, 160, 40), 3));
            p.drawLine(QPointF(x0 + 4, 12), QPointF(x0 + 13, 3));
            p.setPen(QPen(ink, 1));
            p.drawLine(QPointF(x0 + 2.5, 13.5), QPointF(x0 + 4, 12));
            break;
        }
    }
    p.end();
    // The corner pixel stays the background grey that marks the transparent parts.
    image.setPixel(0, 0, grey.rgb());
    return image;
}

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);   // best compression
    return bytes;
}

void WriteEntry(QTextStream& out, const char* name, const QByteArray& png)
{
    const QByteArray base64 = png.toBase64();
    out << "inline constexpr char " << name << "[] =\n";
    for (qsizetype i = 0; i < base64.size(); i += 100)
        out << "    \"" << base64.mid(i, 100) << "\"" << (i + 100 >= base64.size() ? ";\n" : "\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: make-artwork <source folder> [--png <folder>]\n");
        return 2;
    }
    const QImage about = DrawAboutPicture();
    const QImage mark = DrawBrandMark();
    const QByteArray aboutPng = Png(about);
    const QByteArray markPng = Png(mark);
    const QImage toolbar = DrawReportToolbar();
    const QByteArray toolbarPng = Png(toolbar);

    const int png = static_cast<int>(args.indexOf(QStringLiteral("--png")));
    if (png > 0 && png + 1 < args.size()) {
        QDir().mkpath(args[png + 1]);
        about.save(args[png + 1] + QStringLiteral("/about-5006.png"));
        mark.save(args[png + 1] + QStringLiteral("/brandmark-6289.png"));
        toolbar.save(args[png + 1] + QStringLiteral("/toolbar-5606.png"));
    }

    // Written beside the header and renamed over it at the end, so a failed run leaves the old header whole.
    QSaveFile file(args[1] + QStringLiteral("/resources/BitmapData.h"));
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    QTextStream out(&file);
    out << "// The program's own pictures as PNG data in base64, by bitmap id.\n"
           "// Generated by tools/make-artwork: change the drawing there and run it again rather than this file.\n"
           "#pragma once\n\n"
           "#include \"platform/WinTypes.h\"\n\n"
           "namespace vx::res {\n\n"
           "// 5006: the about box and splash picture (1000 x 700).\n";
    WriteEntry(out, "kBitmap5006", aboutPng);
    out << "\n// 6289: the brand mark of the automatic panoramic curve (78 x 17, 16 colours on black).\n";
    WriteEntry(out, "kBitmap6289", markPng);
    out << "\n// 5606: the report designer's toolbar buttons (18 images of 17 x 15; the top-left pixel is transparent).\n";
    WriteEntry(out, "kBitmap5606", toolbarPng);
    out << "\nstruct BitmapEntry {\n"
           "    UINT id;\n"
           "    const char* base64Png;\n"
           "};\n\n"
           "inline constexpr BitmapEntry kBitmaps[] = {\n"
           "    {5006, kBitmap5006},\n"
           "    {6289, kBitmap6289},\n"
           "    {5606, kBitmap5606},\n"
           "};\n\n"
           "} // namespace vx::res\n";
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    std::printf("about picture %lld bytes, brand mark %lld bytes\n", static_cast<long long>(aboutPng.size()),
                static_cast<long long>(markPng.size()));
    return 0;
}
