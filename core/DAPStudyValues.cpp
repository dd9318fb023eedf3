/*
 * Keeps one primary dose value and a list of preview values, and turns them into a tagged text and
 * back. The setters and the parser fill the same members and the valid flag. The values in memory
 * are 100 times those in the text, so FormatValue divides and ParseDAPText multiplies; the two
 * factors must change together.
 */
#include "core/DAPStudyValues.h"

#include "core/DateNumberText.h"
#include "platform/Format.h"

namespace {

const QString kOpenTag = QStringLiteral("<DAPValues>");
// Without angle brackets, because the parser treats them as separators and sees the closing tag as
// this bare token.
const QString kCloseToken = QStringLiteral("/DAPValues");

QString FormatValue(double value)
{
    QString text;
    FormatDoubleC(text, value / 100.0, QStringLiteral("%f"));
    return text;
}

bool IsSeparator(QChar c)
{
    return c == u'^' || c == u'<' || c == u'>';
}

} // namespace

void CDAPStudyValues::Clear()
{
    m_dPrimaryScanDAP = 0.0;
    m_aPreviewDAP.clear();
    m_bValid = false;
}

double CDAPStudyValues::GetPreviewDAP(int index) const
{
    return index >= 0 && index < m_aPreviewDAP.size() ? m_aPreviewDAP[index] : 0.0;
}

double CDAPStudyValues::GetTotalPreviewDAP() const
{
    double sum = 0.0;
    for (double v : m_aPreviewDAP)
        sum += v;
    return sum;
}

void CDAPStudyValues::SetPrimaryScanDAP(double value)
{
    m_dPrimaryScanDAP = value;
    m_bValid = true;
}

void CDAPStudyValues::AddPreviewDAP(double value)
{
    m_aPreviewDAP.append(value);
    m_bValid = true;
}

void CDAPStudyValues::RemoveLastPreviewDAP()
{
    if (!m_aPreviewDAP.isEmpty())
        m_aPreviewDAP.removeLast();
    // A held 0.0001 is 0.000001 in the text, the smallest step that "%f" shows.
    if (m_aPreviewDAP.isEmpty() && m_dPrimaryScanDAP < 0.0001)
        m_bValid = false;
}

QString CDAPStudyValues::FormatDAPText() const
{
    QString text = kOpenTag + FormatValue(m_dPrimaryScanDAP);
    for (double v : m_aPreviewDAP)
        text += u'^' + FormatValue(v);
    return text + QStringLiteral("</DAPValues>");
}

void CDAPStudyValues::ParseDAPText(const QString& text)
{
    qsizetype pos = 0;
    qsizetype tag = text.indexOf(kOpenTag);
    // Without the opening tag, parsing starts at the first character.
    if (tag >= 0)
        pos = text.indexOf(u'>', tag) + 1;
    m_dPrimaryScanDAP = 0.0;
    m_aPreviewDAP.clear();
    bool error = false;
    bool stored = false;
    const qsizetype n = text.size();
    while (true) {
        while (pos < n && IsSeparator(text[pos]))
            ++pos;
        if (pos >= n)
            break;
        qsizetype end = pos;
        while (end < n && !IsSeparator(text[end]))
            ++end;
        const QStringView token = QStringView(text).sliced(pos, end - pos);
        pos = end;
        if (token == kCloseToken)
            break;
        double value = ParseDoubleWC(token.toString());
        if (value == dInfinity) {
            error = true;
            continue;
        }
        value *= 100.0;
        // The first token that parses becomes the primary value, later ones previews: "12.5^0.5"
        // gives 1250 and one preview of 50.
        if (!stored) {
            m_dPrimaryScanDAP = value;
            stored = true;
        } else {
            m_aPreviewDAP.append(value);
        }
    }
    m_bValid = !error;
}
