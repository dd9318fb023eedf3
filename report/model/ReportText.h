#pragma once
// The text of a text container as logic: its document with the nominal size of every character, the report
// variables it shows (composition, widening a selection to a whole variable, marking values in the rich text), the
// format operations on a selection with their tri-state answers, zooming by the size table, and drawing the text,
// background and border on any painter at a scale (screen, printing and page images share it).

#include "report/model/ReportRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class QPainter;
class QTextCursor;
class QTextCharFormat;

namespace vx::report {

inline constexpr int kSizeTableEntries = 1024;
inline constexpr int kMaxComposedTextChars = 1023;
inline constexpr int kMaxPaddedTitleChars = 59;
inline constexpr int kTextInset = 8;   // the text's inset from the container's edge, in base pixels
inline constexpr int kValueSlots = 100;

// A nominal point size at a zoom factor, rounded half down: 9 at 1.5 gives 13, at 2.0 gives 18.
int ZoomedPointSize(int nominal, double factor);

// The report variables: names by index (index 0 is the item "TEXT"), the values' 100 slots and the layout that picks
// the slot (layout x 50 + index).
struct ReportVariables {
    QStringList names;
    QStringList values;
    int layout = 1;
    QString Title(int index) const { return index >= 0 && index < names.size() ? names[index] : QString(); }
    QString Value(int index) const;
};

// The attached variable indices that name a variable; an index outside the names is dropped.
std::vector<int> AttachedVariables(const ReportTextProperties& props, const ReportVariables& vars);

// The text a container in variable mode shows: one line per variable, with its title padded (by the measured
// width) before a tab when titles are shown; empty when the first index is "TEXT". At most 1023 characters.
QString ComposeVariableText(const ReportTextProperties& props, const ReportVariables& vars,
                            const std::function<int(const QString&)>& textWidth);

// The first position of `s` in `text`, or -1.
int FindTextPosition(const QString& text, const QString& s);

// The selection (start, end) widened to the whole title, value or value line that holds it; unchanged when none
// does or the selection is empty or is a whole title or value already.
std::pair<int, int> WidenToVariable(const QString& text, int start, int end, const ReportTextProperties& props,
                                    const ReportVariables& vars);

// The rich text with every attached value (each line of a value of several lines) wrapped as marker value \marker.
QByteArray MarkVariablesInRtf(QByteArray rtf, const ReportTextProperties& props, const ReportVariables& vars,
                              QByteArrayView marker);

// `s` cut to at most `units` UTF-16 units at a whole character.
QString CutAtWholeCharacter(const QString& s, qsizetype units);

QString FaceOf(const ReportTextFont& font);
void SetFace(ReportTextFont& font, const QString& face);
QString TextOf(const ReportTextProperties& props);
void SetText(ReportTextProperties& props, const QString& text);

// The text itself: document, size table and format operations on a selection (start, end) of the document.
class ReportTextBody {
public:
    ReportTextBody();

    QTextDocument& Document() { return m_doc; }
    const QTextDocument& Document() const { return m_doc; }
    QString PlainText() const;
    std::array<int, kSizeTableEntries>& Sizes() { return m_sizes; }
    const std::array<int, kSizeTableEntries>& Sizes() const { return m_sizes; }

    // The whole text in one format; every size entry takes the size. Collapses nothing: the caller owns the cursor.
    void ApplyTextFormat(const QString& text, const ReportTextFont& font);
    // Every character at its nominal size times the factor; a character beyond the table keeps `nominal`. Equal
    // sizes are set as one run.
    void ApplyZoom(double factor, int nominal);

    // Tri-state answers over a selection: 1 all, 0 none, -1 mixed (an empty selection asks the character before it).
    int IsBold(int start, int end) const;
    int IsItalic(int start, int end) const;
    int IsUnderline(int start, int end) const;
    // 1 when every paragraph of the selection has the alignment (1 left, 2 centre, 3 right, 4 justify), 0 when none
    // of them is mixed, -1 when the paragraphs differ.
    int HasAlignment(int start, int end, int alignment) const;
    int GetAlignment(int start, int end) const;   // 0 when mixed
    QString GetFaceName(int start, int end) const;   // empty when mixed
    int GetFontSize(int start, int end) const;       // points, 0 when mixed
    COLORREF GetTextColor(int start, int end) const;
    int GetSizeAtCaret(int start) const;             // the size table's entry, 0 outside the text

    void SetBold(int start, int end, bool on);
    void SetItalic(int start, int end, bool on);
    void SetUnderline(int start, int end, bool on);
    // Toggles: a uniform selection is switched, a mixed one gets the effect. Returns the new state.
    bool ToggleBold(int start, int end);
    bool ToggleItalic(int start, int end);
    bool ToggleUnderline(int start, int end);
    void SetAlignment(int start, int end, int alignment);
    void SetFaceName(int start, int end, const QString& face);
    void SetTextColor(int start, int end, COLORREF colour);
    // Sets the displayed size (the nominal size times the zoom) and writes the nominal size into the size table.
    void SetFontSize(int start, int end, int nominal, double zoom);

    QByteArray Rtf() const;
    void SetRtf(const QByteArray& rtf);

    // Draws the background (unless transparent), the text inset by 8 base pixels and the border, for a container
    // whose base rectangle (zoom 1) is `base`, at `scale` device pixels per base pixel. The document stands at the
    // zoom `zoomOfDocument` (its sizes and layout): it is drawn scaled by scale / zoomOfDocument.
    void DrawTo(QPainter& painter, const QRectF& base, double scale, const ReportTextProperties& props,
                double zoomOfDocument) const;

private:
    QTextCursor Select(int start, int end) const;
    int TriState(int start, int end, const std::function<bool(const QTextCharFormat&)>& test) const;

    mutable QTextDocument m_doc;
    std::array<int, kSizeTableEntries> m_sizes{};
};

// Draws a container's border: style 0 none, 1 solid of the width index + 1 times the scale (index 0 the thinnest
// pen), 2..4 dashed, dotted, dash-dot of 1 pixel; the lines run half a handle inside the rectangle.
void DrawTextBorder(QPainter& painter, const QRectF& rect, const ReportTextProperties& props, double scale,
                    double handle);

}  // namespace vx::report
