#include "app/InstallLogic.h"

#include "platform/Format.h"

#include <QFileInfo>
#include <QStringList>

namespace vx::install {

void ParseStoredVersion(const QString& text, int version[4])
{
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
    if (HasLineBreak(name) || HasLineBreak(comment) || HasLineBreak(executable) || executable.isEmpty())
        return QString();
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + EntryString(name) +
           QStringLiteral("\nComment=") + EntryString(comment) + QStringLiteral("\nExec=") + ExecArgument(executable) +
           QStringLiteral("\nPath=") + EntryString(QFileInfo(executable).absolutePath()) +
           QStringLiteral("\nTerminal=false\n");
}

} // namespace vx::install
