/*
 * Turns dates and times into text and back, either in fixed invariant patterns or in those of the
 * system locale. Patterns travel in the platform's notation, with "tt" as the time marker: they
 * are taken from Qt, rewritten, trimmed according to the caller's flags, and changed back to Qt's
 * notation just before QLocale formats or parses with them. Nothing is cached between calls apart
 * from two compiled expressions in the parser, so the locale is asked each time. The functions at
 * the end derive language and country codes from the system locale's name.
 */
#include "platform/LocaleFormat.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace vx {
namespace {

QLocale Loc(bool invariant)
{
    return invariant ? QLocale::c() : QLocale::system();
}

// Qt's patterns use the same letters as the platform's except for the time marker (AP/ap/A/a against tt/t).
QString FromQtPattern(QString p)
{
    // All four case forms fold into one marker, so the case the locale asked for is not kept.
    p.replace(QStringLiteral("AP"), QStringLiteral("tt"));
    p.replace(QStringLiteral("ap"), QStringLiteral("tt"));
    p.replace(QStringLiteral("Ap"), QStringLiteral("tt"));
    p.replace(QStringLiteral("aP"), QStringLiteral("tt"));
    return p;
}

// Called for every date and time shown (a list refill formats thousands), so a plain scan rather than a pattern match:
// "tt" becomes "AP", then every other 't' not following an 'A' of the text so far becomes "A".
QString ToQtPattern(QString p)
{
    // Most calls end here: a date pattern or a 24-hour pattern usually holds no marker.
    if (!p.contains(u't'))
        return p;
    p.replace(QStringLiteral("tt"), QStringLiteral("AP"));
    // The pointer is taken after the replacement above and stays valid, because the loop only
    // overwrites characters and never changes the length. With "h:mm t" the single marker gives
    // "h:mm A"; "h:mm tt" has already become "h:mm AP".
    QChar* c = p.data();
    QChar before;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar here = c[i];
        if (here == u't' && before != u'A')
            c[i] = u'A';
        before = here;
    }
    return p;
}

} // namespace

QString DropSeconds(QString p, const QString& sep)
{
    // With ":" as separator, "h:mm:ss tt" becomes "h:mm: tt" here, and the separator before the
    // blank goes below, leaving "h:mm tt". "HH:mm:ss" becomes "HH:mm:" and loses its last
    // character in the loop at the end. The separator must not be empty, or the loops would not
    // finish; TimeSeparator always gives one character.
    p.remove(QRegularExpression(QStringLiteral("s+")));
    QString doubled = sep + sep;
    while (p.contains(doubled))
        p.replace(doubled, sep);
    p.replace(sep + u' ', QStringLiteral(" "));
    while (p.startsWith(sep))
        p.remove(0, sep.size());
    while (p.endsWith(sep))
        p.chop(sep.size());
    return p.trimmed();
}

namespace {

QString Force24(QString p)
{
    // A 24-hour text needs no marker, so it goes together with the blanks around it: "h:mm tt"
    // becomes "H:mm".
    p.replace(u'h', u'H');
    p.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return p.trimmed();
}

} // namespace

QString DatePattern(bool invariant, bool longDate)
{
    if (invariant)
        return longDate ? QStringLiteral("dddd, dd MMMM yyyy") : QStringLiteral("MM/dd/yyyy");
    return FromQtPattern(Loc(false).dateFormat(longDate ? QLocale::LongFormat : QLocale::ShortFormat));
}

QString TimePattern(bool invariant)
{
    if (invariant)
        return QStringLiteral("HH:mm:ss");
    // In Qt's notation 't' is the time zone, which the platform's patterns never show: drop it first.
    QString p = Loc(false).timeFormat(QLocale::LongFormat);
    // This has to come before FromQtPattern, which writes the marker as "tt": afterwards the same
    // expression would remove the marker too. "h:mm:ss AP t" becomes "h:mm:ss AP" here and
    // "h:mm:ss tt" below.
    p.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    p = FromQtPattern(p.trimmed());
    return p.isEmpty() ? QStringLiteral("HH:mm:ss") : p;
}

QString TimeSeparator(bool invariant)
{
    QString p = TimePattern(invariant);
    // The first character that is neither letter nor blank counts as the separator: "." for
    // "HH.mm.ss".
    for (QChar c : p)
        if (!c.isLetter() && !c.isSpace())
            return QString(c);
    return QStringLiteral(":");
}

QString FormatDateParts(bool invariant, DWORD flags, int year, int month, int day)
{
    // The year limits are those of the platform's SYSTEMTIME, narrower than what QDate itself
    // accepts.
    if (!QDate::isValid(year, month, day) || year < 1601 || year > 30827)
        return QString();
    QDate d(year, month, day);
    QString pattern = DatePattern(invariant, (flags & DATE_LONGDATE) != 0);
    return Loc(invariant).toString(d, ToQtPattern(pattern));
}

QString FormatTimeParts(bool invariant, DWORD flags, int hour, int minute, int second)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return QString();
    QString pattern = TimePattern(invariant);
    QString sep = TimeSeparator(invariant);
    if (flags & TIME_NOMINUTESORSECONDS) {
        // Two passes are needed: the first turns "h:mm:ss tt" into "h:mm tt", removing the minutes
        // leaves "h: tt", and the second clears the separator that is left, giving "h tt". This
        // flag wins when TIME_NOSECONDS is set as well.
        pattern = DropSeconds(pattern, sep);
        pattern.remove(QRegularExpression(QStringLiteral("m+")));
        pattern = DropSeconds(pattern, sep);
    } else if (flags & TIME_NOSECONDS) {
        pattern = DropSeconds(pattern, sep);
    }
    if (flags & TIME_FORCE24HOURFORMAT)
        pattern = Force24(pattern);
    if (flags & TIME_NOTIMEMARKER)
        pattern.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return Loc(invariant).toString(QTime(hour, minute, second), ToQtPattern(pattern));
}

bool ParseLocaleDateTime(const QString& text, bool invariant, bool wantDate, bool wantTime, int& year, int& month,
                         int& day, int& hour, int& minute, int& second)
{
    // The outputs are set before any check, so a failed call overwrites the caller's values too. A
    // date that fails after a time was read leaves that time in the outputs.
    year = 1899;
    month = 12;
    day = 30;
    hour = minute = second = 0;
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    QLocale loc = Loc(invariant);

    // Split off a time: the last group that holds the time separator.
    QString datePart = t;
    QString timePart;
    if (wantTime) {
        static const QRegularExpression timeRe(
            QStringLiteral("(\\d{1,2})[:.](\\d{1,2})(?:[:.](\\d{1,2}))?(?:[.,]\\d+)?\\s*([AaPp][Mm])?\\s*$"));
        QRegularExpressionMatch m = timeRe.match(t);
        if (m.hasMatch() && (!wantDate || m.capturedStart() > 0 || !t.contains(u'/'))) {
            int h = m.captured(1).toInt();
            int mi = m.captured(2).toInt();
            int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
            QString ap = m.captured(4).toUpper();
            // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
            if (ap == u"PM" && h < 12)
                h += 12;
            if (ap == u"AM" && h == 12)
                h = 0;
            if (h > 23 || mi > 59 || s > 59)
                return false;
            hour = h;
            minute = mi;
            second = s;
            timePart = m.captured(0);
            datePart = t.left(m.capturedStart()).trimmed();
        } else if (!wantDate) {
            return false;
        }
    }
    // With only a time wanted, any text in front of it makes the call fail.
    if (!wantDate)
        return datePart.isEmpty();
    if (datePart.isEmpty())
        return !timePart.isEmpty() && wantTime;

    // Named formats of the locale first.
    const QString patterns[] = {ToQtPattern(DatePattern(invariant, false)), ToQtPattern(DatePattern(invariant, true)),
                                QStringLiteral("yyyy-MM-dd"), QStringLiteral("d MMMM yyyy"), QStringLiteral("MMMM d, yyyy"),
                                QStringLiteral("d MMM yyyy"), QStringLiteral("MMM d, yyyy")};
    // The first pattern that fits wins, so the locale's short pattern settles ambiguous texts: in
    // the invariant locale "03/04/2024" is 4 March.
    for (const QString& p : patterns) {
        QDate d = loc.toDate(datePart, p);
        if (d.isValid()) {
            year = d.year();
            month = d.month();
            day = d.day();
            return true;
        }
    }
    // Three numbers in the order of the locale's short pattern.
    static const QRegularExpression nums(QStringLiteral("^(\\d{1,4})\\D+(\\d{1,2})\\D+(\\d{1,4})$"));
    QRegularExpressionMatch m = nums.match(datePart);
    if (!m.hasMatch())
        return false;
    int a = m.captured(1).toInt(), b = m.captured(2).toInt(), c = m.captured(3).toInt();
    int y, mo, da;
    // Four digits in front can only be a year, so "2024/3/4" is read as year, month, day whatever
    // the locale.
    if (m.captured(1).size() == 4) {
        y = a;
        mo = b;
        da = c;
    } else {
        QString sp = DatePattern(invariant, false);
        // Only the order of day and month comes from the locale; the year is taken as last. Where
        // the pattern does not put 'd' before 'M', the month comes first.
        qsizetype pd = sp.indexOf(u'd'), pm = sp.indexOf(u'M');
        if (pd >= 0 && pm >= 0 && pd < pm) {
            da = a;
            mo = b;
        } else {
            mo = a;
            da = b;
        }
        y = c;
        // A year of one or two digits falls between 1930 and 2029: 29 gives 2029 and 30 gives
        // 1930. Three digits are taken as they stand.
        if (m.captured(3).size() <= 2)
            y += y < 30 ? 2000 : 1900;
    }
    if (!QDate::isValid(y, mo, da) || y < 100 || y > 9999)
        return false;
    year = y;
    month = mo;
    day = da;
    return true;
}

QString UiLanguageIso639()
{
    QString name = QLocale::system().name();
    return name.section(u'_', 0, 0).left(9);
}

QString UiCountryIso3166()
{
    QString name = QLocale::system().name();
    QString c = name.section(u'_', 1, 1);
    return c.isEmpty() ? QStringLiteral("US") : c.left(9);
}

QString UiLanguageAbbrev(bool primaryOnly)
{
    QString lang = UiLanguageIso639().toUpper();
    // The third letter is 'U' for the bare language, else the country's first letter: "de_DE"
    // gives "DEU" with primaryOnly and "DED" without.
    QString abbrev = lang.left(2) + (primaryOnly ? QString(u'U') : UiCountryIso3166().left(1));
    if (lang == u"EN" && !primaryOnly && UiCountryIso3166() == u"US")
        abbrev = QStringLiteral("ENU");
    return abbrev;
}

QString UiLanguageName()
{
    return QLocale::system().nativeLanguageName();
}

} // namespace vx
