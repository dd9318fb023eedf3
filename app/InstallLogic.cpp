/*
 * Parses and compares versions, builds a desktop entry and finds the patient studies on a medium.
 * The medium functions form a chain: FindMediumStudies lists folders, MakeMediumStudyNames
 * regroups and thins that list and collects names, and MediumStudiesText turns the names into a
 * question. The second step relies on the trailing '/' of each folder for its prefix tests and
 * depth counts.
 */
#include "app/InstallLogic.h"

#include "platform/Format.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace vx::install {

void ParseStoredVersion(const QString& text, int version[4])
{
    // "7, 1" gives 7, 1, 0, 0. Trimming removes the blank that the stored form has after each
    // comma; parts past the fourth are ignored.
    const QStringList parts = text.split(u',');
    for (int i = 0; i < 4; ++i)
        version[i] = i < parts.size() ? vx::AtoiC(parts[i].trimmed().toStdString()) : 0;
}

int CompareVersions(const int a[4], const int b[4])
{
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

namespace {

// A string value of an entry: backslash escaped, no line breaks.
QString EntryString(const QString& text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

// The program as the "Exec" key's single argument: quoted, with the characters that are special inside quotes
// escaped, '%' doubled (field codes), then escaped once more as a string value.
QString ExecArgument(const QString& path)
{
    // For /opt/a$b the loop gives /opt/a\$b, and the last step "/opt/a\\$b": the outer quotes are
    // added after the loop and so stay unescaped.
    QString quoted;
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    return EntryString(u'"' + quoted + u'"');
}

bool HasLineBreak(const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); }

} // namespace

QString DesktopEntryText(const QString& name, const QString& comment, const QString& executable)
{
    // A line break would end a value early and turn the rest into a line of its own.
    if (HasLineBreak(name) || HasLineBreak(comment) || HasLineBreak(executable) || executable.isEmpty())
        return QString();
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + EntryString(name) +
           QStringLiteral("\nComment=") + EntryString(comment) + QStringLiteral("\nExec=") + ExecArgument(executable) +
           QStringLiteral("\nPath=") + EntryString(QFileInfo(executable).absolutePath()) +
           QStringLiteral("\nTerminal=false\n");
}

QStringList FindMediumStudies(const QString& executablePath)
{
    QStringList folders{QFileInfo(executablePath).absolutePath() + u'/'};
    // The list grows while it is walked: folders found are appended and visited in turn, which
    // gives breadth-first order without recursion.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QDir dir(folders[i]);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
            if (name.startsWith(u'.') || name.compare(QStringLiteral("loadstatus"), Qt::CaseInsensitive) == 0)
                continue;
            folders << folders[i] + name + u'/';
        }
    }
    return folders;
}

void MakeMediumStudyNames(QStringList& folders, QStringList& names)
{
    // Each folder is followed by the folders below it.
    for (qsizetype k = 1; k < folders.size(); ++k) {
        // The place after the last folder below k found so far: /m/A/, /m/B/, /m/A/1/ becomes
        // /m/A/, /m/A/1/, /m/B/.
        qsizetype insert = k + 1;
        for (qsizetype j = k + 1; j < folders.size(); ++j) {
            if (!folders[j].startsWith(folders[k]))
                continue;
            if (j != insert)
                folders.move(j, insert);
            ++insert;
        }
    }
    if (folders.isEmpty())
        return;
    const qsizetype base = folders.first().size();
    QString top;
    for (qsizetype i = 1; i < folders.size();) {
        // A/ counts as 1, A/1/ as 2. A top-level folder only sets top and is dropped, so a patient
        // without subfolders gets no name. After a removal i stays, as the next folder has moved
        // into its place.
        const qsizetype depth = folders[i].mid(base).count(u'/');
        if (depth == 1) {
            top = folders[i].mid(base).chopped(1);
            folders.removeAt(i);
        } else if ((depth == 2 || depth == 3) && !top.isEmpty()) {
            // One patient's folders are adjacent by now, so comparing with the last name is
            // enough.
            if (names.isEmpty() || names.last() != top)
                names << top;
            ++i;
        } else {
            folders.removeAt(i);
        }
    }
}

QString MediumStudiesText(const QStringList& names, const QString& question)
{
    QString text;
    for (const QString& name : names)
        text += vx::Format(u"\t\t%s\n", name);
    return text + question;
}

} // namespace vx::install
