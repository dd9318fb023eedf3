// xstd-dump <file.xstd> [--pgm <folder>]: prints the chunks, the header block's fields and each frame's size and
// sample range of an ".xstd" volume file; with --pgm also writes every decoded frame as a 16-bit PGM image
// ("frame_NNNN.pgm") for a look with an image viewer. Exit code 0, or 1 when the file is refused (with the reason).
#include "export/formats/XstdFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

// Labels are padded to 28 columns but not cut: the 29-character patient label pushes its value one
// column to the right.
void Line(const char* name, const QString& value)
{
    std::printf("%-28s %s\n", name, value.toUtf8().constData());
}

// The stated maximum, 4095, is above 255, so binary PGM takes two bytes per sample, the most
// significant first: 0x0ABC goes out as 0A BC. The header and all samples are gathered in one
// buffer, so a single length comparison detects a short write.
bool WritePgm(const QString& path, const XstdFrame& frame)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes = QStringLiteral("P5\n%1 %2\n4095\n").arg(frame.width).arg(frame.height).toLatin1();
    for (std::uint16_t v : frame.samples) {
        bytes.append(static_cast<char>(v >> 8));
        bytes.append(static_cast<char>(v & 0xFF));
    }
    return file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString path, pgmFolder;
    // An unknown option, a second path or a "--pgm" with no folder after it clears the path and
    // moves the index to the end, which stops the loop and leads to the usage text below.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--pgm") && i + 1 < args.size())
            pgmFolder = args[++i];
        else if (path.isEmpty() && !args[i].startsWith(u'-'))
            path = args[i];
        else
            path.clear(), i = static_cast<int>(args.size());
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: xstd-dump <file.xstd> [--pgm <folder>]\n");
        // Wrong usage has its own exit code, 2, apart from the 1 of a refused file or a failed
        // write.
        return 2;
    }

    XstdFile file;
    QString error;
    if (ReadXstdFile(path, file, &error) != 0) {
        std::fprintf(stderr, "xstd-dump: %s\n", error.toUtf8().constData());
        return 1;
    }
    for (const XstdChunk& c : file.chunks)
        std::printf("chunk %s index %d length %d header %d data %d [20] %d [24] %d at %lld\n", c.tag, c.index, c.length,
                    c.headerLength, c.dataPosition, c.field20, c.field24, static_cast<long long>(c.offset));

    // These read a header field by its byte offset. Texts are put in quotes so that an empty field
    // or blanks at its edges can be seen.
    auto i32 = [&](int offset) { return QString::number(XstdHeaderInt32(file, offset)); };
    auto f64 = [&](int offset) { return QString::number(XstdHeaderDouble(file, offset), 'g', 10); };
    auto text = [&](int offset, int width) { return u'"' + XstdHeaderText(file, offset, width) + u'"'; };
    Line("file length", i32(5));
    Line("slices x rows x columns", QStringLiteral("%1 x %2 x %3").arg(i32(65), i32(69), i32(73)));
    Line("date, time", text(27, 10) + QStringLiteral(", ") + text(37, 8));
    Line("exposure (s)", i32(21));
    Line("slice thickness (mm)", f64(105));
    Line("pixel spacing (mm)", f64(113));
    Line("imager pixel spacing (mm)", f64(121));
    Line("mA, kV", QStringLiteral("%1, %2").arg(XstdHeaderFloat(file, 209)).arg(XstdHeaderFloat(file, 213)));
    Line("compression (%)", QString::number(file.compressionPercent, 'f', 3));
    // From here to the software versions each text starts where the previous field ends, for
    // example 1024 + 1024 = 2048 for the identifier, whose four bytes lead to the title at 2052. A
    // changed width therefore means checking the next offset too.
    Line("series description", text(1024, 1024));
    Line("identifier", i32(2048) + u' ' + text(2152, 6));
    Line("title", text(2052, 100));
    Line("output folder", text(2208, 250));
    Line("institution", text(2458, 25));
    Line("code", text(2483, 12));
    Line("software versions", text(2495, 10));
    Line("serial number", text(2641, 30) + u' ' + i32(2505));
    Line("model", text(2609, 32));
    // The patient fields also follow one another without gaps: 3076 + 35 = 3111, and so on up to
    // the operator at 3257.
    Line("patient (given/middle/family)",
         text(3076, 35) + u' ' + text(3111, 35) + u' ' + text(3146, 35));
    Line("birth date", text(3181, 10));
    Line("patient ID", text(3191, 25));
    Line("sex", text(3216, 1));
    Line("referring physician", text(3217, 40));
    Line("operator", text(3257, 40));
    Line("accession number", text(3457, 25) + u' ' + i32(3072));

    for (std::size_t k = 0; k < file.frames.size(); ++k) {
        const XstdFrame& f = file.frames[k];
        // For a frame without samples both iterators are the end iterator, so the print below
        // tests for empty before it reads through them.
        const auto [lo, hi] = std::minmax_element(f.samples.begin(), f.samples.end());
        std::printf("frame %zu: %d bytes of JPEG, image %d x %d, samples %u..%u\n", k + 1, f.jpegLength, f.width,
                    f.height, f.samples.empty() ? 0u : *lo, f.samples.empty() ? 0u : *hi);
        if (!pgmFolder.isEmpty()) {
            QDir().mkpath(pgmFolder);
            // Files are numbered from 1 like the printed lines, so the first frame becomes
            // frame_0001.pgm. A folder that could not be created shows up as a failed write, which
            // ends the run and leaves the earlier images in place.
            const QString out = QStringLiteral("%1/frame_%2.pgm").arg(pgmFolder).arg(k + 1, 4, 10, QLatin1Char('0'));
            if (!WritePgm(out, f)) {
                std::fprintf(stderr, "xstd-dump: cannot write %s\n", out.toUtf8().constData());
                return 1;
            }
        }
    }
    return 0;
}
