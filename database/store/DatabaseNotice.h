// A report of the image database for the main window (no master, a damaged study list being rebuilt, a rescan that
// could not list folders...): the text in full, as the log keeps it, and where that is longer than the status strip
// can show, a brief sentence for the strip. The strip shows the brief and gives the full text where the user reaches
// it (the strip's tooltip and a click on it).
#pragma once

#include <QString>

struct DatabaseNotice {
    QString text;    // in full
    QString brief;   // what the status strip shows; empty: the text itself
    const QString& StripText() const { return brief.isEmpty() ? text : brief; }
};
