// make-manual <text> <pdf> <cpp>: lays the quick-start manual's text out on A4 pages as a PDF (its first line the
// title, a second line the subtitle, lines starting with "# " headings, other lines paragraphs), writes it to <pdf>
// and, as the compiled-in resource data, to <cpp>. Run by the build.
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray Layout(const QStringList& lines)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setTitle(lines.value(0));
        pdf.setCreator(QStringLiteral("VexaLumora"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        pdf.setResolution(300);
        QPainter p(&pdf);
        const QRect page = p.viewport();
        const int width = page.width();
        int y = 0;
        auto paragraph = [&](const QString& text, const QFont& font, int before, int flags) {
            p.setFont(font);
            const QRect need = p.boundingRect(QRect(0, 0, width, 100000), flags | Qt::TextWordWrap, text);
            if (y > 0 && y + before + need.height() > page.height()) {
                pdf.newPage();
                y = 0;
            } else {
                y += before;
            }
            p.drawText(QRect(0, y, width, need.height()), flags | Qt::TextWordWrap, text);
            y += need.height();
        };
        QFont title(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
        QFont subtitle(QStringLiteral("DejaVu Sans"), 12, QFont::Normal, true);
        QFont heading(QStringLiteral("DejaVu Sans"), 13, QFont::Bold);
        QFont body(QStringLiteral("DejaVu Sans"), 10);
        const int gap = pdf.resolution() / 8;
        for (int i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (i == 0)
                paragraph(line, title, 0, Qt::AlignHCenter);
            else if (i == 1)
                paragraph(line, subtitle, gap, Qt::AlignHCenter);
            else if (line.startsWith(QStringLiteral("# ")))
                paragraph(line.mid(2), heading, 3 * gap, Qt::AlignLeft);
            else if (!line.trimmed().isEmpty())
                paragraph(line, body, gap, Qt::AlignLeft);
        }
    }
    return buffer.data();
}

QByteArray AsSource(const QByteArray& pdf)
{
    QByteArray out = "// Written by the build from the quick-start manual's text: do not edit.\n"
                     "#include <cstddef>\n\n"
                     "extern const unsigned char kQuickstartManualPdf[];\n"
                     "extern const std::size_t kQuickstartManualPdfSize;\n"
                     "const unsigned char kQuickstartManualPdf[] = {";
    for (int i = 0; i < pdf.size(); ++i) {
        if (i % 24 == 0)
            out += "\n   ";
        out += ' ' + QByteArray::number(static_cast<unsigned char>(pdf[i])) + ',';
    }
    out += "\n};\nconst std::size_t kQuickstartManualPdfSize = " + QByteArray::number(pdf.size()) + ";\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: make-manual <text> <pdf> <cpp>\n");
        return 2;
    }
    QFile text(args[1]);
    if (!text.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "make-manual: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QStringList lines;
    QTextStream in(&text);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd())
        lines << in.readLine();
    const QByteArray pdf = Layout(lines);
    if (pdf.isEmpty() || !WriteFile(args[2], pdf) || !WriteFile(args[3], AsSource(pdf))) {
        std::fprintf(stderr, "make-manual: cannot write the manual\n");
        return 1;
    }
    return 0;
}
