// The text container's logic: the RTF subset written and read back, the reader on damaged input, zoomed sizes from
// the size table, the variable text, widening a selection to a variable, marking values, and the tri-state answers.
#include "report/model/ReportRtf.h"
#include "report/model/ReportText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

namespace {

using namespace vx::report;

// Checks the report text code without a window. Build turns small paragraph and run specifications
// into a QTextDocument, which is written as RTF, read back and compared twice: as bytes, and
// through Describe, which spells out what a user would see. Documents supplies the same samples to
// the round trip and to the outside reader. The later tests drive ReportTextBody and the variable
// functions with the values from Vars and the selection from Attached, and a made-up width
// function stands in for font metrics so that the results don't depend on installed fonts.
struct RunSpec {
    RunSpec(const QString& t, bool b = false, bool i = false, bool u = false, int s = 8, QColor c = QColor(),
            const QString& f = QStringLiteral("Liberation Serif"))
        : text(t), bold(b), italic(i), underline(u), size(s), colour(c), face(f)
    {
    }
    QString text;
    bool bold, italic, underline;
    int size;
    QColor colour;   // invalid: automatic
    QString face;
};
struct ParaSpec {
    Qt::Alignment alignment = Qt::AlignLeft;
    std::vector<RunSpec> runs;
};

// Replaces whatever doc held. An empty paras still leaves one empty paragraph, because a
// QTextDocument has at least one block.
void Build(QTextDocument& doc, const std::vector<ParaSpec>& paras)
{
    doc.clear();
    QTextCursor c(&doc);
    bool first = true;
    for (const ParaSpec& p : paras) {
        // The cleared document already has its first block. Inserting one for the first paragraph
        // too would put an empty paragraph in front.
        if (!first)
            c.insertBlock();
        first = false;
        // A new block takes over the format of the block before it, so a fresh format is set for
        // each paragraph; otherwise a left paragraph after a centred one could stay centred.
        QTextBlockFormat b;
        b.setAlignment(p.alignment);
        c.setBlockFormat(b);
        for (const RunSpec& r : p.runs) {
            QTextCharFormat f;
            f.setFontFamilies({r.face});
            f.setFontPointSize(r.size);
            if (r.bold)
                f.setFontWeight(QFont::Bold);
            f.setFontItalic(r.italic);
            f.setFontUnderline(r.underline);
            // Without a colour the foreground stays unset, which Describe prints as "auto".
            // Setting black here would hide the difference between automatic and explicit black.
            if (r.colour.isValid())
                f.setForeground(r.colour);
            c.insertText(r.text, f);
        }
    }
}

// What a reader of the document sees: per paragraph its alignment, per character its text and look.
QString Describe(const QTextDocument& doc)
{
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // The mask drops vertical flags. A centred paragraph starts with "[4]", and an empty one
        // adds just its bracket and a line end, so a lost empty paragraph shows up in the
        // comparison.
        out += QStringLiteral("[%1]").arg(int(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask));
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // Looks are written per character and not per fragment, since the reader may split the
            // same text into other fragments than Build did. A character beyond 16 bits gives two
            // entries, one for each surrogate.
            for (const QChar ch : it.fragment().text())
                out += QStringLiteral("%1|%2%3%4|%5|%6|%7 ")
                           .arg(ch)
                           .arg(f.fontWeight() >= QFont::DemiBold)
                           .arg(f.fontItalic())
                           .arg(f.fontUnderline())
                           .arg(f.fontPointSize())
                           .arg(f.foreground().style() == Qt::NoBrush ? QString("auto") : f.foreground().color().name())
                           .arg(f.fontFamilies().toStringList().value(0));
        }
        out += '\n';
    }
    return out;
}

// Built at the first call and then shared by reference. The samples cover run formats, the four
// alignments, characters that RTF itself uses (braces and backslash), text needing Unicode escapes
// including a surrogate pair, and a document without paragraphs.
const std::vector<std::pair<const char*, std::vector<ParaSpec>>>& Documents()
{
    static const std::vector<std::pair<const char*, std::vector<ParaSpec>>> docs = {
        {"runs", {{Qt::AlignLeft,
                   {{"plain "}, {"bold ", true}, {"italic ", false, true}, {"under", false, false, true},
                    {" red 14", false, false, false, 14, QColor(200, 0, 0)}, {" all", true, true, true, 40, QColor(0, 0, 255)}}}}},
        {"alignments", {{Qt::AlignLeft, {{"left"}}}, {Qt::AlignHCenter, {{"centre"}}}, {Qt::AlignRight, {{"right"}}},
                        {Qt::AlignJustify, {{"justified text"}}}}},
        {"tabs and empty paragraphs", {{Qt::AlignLeft, {{"Name:\tvalue\t{braces} \\ back"}}}, {}, {},
                                       {Qt::AlignLeft, {{"after two empty"}}}}},
        {"beyond ASCII", {{Qt::AlignLeft, {{QString::fromUtf8("Müller Ærø façade €")}}},
                          {Qt::AlignHCenter, {{QString::fromUtf8("患者 山田太郎"), false, false, false, 12, {},
                                               QStringLiteral("Noto Sans CJK JP")}}},
                          {Qt::AlignLeft, {{QString::fromUtf8("pair 😀 end")}}}}},
        {"empty", {}},
    };
    return docs;
}

TEST(ReportRtf, WrittenReadAndWrittenAgainGivesTheSameBytesAndDocument)
{
    for (const auto& [name, paras] : Documents()) {
        SCOPED_TRACE(name);
        QTextDocument doc;
        Build(doc, paras);
        const QByteArray first = WriteReportRtf(doc);
        // The cast matters where char is signed: a byte such as 0xE9 would be negative there and
        // pass the test for being below 0x80.
        for (char ch : first)
            ASSERT_TRUE(static_cast<unsigned char>(ch) < 0x80) << "the subset is ASCII";
        QTextDocument back;
        ASSERT_TRUE(ReadReportRtf(first, back));
        // Equal bytes alone prove too little: a format that the writer drops would be missing from
        // both outputs. The comparison of descriptions that follows catches such a loss.
        EXPECT_EQ(WriteReportRtf(back), first);
        EXPECT_EQ(Describe(back), Describe(doc));
    }
}

TEST(ReportRtf, AnOutsideReaderFindsTheText)
{
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    // The converter is an optional tool, so its absence skips the test and doesn't fail it.
    if (unrtf.isEmpty())
        GTEST_SKIP() << "unrtf is not installed (Debian package unrtf)";
    QTemporaryDir dir;
    for (const auto& [name, paras] : Documents()) {
        SCOPED_TRACE(name);
        QTextDocument doc;
        Build(doc, paras);
        QFile file(dir.filePath(QStringLiteral("t.rtf")));
        // The same file name serves each sample; truncating keeps the tail of a longer sample out
        // of a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(WriteReportRtf(doc));
        // Closing flushes the bytes to disk before the other process opens the file.
        file.close();
        // Its HTML form shows every character (its text form shows "?" beyond ASCII).
        QProcess p;
        p.start(unrtf, {QStringLiteral("--html"), file.fileName()});
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QString html = QString::fromUtf8(p.readAllStandardOutput());
        static const QRegularExpression numeric(QStringLiteral("&#(\\d+);"));
        // Turns decimal references into characters before the HTML is parsed. Each number becomes
        // one UTF-16 unit, so references to the two halves of a surrogate pair join into one
        // character. The search restarts after each replacement because the positions behind it
        // have shifted.
        for (auto m = numeric.match(html); m.hasMatch(); m = numeric.match(html))
            html.replace(m.capturedStart(), m.capturedLength(), QChar(char16_t(m.captured(1).toUInt())));
        QTextDocument shown;
        shown.setHtml(html);
        const QString out = shown.toPlainText();
        // Compares word by word because HTML doesn't keep tabs and runs of blanks as written. The
        // tab sample is thus checked as "Name:", "value", "{braces}", "\" and "back". The empty
        // sample has no words, so there just the exit code counts.
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (const QString& word : b.text().split(QRegularExpression(QStringLiteral("[\\s]+")), Qt::SkipEmptyParts))
                EXPECT_TRUE(out.contains(word)) << word.toStdString() << " in " << out.toStdString();
    }
}

TEST(ReportRtf, DamagedAndForeignInputIsReadSafely)
{
    struct Case {
        const char* name;
        QByteArray in;
        QString text;   // the plain text read; null: the document is refused
    };
    // Two differently formatted runs, so that a cut inside the second also leaves a finished
    // format change behind it.
    QTextDocument big;
    Build(big, {{Qt::AlignLeft, {{QString(1500, 'x'), true}, {QString(1500, 'y')}}}});
    // The first 2048 bytes hold the header, the 1500 x's and the first part of the y's, but no
    // closing brace. The number of y's depends on the header's length, so the table can't give the
    // exact text.
    const QByteArray cut = WriteReportRtf(big).left(2048);
    const std::vector<Case> cases = {
        {"not rtf", "hello", QString()},
        {"cut at 2048 bytes", cut, QString()},   // checked below: the x's up to the cut
        {"unbalanced braces", "{\\rtf1 {\\b a}}}}b{{{c", QStringLiteral("abc")},
        {"deep nesting", "{\\rtf1 " + QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + "top}",
         QStringLiteral("top")},
        {"foreign destinations and words", "{\\rtf1{\\*\\generator Foo 1.0;}{\\info{\\title T}}\\viewkind4\\lang1033 a\\'e9\\'80z}",
         QString::fromUtf8("aé€z")},
        {"unicode with fallbacks", "{\\rtf1\\uc2 \\u26376\\'8c\\'8ex\\uc1 \\u-10179?\\u-8704?}",
         QString::fromUtf8("月x😀")},
        {"control characters and a lone surrogate", "{\\rtf1 a\\u1?\\u-10179?b\\u8233?c}", QStringLiteral("abc")},
        {"paragraphs", "{\\rtf1\\pard\\qr a\\par b\\line c\\\n d}", QStringLiteral("a\nb\nc\n d")},
        {"numbers beyond int", "{\\rtf1\\fs99999999999999 \\cf-5 \\u99999999999?x}", QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        const bool read = ReadReportRtf(c.in, doc);
        // The conversion to QByteArray compares the characters; comparing the two const char
        // pointers would compare addresses.
        if (QByteArray(c.name) == "cut at 2048 bytes") {
            ASSERT_TRUE(read);
            const QString text = doc.toPlainText();
            ASSERT_GT(text.size(), 1500);
            // Pins the order and content of what was recovered: all x's, then y's up to the cut,
            // with no stray control text.
            EXPECT_EQ(text, QString(1500, 'x') + QString(text.size() - 1500, 'y'));
            continue;
        }
        // A null text in the table means refused, while an empty but non-null one would mean read
        // with nothing in it.
        EXPECT_EQ(read, !c.text.isNull());
        EXPECT_EQ(doc.toPlainText(), c.text.isNull() ? QString() : c.text);
        // Whatever was read writes and reads back to itself.
        QTextDocument again;
        // The result isn't checked because the byte comparison below covers it. For a refused
        // input doc is empty, and an empty document has to survive the round trip as well.
        ReadReportRtf(WriteReportRtf(doc), again);
        EXPECT_EQ(WriteReportRtf(again), WriteReportRtf(doc));
    }
}

TEST(ReportText, ZoomedSizesRoundHalfDownAndKeepTheNominalSizeBeyondTheTable)
{
    // Halves go down: 9 x 1.5 = 13.5 gives 13 and 10 x 1.55 = 15.5 gives 15. Other fractions go to
    // the nearest: 9 x 0.4 = 3.6 gives 4, which plain truncation would make 3.
    const std::vector<std::tuple<int, double, int>> table = {
        {9, 2.0, 18}, {9, 1.5, 13}, {8, 1.0, 8}, {8, 1.25, 10}, {7, 1.5, 10}, {10, 1.55, 15}, {9, 0.4, 4}, {9, 0.5, 4}, {8, 5.0, 40}};
    for (const auto& [nominal, factor, expected] : table)
        EXPECT_EQ(ZoomedPointSize(nominal, factor), expected) << nominal << " x " << factor;

    ReportTextBody body;
    ReportTextFont font;
    SetFace(font, QStringLiteral("Liberation Serif"));
    font.m_nSize = 9;
    // 1600 characters are more than the size table covers, so positions from 1500 on test the
    // fallback.
    body.ApplyTextFormat(QString(1600, 'a'), font);
    body.SetFontSize(3, 4, 20, 1.0);
    EXPECT_EQ(body.GetSizeAtCaret(3), 20);
    // Position 1600 is behind the last character, so there is no size to report and the answer is
    // 0.
    EXPECT_EQ(body.GetSizeAtCaret(1600), 0);
    // Scales from the nominal sizes: 9 becomes 18, and the 20 set on character 3 becomes 40.
    body.ApplyZoom(2.0, 9);
    EXPECT_EQ(body.GetFontSize(0, 1), 18);
    EXPECT_EQ(body.GetFontSize(3, 4), 40);
    EXPECT_EQ(body.GetFontSize(1500, 1501), 18) << "beyond the size table: the container's size";
    // Going back to 1.0 must give 9 again. Scaling the sizes shown instead of the nominal ones
    // would let rounding errors pile up over repeated zooms.
    body.ApplyZoom(1.0, 9);
    EXPECT_EQ(body.GetFontSize(1500, 1501), 9);
    EXPECT_EQ(body.GetFontSize(0, 1600), 0) << "mixed";
}

// In this layout the value of name i is in slot 50 + i, so "Age" at index 2 has its value in slot
// 52. The value of "Notes" has two lines on purpose, for the widening and marking tests.
ReportVariables Vars()
{
    ReportVariables v;
    v.names = {QStringLiteral("TEXT"), QStringLiteral("Patient Name"), QStringLiteral("Age"), QStringLiteral("Notes")};
    v.layout = 1;
    v.values = QStringList(kValueSlots, QString());
    v.values[51] = QStringLiteral("John Smith");
    v.values[52] = QStringLiteral("42");
    v.values[53] = QStringLiteral("first line\nsecond line");
    return v;
}

// The order of the indices is the order of the lines in the composed text. The count includes
// indices that match no name, so that ComposeVariableText itself has to drop them.
ReportTextProperties Attached(std::initializer_list<int> indices, bool titles = true)
{
    ReportTextProperties p;
    p.m_nVariableMode = 1;
    p.m_nVariableCount = static_cast<int>(indices.size());
    int k = 0;
    for (int i : indices)
        p.m_nVariables[k++] = i;
    p.m_bShowTitle = titles ? 1 : 0;
    return p;
}

TEST(ReportText, VariableTextPadsTitlesByTheirMeasuredWidth)
{
    // A fixed 7 px per character makes the padding predictable: "Age:" with seven blanks measures
    // 77 px, still under 81, so an eighth is added.
    const auto width = [](const QString& s) { return static_cast<int>(s.size()) * 7; };
    const ReportVariables v = Vars();
    // "Patient Name" (84 px) is the widest: unpadded; "Age:" gets spaces until 81 px (12 characters).
    EXPECT_EQ(ComposeVariableText(Attached({1, 2}), v, width),
              QStringLiteral("Patient Name:\tJohn Smith\nAge:        \t42"));
    EXPECT_EQ(ComposeVariableText(Attached({1, 2}, false), v, width), QStringLiteral("John Smith\n42"));
    EXPECT_EQ(ComposeVariableText(Attached({0}), v, width), QString());
    // An index outside the names is dropped, not an error.
    EXPECT_EQ(ComposeVariableText(Attached({2, 77, -3}, false), v, width), QStringLiteral("42"));
    // The text and a padded title stay within their limits.
    ReportVariables long_ = v;
    long_.names[1] = QString(200, 'N');
    long_.values[51] = QString(2000, 'v');
    // The 2000-character value overruns the text limit, so the result is cut to exactly that
    // limit; the 200-character title must be held back too, which the position of the first tab
    // shows.
    const QString text = ComposeVariableText(Attached({1, 2}), long_, width);
    EXPECT_EQ(text.size(), kMaxComposedTextChars);
    EXPECT_LE(text.indexOf('\t'), kMaxPaddedTitleChars);
}

TEST(ReportText, SelectionWidensToTheVariableThatHoldsIt)
{
    const ReportVariables v = Vars();
    const ReportTextProperties p = Attached({1, 2, 3});
    const QString text = ComposeVariableText(p, v, [](const QString& s) { return int(s.size()); });
    const int value = FindTextPosition(text, QStringLiteral("John Smith"));
    // Stops here if the value wasn't found, since the offsets below would be meaningless with -1.
    // A title comes first, so 0 would be wrong as well.
    ASSERT_GT(value, 0);
    EXPECT_EQ(WidenToVariable(text, value + 2, value + 4, p, v), std::make_pair(value, value + 10));
    EXPECT_EQ(WidenToVariable(text, value, value + 10, p, v), std::make_pair(value, value + 10)) << "already whole";
    const int second = FindTextPosition(text, QStringLiteral("second line"));
    EXPECT_EQ(second + 11, text.size()) << "a value at the very end is found";
    // A value of several lines widens just to the line that holds the selection, here the 11
    // characters of "second line", and not to the whole value.
    EXPECT_EQ(WidenToVariable(text, second + 1, second + 3, p, v), std::make_pair(second, second + 11));
    EXPECT_EQ(WidenToVariable(text, 1, 1, p, v), std::make_pair(1, 1)) << "empty selection";
    EXPECT_EQ(FindTextPosition(QStringLiteral("ab"), QStringLiteral("abc")), -1);
}

TEST(ReportText, ValuesAreMarkedInTheRichText)
{
    const ReportVariables v = Vars();
    const ReportTextProperties p = Attached({1, 3});
    ReportTextBody body;
    ReportTextFont font;
    SetFace(font, QStringLiteral("Liberation Serif"));
    body.ApplyTextFormat(ComposeVariableText(p, v, [](const QString& s) { return int(s.size()); }), font);
    // The closing mark has a backslash before it and the opening one has none. Each line of the
    // "Notes" value gets its own pair of marks.
    const QByteArray marked = MarkVariablesInRtf(body.Rtf(), p, v, "$");
    EXPECT_TRUE(marked.contains("$John Smith\\$")) << marked.toStdString();
    EXPECT_TRUE(marked.contains("$first line\\$"));
    EXPECT_TRUE(marked.contains("$second line\\$"));
}

TEST(ReportText, FormatAnswersAreTriState)
{
    ReportTextBody body;
    ReportTextFont font;
    SetFace(font, QStringLiteral("Liberation Serif"));
    body.ApplyTextFormat(QStringLiteral("Hello world"), font);
    body.SetBold(0, 5, true);
    // An empty range at 0 still aligns the paragraph it lies in, as the query over all 11
    // characters shows.
    body.SetAlignment(0, 0, 3);
    EXPECT_EQ(body.IsBold(0, 5), 1);
    EXPECT_EQ(body.IsBold(6, 11), 0);
    // Characters 3 to 7 are "lo wo": the first two are bold and the rest aren't, so the answer is
    // -1, neither yes nor no.
    EXPECT_EQ(body.IsBold(3, 8), -1);
    EXPECT_EQ(body.HasAlignment(0, 11, 3), 1);
    EXPECT_EQ(body.HasAlignment(0, 11, 1), 0);
    EXPECT_TRUE(body.ToggleBold(3, 8)) << "a mixed selection gets the effect";
    EXPECT_EQ(body.IsBold(0, 8), 1);
    // The range is now bold throughout, so toggling removes the effect and returns the new state,
    // false.
    EXPECT_FALSE(body.ToggleBold(0, 8));
    EXPECT_EQ(body.IsBold(0, 11), 0);
    body.SetTextColor(0, 2, 0x0000FF);
    EXPECT_EQ(body.GetTextColor(0, 2), 0x0000FFu);
    body.SetFaceName(0, 2, QStringLiteral("Liberation Sans"));
    EXPECT_EQ(body.GetFaceName(0, 2), QStringLiteral("Liberation Sans"));
    // The first two characters have the new face and the next three the old one; an empty name
    // reports the mix.
    EXPECT_EQ(body.GetFaceName(0, 5), QString()) << "mixed";
}

}  // namespace
