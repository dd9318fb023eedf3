/*
 * Composes the text a container shows from its report variables, holds it in a document and
 * formats and paints it. AttachedVariables filters the indices that composing, widening a
 * selection and marking the rich text share. ReportTextBody pairs the QTextDocument, which carries
 * the zoomed sizes, with m_sizes, which carries the nominal ones by character position.
 * ApplyTextFormat sets both to the nominal size, so ApplyZoom has to follow when another zoom is
 * shown; SetFontSize updates both together. DrawTo scales the document as it is laid out instead
 * of laying it out again.
 */
#include "report/model/ReportText.h"

#include "report/model/ReportPageLayout.h"
#include "report/model/ReportRtf.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace vx::report {

namespace {

QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF ToColorRef(const QColor& c)
{
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
}

Qt::Alignment QtAlignment(int alignment)
{
    switch (alignment) {
    case 2: return Qt::AlignHCenter;
    case 3: return Qt::AlignRight;
    case 4: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

// Whatever is neither centred, justified nor right counts as left (1), even with no horizontal
// flag set. 0 is never returned, which lets GetAlignment use it for a mixed selection.
int AlignmentCode(Qt::Alignment a)
{
    const Qt::Alignment h = a & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignHCenter)
        return 2;
    if (h & Qt::AlignJustify)
        return 4;
    if (h & Qt::AlignRight)
        return 3;
    return 1;
}

// The lines of a value: the characters up to each "\n" (a "\r" before it dropped), the last to the end.
QStringList ValueLines(const QString& value)
{
    QStringList lines = value.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

// How a value appears inside the rich text (the writer's escapes).
QByteArray RtfForm(const QString& text)
{
    // A scratch document goes through the same writer as the body, so that the escaped bytes can
    // be searched for in the body's rich text.
    QTextDocument doc;
    QTextCursor(&doc).insertText(text);
    const QByteArray whole = WriteReportRtf(doc);
    // The text sits between the run's opening "... " and its closing "}" at the end.
    const qsizetype runStart = whole.lastIndexOf("\\cf0 ");
    if (runStart < 0)
        return {};
    // The 5 skips "\cf0 " and the 2 drops the closing bytes, so a change in how WriteReportRtf
    // ends a document has to be followed here.
    return whole.mid(runStart + 5, whole.size() - (runStart + 5) - 2);
}

}  // namespace

int ZoomedPointSize(int nominal, double factor)
{
    const double v = nominal * factor;
    // The cast truncates, and only a fraction above one half rounds up: 11 at 1.25 is 13.75 and
    // gives 14, 10 at 1.25 is 12.5 and gives 12.
    const int whole = static_cast<int>(v);
    return v - whole > 0.5 ? whole + 1 : whole;
}

QString ReportVariables::Value(int index) const
{
    // Each layout has its own block of 50 slots: index 3 is slot 3 in layout 0 and slot 53 in
    // layout 1. Another layout number is clamped to the nearer of the two, and a slot past the
    // list gives a null string.
    const int slot = std::clamp(layout, 0, 1) * 50 + index;
    return slot >= 0 && slot < values.size() ? values[slot] : QString();
}

std::vector<int> AttachedVariables(const ReportTextProperties& props, const ReportVariables& vars)
{
    std::vector<int> out;
    const int count = std::clamp(props.m_nVariableCount, 0, kMaxTextVariables);
    for (int k = 0; k < count; ++k)
        if (props.m_nVariables[k] >= 0 && props.m_nVariables[k] < vars.names.size())
            out.push_back(props.m_nVariables[k]);
    return out;
}

QString CutAtWholeCharacter(const QString& s, qsizetype units)
{
    if (s.size() <= units)
        return s;
    // A limit that falls inside a surrogate pair drops its first half too: a pair at units 4 and 5
    // with a limit of 5 leaves 4 units. A negative limit gives an empty string.
    qsizetype kept = std::max<qsizetype>(units, 0);
    if (kept > 0 && s[kept - 1].isHighSurrogate())
        --kept;
    return s.left(kept);
}

QString ComposeVariableText(const ReportTextProperties& props, const ReportVariables& vars,
                            const std::function<int(const QString&)>& textWidth)
{
    if (props.m_nVariableCount < 1 || props.m_nVariables[0] == 0)
        return {};
    const std::vector<int> attached = AttachedVariables(props, vars);
    // The widest title sets the width the others are padded towards. Starting at index -1 makes
    // the first title count even when it measures 0; on a tie the earlier one stays.
    int widest = 0;
    int widestIndex = -1;
    for (int index : attached) {
        const int w = textWidth(vars.Title(index));
        if (widestIndex < 0 || w > widest) {
            widest = w;
            widestIndex = index;
        }
    }
    QString text;
    bool first = true;
    for (int index : attached) {
        QString line;
        if (props.m_bShowTitle) {
            QString title = CutAtWholeCharacter(vars.Title(index), kMaxPaddedTitleChars - 2) + QLatin1Char(':');
            if (index != widestIndex) {
                // At least one space is added, and more until the title comes within 3 of the
                // widest width or reaches 59 characters. The cut to 57 above leaves room for the
                // colon and that first space.
                do
                    title += QLatin1Char(' ');
                while (textWidth(title) < widest - 3 && title.size() < kMaxPaddedTitleChars);
            }
            line = title + QLatin1Char('\t') + vars.Value(index);
        } else {
            line = vars.Value(index);
        }
        if (!first)
            text += QLatin1Char('\n');
        first = false;
        text += line;
        // Later variables could not show any more; the final cut brings the text down to the
        // limit.
        if (text.size() > kMaxComposedTextChars)
            break;
    }
    return CutAtWholeCharacter(text, kMaxComposedTextChars);
}

int FindTextPosition(const QString& text, const QString& s)
{
    if (s.isEmpty() || s.size() > text.size())
        return -1;
    return static_cast<int>(text.indexOf(s));
}

std::pair<int, int> WidenToVariable(const QString& text, int start, int end, const ReportTextProperties& props,
                                    const ReportVariables& vars)
{
    if (start > end)
        std::swap(start, end);
    if (start == end || start < 0 || end > text.size())
        return {start, end};
    const QString selected = text.mid(start, end - start);
    const std::vector<int> attached = AttachedVariables(props, vars);
    for (int index : attached)
        if ((props.m_bShowTitle && selected == vars.Title(index)) || selected == vars.Value(index))
            return {start, end};
    auto holds = [&](const QString& part, std::pair<int, int>& out) {
        const int p = FindTextPosition(text, part);
        if (p < 0)
            return false;
        const int n = static_cast<int>(part.size());
        // Only the first occurrence is tested, and it has to contain both ends. In "Name:", a tab
        // and "Anna", the value lies at 6 to 10, so a selection of 7 to 9 widens to {6, 10}.
        if (p <= start && start <= p + n && p <= end && end <= p + n) {
            out = {p, p + n};
            return true;
        }
        return false;
    };
    std::pair<int, int> widened{start, end};
    // The first piece that holds the selection wins, in attached order, with a variable's title
    // tried before its value. A value of several lines is tried line by line.
    for (int index : attached) {
        if (props.m_bShowTitle && holds(vars.Title(index), widened))
            return widened;
        for (const QString& line : ValueLines(vars.Value(index)))
            if (holds(line, widened))
                return widened;
    }
    return {start, end};
}

QByteArray MarkVariablesInRtf(QByteArray rtf, const ReportTextProperties& props, const ReportVariables& vars,
                              QByteArrayView marker)
{
    for (int index : AttachedVariables(props, vars)) {
        const QString value = vars.Value(index);
        if (value.isEmpty())
            continue;
        const bool severalLines = value.contains(QLatin1Char('\n'));
        for (const QString& line : severalLines ? ValueLines(value) : QStringList{value}) {
            const QByteArray form = RtfForm(line);
            const qsizetype p = form.isEmpty() ? -1 : rtf.indexOf(form);
            // The two misses differ: a missing line gives up only the rest of its own value, while
            // a missing single-line value returns at once with the marks made so far.
            if (p < 0) {
                if (severalLines)
                    break;   // the rest of this value
                return rtf;  // a value not found ends the marking
            }
            // The end mark goes in first, because inserting at p would shift the end of the value.
            // With marker M, the value V becomes MV\M.
            rtf.insert(p + form.size(), QByteArray("\\") + marker.toByteArray());
            rtf.insert(p, marker.toByteArray());
        }
    }
    return rtf;
}

QString FaceOf(const ReportTextFont& font)
{
    const auto* end = std::find(std::begin(font.m_szFace), std::end(font.m_szFace), u'\0');
    return QString::fromUtf16(font.m_szFace, end - std::begin(font.m_szFace));
}

void SetFace(ReportTextFont& font, const QString& face)
{
    // The fill clears what a longer earlier name left. With at most 99 units copied, the name ends
    // with a zero as long as the array has at least 100 units.
    const QString cut = CutAtWholeCharacter(face, 99);
    std::fill(std::begin(font.m_szFace), std::end(font.m_szFace), u'\0');
    std::copy_n(cut.utf16(), cut.size(), font.m_szFace);
}

QString TextOf(const ReportTextProperties& props)
{
    const auto* end = std::find(std::begin(props.m_szText), std::end(props.m_szText), u'\0');
    return QString::fromUtf16(props.m_szText, end - std::begin(props.m_szText));
}

void SetText(ReportTextProperties& props, const QString& text)
{
    const QString cut = CutAtWholeCharacter(text, kMaxComposedTextChars);
    std::fill(std::begin(props.m_szText), std::end(props.m_szText), u'\0');
    std::copy_n(cut.utf16(), cut.size(), props.m_szText);
}

// ---- the body --------------------------------------------------------------------------------------------------------

ReportTextBody::ReportTextBody()
{
    // No margin, because DrawTo adds the inset itself and a margin would shift the text a second
    // time.
    m_doc.setDocumentMargin(0);
    m_doc.setUndoRedoEnabled(false);
}

QString ReportTextBody::PlainText() const { return m_doc.toPlainText(); }

QTextCursor ReportTextBody::Select(int start, int end) const
{
    // characterCount includes the closing paragraph mark, so the last cursor position is one less:
    // an empty document counts 1 and allows only 0. start becomes the anchor and may lie after
    // end.
    const int last = std::max(0, m_doc.characterCount() - 1);
    QTextCursor c(&m_doc);
    c.setPosition(std::clamp(start, 0, last));
    c.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
    return c;
}

void ReportTextBody::ApplyTextFormat(const QString& text, const ReportTextFont& font)
{
    m_doc.clear();
    QTextCharFormat f;
    f.setFontFamilies({FaceOf(font)});
    f.setFontPointSize(font.m_nSize);
    f.setFontWeight(font.m_nBold == 1 ? QFont::Bold : QFont::Normal);
    f.setFontItalic(font.m_nItalic == 1);
    f.setFontUnderline(font.m_nUnderline == 1);
    f.setForeground(FromColorRef(font.m_crText));
    QTextCursor c(&m_doc);
    QTextBlockFormat b;
    b.setAlignment(QtAlignment(font.m_nAlignment));
    c.setBlockFormat(b);
    c.setBlockCharFormat(f);
    c.setCharFormat(f);
    c.insertText(text, f);
    // The text may hold several paragraphs, so the alignment is merged over the whole document.
    c.select(QTextCursor::Document);
    c.mergeBlockFormat(b);
    m_sizes.fill(font.m_nSize);
}

void ReportTextBody::ApplyZoom(double factor, int nominal)
{
    const int length = std::max(0, m_doc.characterCount() - 1);
    QTextCursor c(&m_doc);
    c.beginEditBlock();
    int runStart = 0;
    // Sizes are worked out from the nominal table, not from what the document shows, so repeated
    // zooming does not add up rounding errors.
    auto sizeAt = [&](int pos) { return ZoomedPointSize(pos < kSizeTableEntries ? m_sizes[pos] : nominal, factor); };
    while (runStart < length) {
        const int size = sizeAt(runStart);
        int runEnd = runStart + 1;
        // The run grows while the shown size stays equal: nominal 10, 10, 12 at factor 2 give 20
        // for positions 0 to 2 and 24 for 2 to 3.
        while (runEnd < length && sizeAt(runEnd) == size)
            ++runEnd;
        c.setPosition(runStart);
        c.setPosition(runEnd, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setFontPointSize(std::max(1, size));
        c.mergeCharFormat(f);
        runStart = runEnd;
    }
    c.endEditBlock();
}

int ReportTextBody::TriState(int start, int end, const std::function<bool(const QTextCharFormat&)>& test) const
{
    if (start > end)
        std::swap(start, end);
    if (start == end) {
        QTextCursor c = Select(start, start);
        return test(c.charFormat()) ? 1 : 0;
    }
    bool any = false;
    bool all = true;
    for (QTextBlock block = m_doc.findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.position() + frag.length() <= start || frag.position() >= end)
                continue;
            // The test has to run for each overlapping fragment, with no early exit once the
            // answer is mixed: GetFaceName, GetFontSize and GetTextColor use it to collect their
            // values.
            const bool on = test(frag.charFormat());
            any = any || on;
            all = all && on;
        }
    }
    return all && any ? 1 : (any ? -1 : 0);
}

int ReportTextBody::IsBold(int start, int end) const
{
    return TriState(start, end, [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::DemiBold; });
}
int ReportTextBody::IsItalic(int start, int end) const
{
    return TriState(start, end, [](const QTextCharFormat& f) { return f.fontItalic(); });
}
int ReportTextBody::IsUnderline(int start, int end) const
{
    return TriState(start, end, [](const QTextCharFormat& f) { return f.fontUnderline(); });
}

int ReportTextBody::GetAlignment(int start, int end) const
{
    if (start > end)
        std::swap(start, end);
    int code = 0;
    for (QTextBlock block = m_doc.findBlock(start); block.isValid(); block = block.next()) {
        const int here = AlignmentCode(block.blockFormat().alignment());
        if (code != 0 && here != code)
            return 0;
        code = here;
        // Stops at the paragraph that holds end. With "Hello" as the first paragraph (position 0,
        // length 6), an end of 5 stops there, while 6 goes on to the second.
        if (block.position() + block.length() > end)
            break;
    }
    return code;
}

int ReportTextBody::HasAlignment(int start, int end, int alignment) const
{
    const int code = GetAlignment(start, end);
    return code == 0 ? -1 : (code == alignment ? 1 : 0);
}

QString ReportTextBody::GetFaceName(int start, int end) const
{
    QString face;
    bool mixed = false;
    TriState(start, end, [&](const QTextCharFormat& f) {
        const QString here = f.fontFamilies().toStringList().value(0);
        if (face.isNull())
            face = here;
        else if (face != here)
            mixed = true;
        return true;
    });
    return mixed ? QString() : face;
}

int ReportTextBody::GetFontSize(int start, int end) const
{
    int size = -1;
    bool mixed = false;
    TriState(start, end, [&](const QTextCharFormat& f) {
        // This is the shown, zoomed size in whole points; GetSizeAtCaret gives the nominal one. A
        // size still at -1 means no fragment was seen and is returned as 0.
        const int here = static_cast<int>(std::lround(f.fontPointSize()));
        if (size < 0)
            size = here;
        else if (size != here)
            mixed = true;
        return true;
    });
    return mixed || size < 0 ? 0 : size;
}

COLORREF ReportTextBody::GetTextColor(int start, int end) const
{
    COLORREF colour = 0;
    bool first = true;
    TriState(start, end, [&](const QTextCharFormat& f) {
        // The first fragment decides, even when the colours differ; without a foreground brush the
        // answer stays 0, black.
        if (first && f.foreground().style() != Qt::NoBrush)
            colour = ToColorRef(f.foreground().color());
        first = false;
        return true;
    });
    return colour;
}

int ReportTextBody::GetSizeAtCaret(int start) const
{
    const int length = std::max(0, m_doc.characterCount() - 1);
    return start >= 0 && start < length && start < kSizeTableEntries ? m_sizes[start] : 0;
}

// Merging sets the weight alone and keeps family, size and colour. With an empty selection only
// the temporary cursor takes the format, and the document does not change.
void ReportTextBody::SetBold(int start, int end, bool on)
{
    QTextCharFormat f;
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    Select(start, end).mergeCharFormat(f);
}
void ReportTextBody::SetItalic(int start, int end, bool on)
{
    QTextCharFormat f;
    f.setFontItalic(on);
    Select(start, end).mergeCharFormat(f);
}
void ReportTextBody::SetUnderline(int start, int end, bool on)
{
    QTextCharFormat f;
    f.setFontUnderline(on);
    Select(start, end).mergeCharFormat(f);
}

bool ReportTextBody::ToggleBold(int start, int end)
{
    const bool on = IsBold(start, end) != 1;
    SetBold(start, end, on);
    return on;
}
bool ReportTextBody::ToggleItalic(int start, int end)
{
    const bool on = IsItalic(start, end) != 1;
    SetItalic(start, end, on);
    return on;
}
bool ReportTextBody::ToggleUnderline(int start, int end)
{
    const bool on = IsUnderline(start, end) != 1;
    SetUnderline(start, end, on);
    return on;
}

void ReportTextBody::SetAlignment(int start, int end, int alignment)
{
    QTextBlockFormat b;
    b.setAlignment(QtAlignment(alignment));
    Select(start, end).mergeBlockFormat(b);
}

void ReportTextBody::SetFaceName(int start, int end, const QString& face)
{
    QTextCharFormat f;
    f.setFontFamilies({face.left(31)});
    Select(start, end).mergeCharFormat(f);
}

void ReportTextBody::SetTextColor(int start, int end, COLORREF colour)
{
    QTextCharFormat f;
    f.setForeground(FromColorRef(colour));
    Select(start, end).mergeCharFormat(f);
}

void ReportTextBody::SetFontSize(int start, int end, int nominal, double zoom)
{
    if (start > end)
        std::swap(start, end);
    QTextCharFormat f;
    f.setFontPointSize(std::max(1, ZoomedPointSize(nominal, zoom)));
    Select(start, end).mergeCharFormat(f);
    const int length = std::max(0, m_doc.characterCount() - 1);
    // The table takes the nominal size, not the zoomed one: 10 at zoom 1.5 over 3 to 6 shows 15
    // and writes 10 to entries 3, 4 and 5.
    for (int k = std::max(0, start); k < std::min({end, length, kSizeTableEntries}); ++k)
        m_sizes[k] = nominal;
}

QByteArray ReportTextBody::Rtf() const { return WriteReportRtf(m_doc); }

void ReportTextBody::SetRtf(const QByteArray& rtf)
{
    // The layout width is put back after reading, so the wrapping does not depend on what
    // ReadReportRtf does to it. The size table is left alone; when the new text has other nominal
    // sizes, they have to be set through Sizes().
    const qreal width = m_doc.textWidth();
    ReadReportRtf(rtf, m_doc);
    m_doc.setTextWidth(width);
}

void ReportTextBody::DrawTo(QPainter& painter, const QRectF& base, double scale, const ReportTextProperties& props,
                            double zoomOfDocument) const
{
    const QRectF r(std::floor(base.left() * scale), std::floor(base.top() * scale), std::floor(base.width() * scale),
                   std::floor(base.height() * scale));
    painter.save();
    if (!props.m_bTransparent)
        painter.fillRect(r, FromColorRef(props.m_crBackground));
    const double z = zoomOfDocument > 0 ? zoomOfDocument : 1.0;
    // Takes document units to device pixels. At scale 3 with the document at zoom 1.5, k is 2: the
    // line breaks stay and everything is drawn twice as large. The inset is then 8 * 3 = 24
    // pixels.
    const double k = scale / z;
    painter.save();
    painter.translate(r.left() + kTextInset * scale, r.top() + kTextInset * scale);
    painter.scale(k, k);
    // The clip is in document units, hence the division by k: in that example a base width of 200
    // gives 600 - 24 = 576 pixels, or 288 units.
    const QRectF clip(0, 0, std::max(0.0, (r.width() - kTextInset * scale) / k),
                      std::max(0.0, (r.height() - kTextInset * scale) / k));
    m_doc.drawContents(&painter, clip);
    painter.restore();
    DrawTextBorder(painter, r, props, scale, kReportHandleSize * scale);
    painter.restore();
}

void DrawTextBorder(QPainter& painter, const QRectF& rect, const ReportTextProperties& props, double scale,
                    double handle)
{
    if (props.m_nBorderStyle == 0)
        return;
    QPen pen(FromColorRef(props.m_crBorder));
    switch (props.m_nBorderStyle) {
    // The product is truncated, so width 1 at scale 1.5 gives 1. Width 0 is Qt's cosmetic pen, one
    // pixel wide.
    case 1: pen.setWidth(static_cast<int>(std::clamp(props.m_nBorderWidth, 0, 4) * scale)); break;
    case 2: pen.setStyle(Qt::DashLine); pen.setWidth(1); break;
    case 3: pen.setStyle(Qt::DotLine); pen.setWidth(1); break;
    case 4: pen.setStyle(Qt::DashDotLine); pen.setWidth(1); break;
    default: pen.setWidth(1); break;
    }
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double h = std::floor(handle / 2);
    // The extra 1 comes off because the outline drawn by drawRect reaches one pixel beyond the
    // given width. A handle of 8 on a rectangle 100 wide starts at 4 with a width of 91.
    painter.drawRect(QRectF(rect.left() + h, rect.top() + h, rect.width() - 2 * h - 1, rect.height() - 2 * h - 1));
    painter.restore();
}

}  // namespace vx::report
