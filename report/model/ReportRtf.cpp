/*
 * Turns a QTextDocument into RTF bytes and reads such bytes back into a document. The writer walks
 * the document twice: once to collect fonts and colours, once to write paragraphs that refer to
 * them by number. The reader goes through the bytes once, keeping a stack of group states, and
 * gathers paragraphs made of equally formatted runs. Runs keep font and colour numbers, which are
 * looked up only when the finished paragraphs are put into the document, so reading must be
 * complete before building starts.
 */
#include "report/model/ReportRtf.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

namespace vx::report {

namespace {

constexpr int kDefaultHalfPoints = 16;   // 8 points: what a text container starts with

// ---- writing -------------------------------------------------------------------------------------------------------

void AppendEscaped(QByteArray& out, const QString& text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\t') {
            // The space ends the control word and is not text; without it a tab before "le" would
            // be read as the word "table".
            out += "\\tab ";
        } else if (u == QChar::LineSeparator) {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else if (u >= 0x80) {
            out += "\\u";
            out += QByteArray::number(u > 32767 ? static_cast<int>(u) - 65536 : static_cast<int>(u));
            out += "\\'3f";   // the fallback "?" as a hex character: some readers take a plain one as a word
        }
        // other control characters are not text
    }
}

// The semicolon ends a name in the font table, so it is taken out here. Both passes of the writer
// must get their names from this function, or the lookup by name in the second would miss.
QString FamilyOf(const QTextCharFormat& format, const QTextDocument& document)
{
    const QStringList families = format.fontFamilies().toStringList();
    QString family = families.isEmpty() ? document.defaultFont().family() : families.first();
    family.remove(QLatin1Char(';'));
    return family;
}

// RTF sizes are in half points, so 10.5 points give 21. A size of zero or below means none is set;
// a default font sized in pixels also reports a negative point size, hence the second fallback.
int HalfPointsOf(const QTextCharFormat& format, const QTextDocument& document)
{
    double points = format.fontPointSize();
    if (points <= 0)
        points = document.defaultFont().pointSizeF();
    if (points <= 0)
        return kDefaultHalfPoints;
    return static_cast<int>(std::lround(points * 2));
}

// No brush means the text has no colour of its own; the writer then uses colour 0 instead of
// fixing black.
std::optional<QColor> ColourOf(const QTextCharFormat& format)
{
    if (format.foreground().style() == Qt::NoBrush)
        return std::nullopt;
    return format.foreground().color();
}

const char* AlignmentWord(Qt::Alignment alignment)
{
    // The mask removes the vertical flags; an alignment without any horizontal flag ends up as
    // left.
    const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignHCenter)
        return "\\qc";
    if (h & Qt::AlignJustify)
        return "\\qj";
    if (h & Qt::AlignRight)
        return "\\qr";
    return "\\ql";
}

// ---- reading -------------------------------------------------------------------------------------------------------

// Windows-1252 at 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Only 0x80 to 0x9F go through the table, as index 0 to 31; other bytes equal their Unicode value,
// so 0xE9 stays U+00E9.
char16_t FromCp1252(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

// Where the characters of a group go: into runs, into the font name being collected, to the colour
// table (which heeds only the semicolon), or nowhere.
enum class Destination { Text, FontTable, ColourTable, Skip };

// The settings that hold within one pair of braces. An opening brace copies them and the closing
// brace drops the copy, which undoes every change made in the group. Font -1 and colour 0 mean
// that the document's default applies.
struct GroupState {
    int font = -1;
    int halfPoints = kDefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int colour = 0;
    int unicodeSkip = 1;
    Qt::Alignment alignment = Qt::AlignLeft;
    Destination destination = Destination::Text;
};

// Text is collected raw, so it may still hold control characters or half of a surrogate pair until
// Build cleans it.
struct Run {
    QString text;
    GroupState format;
};

struct Paragraph {
    Qt::Alignment alignment = Qt::AlignLeft;
    std::vector<Run> runs;
};

// Leaves out the alignment, which belongs to the paragraph, and the fallback count, which has no
// visible effect; differences in them must not split a run.
bool SameRunFormat(const GroupState& a, const GroupState& b)
{
    return a.font == b.font && a.halfPoints == b.halfPoints && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.colour == b.colour;
}

// Compares whole words. The content of these groups, such as picture data or style names, would
// otherwise show up as text.
bool IsSkippedDestination(QByteArrayView word)
{
    static constexpr const char* kWords[] = {
        "stylesheet", "info",   "pict",    "object",  "header",   "headerl",           "headerr",   "headerf",
        "footer",     "footerl", "footerr", "footerf", "footnote", "listtable",         "listoverridetable",
        "rsidtbl",    "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore",
        "fldinst",    "filetbl", "revtbl",  "bkmkstart", "bkmkend", "nonshppict",       "shp",       "author",
        "title",      "company", "operator", "comment", "doccomm",
    };
    return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return word == QByteArrayView(w); });
}

// Call Read once, then Build. The bytes are viewed, not copied, so they must outlive Read.
class RtfReader {
public:
    // Input beyond kMaxRtfBytes is ignored, which then reads like a text that was cut short.
    explicit RtfReader(QByteArrayView in) : m_in(in.first(std::min(in.size(), kMaxRtfBytes))) {}

    void Read()
    {
        // The base state and the first paragraph exist before any input, because State() and the
        // text steps use back() unchecked. CloseGroup never removes the base state.
        m_stack.push_back(GroupState{});
        m_paragraphs.emplace_back();
        while (m_pos < m_in.size()) {
            const unsigned char c = static_cast<unsigned char>(m_in[m_pos++]);
            if (c == '{') {
                OpenGroup();
            } else if (c == '}') {
                CloseGroup();
            } else if (c == '\\') {
                ControlSequence();
            } else if (c == '\r' || c == '\n' || c == 0) {
                // line breaks of the file are not text
            } else {
                Character(static_cast<char16_t>(c), true);
            }
        }
        // A cut text: its open groups end here.
        FinishFontName();
    }

    // Expects a cleared document: its one empty block takes the first paragraph, so a block is
    // inserted only between paragraphs.
    void Build(QTextDocument& document) const
    {
        QTextCursor cursor(&document);
        bool first = true;
        for (const Paragraph& paragraph : m_paragraphs) {
            if (!first)
                cursor.insertBlock();
            first = false;
            // A new block takes over the format of the one before it, so the alignment is set each
            // time, left included.
            QTextBlockFormat block = cursor.blockFormat();
            block.setAlignment(paragraph.alignment);
            cursor.setBlockFormat(block);
            for (const Run& run : paragraph.runs) {
                // Cleaning waits for the whole run because the halves of a surrogate pair arrive
                // as two separate characters and would each look unpaired alone.
                const QString text = Clean(run.text);
                if (!text.isEmpty())
                    cursor.insertText(text, CharFormat(run.format));
            }
        }
    }

private:
    GroupState& State() { return m_stack.back(); }

    // The overflow is checked first: the stack does not grow for groups that are too deep, so its
    // top still describes the last accepted group.
    bool Skipping() const { return m_nOverflow > 0 || m_stack.back().destination == Destination::Skip; }

    void OpenGroup()
    {
        // The base state counts towards the depth. Past the limit only a counter goes up, and it
        // must fall back to zero before closing braces pop the stack again.
        if (m_nOverflow > 0 || static_cast<int>(m_stack.size()) >= kMaxRtfDepth) {
            ++m_nOverflow;   // deeper groups are skipped whole
            return;
        }
        m_stack.push_back(m_stack.back());
        m_nPendingSkip = 0;
    }

    void CloseGroup()
    {
        if (m_nOverflow > 0) {
            --m_nOverflow;
            return;
        }
        // Stores a last name that has no semicolon. This must come before the pop, since the font
        // number is in the state that is about to go.
        if (State().destination == Destination::FontTable)
            FinishFontName();
        if (m_stack.size() > 1)
            m_stack.pop_back();   // an unbalanced closing brace at the top is ignored
        m_nPendingSkip = 0;
    }

    void ControlSequence()
    {
        // A lone backslash at the very end has nothing to act on.
        if (m_pos >= m_in.size())
            return;
        const unsigned char c = static_cast<unsigned char>(m_in[m_pos]);
        if (!std::isalpha(c)) {
            ++m_pos;
            Symbol(c);
            return;
        }
        const qsizetype start = m_pos;
        // The word is cut at 32 letters. No known word is that long, so a cut one matches nothing.
        while (m_pos < m_in.size() && m_pos - start < 32 && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;
        const QByteArrayView word = m_in.sliced(start, m_pos - start);
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;   // an over-long word is dropped whole
        bool hasNumber = false;
        long long number = 0;
        bool negative = false;
        // A hyphen belongs to the number only if a digit follows; in "\b-x" it is text.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() &&
            std::isdigit(static_cast<unsigned char>(m_in[m_pos + 1]))) {
            negative = true;
            ++m_pos;
        }
        for (int digits = 0; m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos])); ++m_pos) {
            hasNumber = true;
            // Ten digits fit a long long with room to spare; further ones are consumed but not
            // counted. "\fs99999999999" thus gives 9999999999, is clamped to 2147483647 and then
            // fails the size check, leaving the default.
            if (++digits <= 10)
                number = number * 10 + (m_in[m_pos] - '0');
        }
        // One space belongs to the control word; a second one is text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        number = std::clamp(negative ? -number : number, -2147483647LL, 2147483647LL);
        Word(word, hasNumber, static_cast<int>(number));
    }

    void Symbol(unsigned char c)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}': Character(c, true); break;
        case '~': Character(0x00A0, true); break;
        case '_': Character(0x2011, true); break;
        // The rest of the group is skipped; the closing brace brings the outer destination back.
        case '*': State().destination = Destination::Skip; break;
        case '\'': {
            int value = 0;
            int digits = 0;
            // Two hex digits make one byte: \'e9 is 14 * 16 + 9 = 233. With fewer than two the
            // digits read are dropped and no character results.
            while (digits < 2 && m_pos < m_in.size() && std::isxdigit(static_cast<unsigned char>(m_in[m_pos]))) {
                const unsigned char h = static_cast<unsigned char>(m_in[m_pos]);
                value = value * 16 + (std::isdigit(h) ? h - '0' : std::tolower(h) - 'a' + 10);
                ++m_pos;
                ++digits;
            }
            if (digits == 2)
                Character(FromCp1252(static_cast<unsigned char>(value)), true);
            break;
        }
        case '\r':
        // A backslash before a line break counts as \par. For "\r\n" the carriage return ends the
        // paragraph and Read ignores the line feed, so only one paragraph ends.
        case '\n': EndParagraph(); break;
        default: break;   // \- (optional hyphen) and unknown symbols show nothing
        }
    }

    void Word(QByteArrayView word, bool hasNumber, int n)
    {
        GroupState& s = State();
        // A toggle without a number switches on, as does any number but 0: \b is bold, \b0 is not.
        const bool on = !hasNumber || n != 0;
        if (word == "fonttbl") {
            s.destination = Destination::FontTable;
        } else if (word == "colortbl") {
            s.destination = Destination::ColourTable;
            m_colours.clear();
        } else if (IsSkippedDestination(word)) {
            s.destination = Destination::Skip;
        } else if (word == "f") {
            // A new number ends the name collected so far, which must be stored under the old
            // number before that is replaced.
            if (s.destination == Destination::FontTable)
                FinishFontName();
            s.font = hasNumber ? std::clamp(n, 0, 32767) : -1;
        } else if (word == "fs") {
            s.halfPoints = hasNumber && n >= 2 && n <= 800 ? n : kDefaultHalfPoints;
        } else if (word == "b") {
            s.bold = on;
        } else if (word == "i") {
            s.italic = on;
        } else if (word == "ul") {
            s.underline = on;
        } else if (word == "ulnone") {
            s.underline = false;
        } else if (word == "cf") {
            s.colour = hasNumber ? std::max(0, n) : 0;
        } else if (word == "plain") {
            // Resets the character format only; alignment, fallback count and destination stay.
            const GroupState fresh;
            s.font = -1;
            s.halfPoints = fresh.halfPoints;
            s.bold = s.italic = s.underline = false;
            s.colour = 0;
        } else if (word == "pard" || word == "ql" || word == "qc" || word == "qr" || word == "qj") {
            s.alignment = word == "qc" ? Qt::AlignHCenter
                          : word == "qr" ? Qt::AlignRight
                          : word == "qj" ? Qt::AlignJustify
                                         : Qt::Alignment(Qt::AlignLeft);
            // A paragraph takes the alignment that is set within it.
            if (!Skipping() && s.destination == Destination::Text)
                m_paragraphs.back().alignment = s.alignment;
        } else if (word == "par") {
            EndParagraph();
        } else if (word == "line") {
            Character(QChar::LineSeparator, false);
        } else if (word == "tab") {
            Character('\t', false);
        } else if (word == "uc") {
            s.unicodeSkip = hasNumber ? std::clamp(n, 0, 16) : 1;
        } else if (word == "u" && hasNumber) {
            // -10179 becomes 55357 again. A number outside the 16-bit range shows nothing, but its
            // fallback is still skipped.
            if (n >= -32768 && n <= 65535)
                Character(static_cast<char16_t>(n < 0 ? n + 65536 : n), false);
            m_nPendingSkip = s.unicodeSkip;
            // Returns early because the reset at the end of this method would clear the count just
            // set; every other word ends a pending fallback.
            return;
        } else if (word == "red" || word == "green" || word == "blue") {
            const int v = hasNumber ? std::clamp(n, 0, 255) : 0;
            QColor& pending = m_pendingColour;
            // An entry starts as black at its first component, so missing ones count as 0. An
            // entry without components stays invalid, which means the default colour.
            if (!pending.isValid())
                pending = QColor(0, 0, 0);
            if (word == "red")
                pending.setRed(v);
            else if (word == "green")
                pending.setGreen(v);
            else
                pending.setBlue(v);
        }
        m_nPendingSkip = 0;
    }

    // A character of the text (or of a table). `fallback`: a plain character or \'hh, which a \uN's fallback count
    // skips.
    void Character(char16_t u, bool fallback)
    {
        if (fallback && m_nPendingSkip > 0) {
            --m_nPendingSkip;
            return;
        }
        if (Skipping())
            return;
        GroupState& s = State();
        switch (s.destination) {
        case Destination::FontTable:
            if (u == ';')
                FinishFontName();
            else if (m_fontName.size() < 256)
                m_fontName += QChar(u);
            return;
        case Destination::ColourTable:
            if (u == ';' && m_colours.size() < 4096) {
                m_colours.push_back(m_pendingColour);
                m_pendingColour = QColor();
            }
            return;
        case Destination::Text: break;
        case Destination::Skip: return;
        }
        Paragraph& p = m_paragraphs.back();
        // A group that changes no format continues the last run, while "a{\b b}c" gives three.
        if (p.runs.empty() || !SameRunFormat(p.runs.back().format, s))
            p.runs.push_back({QString(), s});
        p.runs.back().text += QChar(u);
    }

    // Reached from a semicolon, a new \f, a closing brace and the end of input. A repeated call
    // finds an empty name and stores nothing. The buffer is cleared even if the name was not
    // stored, so it cannot run into the next one.
    void FinishFontName()
    {
        // A face name holds what a text may hold (no control characters).
        const QString name = Clean(m_fontName).trimmed();
        if (!name.isEmpty() && m_stack.back().font >= 0 && m_fonts.size() < 4096)
            m_fonts.insert(m_stack.back().font, name);
        m_fontName.clear();
    }

    void EndParagraph()
    {
        if (Skipping() || State().destination != Destination::Text)
            return;
        m_paragraphs.emplace_back();
        // Alignment carries over until \pard or another alignment word changes it.
        m_paragraphs.back().alignment = State().alignment;
    }

    // Turns a run's numbers into a format. An unknown font number, or a colour that is 0, beyond
    // the table or invalid, sets nothing, so the document's default shows.
    QTextCharFormat CharFormat(const GroupState& s) const
    {
        QTextCharFormat format;
        const auto font = m_fonts.constFind(s.font);
        if (font != m_fonts.constEnd())
            format.setFontFamilies({*font});
        format.setFontPointSize(s.halfPoints / 2.0);
        if (s.bold)
            format.setFontWeight(QFont::Bold);
        if (s.italic)
            format.setFontItalic(true);
        if (s.underline)
            format.setFontUnderline(true);
        if (s.colour > 0 && s.colour < static_cast<int>(m_colours.size()) && m_colours[s.colour].isValid())
            format.setForeground(m_colours[s.colour]);
        return format;
    }

    // What a document can hold as text: no control characters but the tab, no paragraph or object marks, no unpaired
    // surrogates.
    static QString Clean(const QString& text)
    {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text[i];
            const char16_t u = ch.unicode();
            if (ch.isHighSurrogate()) {
                // Both halves are taken in one step; a high half without its partner is left out.
                if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                    out += ch;
                    out += text[++i];
                }
                continue;
            }
            if (ch.isLowSurrogate() || (u < 0x20 && u != '\t') || u == QChar::ParagraphSeparator ||
                u == QChar::ObjectReplacementCharacter || u == 0xFDD0 || u == 0xFDD1 || u == 0xFDEF || u == 0xFEFF ||
                (u >= 0x7F && u < 0xA0))
                continue;
            out += ch;
        }
        return out;
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    std::vector<GroupState> m_stack;
    // Open groups beyond the depth limit, which have no entry in m_stack.
    int m_nOverflow = 0;
    int m_nPendingSkip = 0;
    std::vector<Paragraph> m_paragraphs;
    QHash<int, QString> m_fonts;
    QString m_fontName;
    // The position is the number \cf refers to, so invalid entries must be kept as well.
    std::vector<QColor> m_colours;
    QColor m_pendingColour;
};

}  // namespace

QByteArray WriteReportRtf(const QTextDocument& document)
{
    QStringList fonts;
    std::vector<QColor> colours;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString family = FamilyOf(format, document);
            if (!fonts.contains(family))
                fonts << family;
            // Compared by value, so each colour is listed once; fragments without a colour add
            // nothing.
            if (const auto colour = ColourOf(format);
                colour && std::find(colours.begin(), colours.end(), *colour) == colours.end())
                colours.push_back(*colour);
        }
    }
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil ";
        AppendEscaped(out, fonts[i]);
        out += ";}";
    }
    // The empty first entry is colour 0, the default; the collected colours therefore count from
    // 1.
    out += "}{\\colortbl ;";
    for (const QColor& c : colours)
        out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
               QByteArray::number(c.blue()) + ';';
    out += "}\n";
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // \par stands between blocks, not after the last: three blocks give two, and the reader,
        // which starts with one paragraph, gets three again.
        if (block != document.begin())
            out += "\\par\n";
        out += "\\pard";
        out += AlignmentWord(block.blockFormat().alignment());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const auto colour = ColourOf(format);
            // The first pass saw the same fragments, so the colour is found; the first one
            // collected becomes 1.
            const int cf = colour ? static_cast<int>(std::find(colours.begin(), colours.end(), *colour) -
                                                     colours.begin()) + 1
                                  : 0;
            // Each fragment gets its own group, so bold, italic and underline end with its brace
            // and need no switching off.
            out += "{\\f" + QByteArray::number(fonts.indexOf(FamilyOf(format, document))) + "\\fs" +
                   QByteArray::number(HalfPointsOf(format, document)) + "\\cf" + QByteArray::number(cf);
            // RTF has just bold or not here: DemiBold and heavier weights come back as Bold.
            if (format.fontWeight() >= QFont::DemiBold)
                out += "\\b";
            if (format.fontItalic())
                out += "\\i";
            if (format.fontUnderline())
                out += "\\ul";
            // Ends the last control word; the reader takes exactly this space, so spaces that
            // begin the text survive.
            out += ' ';
            AppendEscaped(out, it.fragment().text());
            out += '}';
        }
    }
    out += "}";
    return out;
}

// The document is emptied even when false is returned. Only the opening "{\rtf" is required; after
// that, damaged or cut input still gives true, with whatever text could be read.
bool ReadReportRtf(QByteArrayView rtf, QTextDocument& document)
{
    document.clear();
    if (!rtf.startsWith("{\\rtf"))
        return false;
    RtfReader reader(rtf);
    reader.Read();
    reader.Build(document);
    return true;
}

}  // namespace vx::report
