#pragma once
// The rich text of a text container as templates and undo snapshots hold it: a small RTF subset written and read
// over a QTextDocument. Written: a font table and a colour table, then per paragraph its alignment (\ql \qc \qr \qj)
// and per run of equal format a group with the font, \fs (half points), \cf and \b, \i, \ul; \tab, \line, \par,
// and every character beyond ASCII as \uN?. Read besides: \'hh as Windows-1252, \ucN, \plain, \pard, the symbols
// \\ \{ \} \~ \_ \-, and groups starting with \* or a destination the text does not show are skipped; any other
// word is ignored. The reader takes outside bytes: groups are tracked on an explicit stack of bounded depth, the
// input is read up to a bounded length, and a cut text ends with its open groups closed.

#include <QByteArray>
#include <QByteArrayView>

class QTextDocument;

namespace vx::report {

// The largest input the reader looks at, and the deepest group nesting whose formats it keeps (deeper groups take
// their parent's format).
inline constexpr qsizetype kMaxRtfBytes = 1 << 20;
inline constexpr int kMaxRtfDepth = 64;

// The document as the RTF subset (ASCII only).
QByteArray WriteReportRtf(const QTextDocument& document);

// Replaces the document's contents by the text of `rtf`. False, with the document emptied, when the bytes do not
// begin with "{\rtf".
bool ReadReportRtf(QByteArrayView rtf, QTextDocument& document);

}  // namespace vx::report
