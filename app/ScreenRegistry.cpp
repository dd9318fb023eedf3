/*
 * Keeps one list of screens, with one entry per name, and answers lookups by name or Preview pane
 * with a linear search. The command-line helpers read the arguments and check the requested name
 * against that list, so they know only the screens registered before the call. No lock guards the
 * list.
 */
#include "app/ScreenRegistry.h"

#include <algorithm>
#include <vector>

namespace {

const QString kOption = QStringLiteral("--screen=");

// Built at the first call, so a registration made while another source file initialises its
// statics finds the list ready.
std::vector<ScreenEntry>& Entries()
{
    static std::vector<ScreenEntry> entries;
    return entries;
}

} // namespace

void RegisterScreen(const ScreenEntry& entry)
{
    std::vector<ScreenEntry>& entries = Entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const ScreenEntry& e) { return e.name == entry.name; });
    if (it != entries.end())
        *it = entry;
    else
        entries.push_back(entry);
}

void UnregisterScreen(const QString& name)
{
    std::erase_if(Entries(), [&](const ScreenEntry& e) { return e.name == name; });
}

// The result points into the vector: a later RegisterScreen or UnregisterScreen can move or remove
// the entry, so don't keep it.
const ScreenEntry* FindScreen(const QString& name)
{
    for (const ScreenEntry& e : Entries())
        if (e.name == name)
            return &e;
    return nullptr;
}

const ScreenEntry* FindScreenOfSlot(int viewSlot)
{
    // Entries without a pane hold -1, so a negative slot must not be compared with them.
    for (const ScreenEntry& e : Entries())
        if (viewSlot >= 0 && e.viewSlot == viewSlot && e.create)
            return &e;
    return nullptr;
}

QStringList ScreenNames()
{
    QStringList names;
    for (const ScreenEntry& e : Entries())
        names << e.name;
    names.sort();
    return names;
}

unsigned RegisteredMenuTargets()
{
    unsigned bits = 0;
    for (const ScreenEntry& e : Entries())
        bits |= e.menuTarget;
    return bits;
}

QString RequestedScreen(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (argument.startsWith(kOption))
            return argument.mid(kOption.size()).toLower();
    return QString();
}

QString UnknownScreenMessage(const QStringList& arguments)
{
    // RequestedScreen returns an empty name both for no option and for a bare "--screen="; this
    // flag tells them apart.
    bool asked = false;
    for (const QString& argument : arguments)
        asked = asked || argument.startsWith(kOption);
    const QString name = RequestedScreen(arguments);
    if (!asked || (!name.isEmpty() && FindScreen(name)))
        return QString();
    const QString known = ScreenNames().join(QStringLiteral(", "));
    if (name.isEmpty())
        return QStringLiteral("Lumora: --screen= needs a screen name (known screens: %1)").arg(known);
    return QStringLiteral("Lumora: there is no screen named \"%1\" (known screens: %2)").arg(name, known);
}
