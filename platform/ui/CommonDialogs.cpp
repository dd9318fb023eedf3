/*
 * Runs the file and colour pickers of vx::ui modally and keeps the user's choice in the dialog
 * object, to be read after DoModal returns IDOK.
 */
#include "platform/ui/CommonDialogs.h"

#include <QDir>
#include <QFileInfo>

CFileDialog::CFileDialog(BOOL openFileDialog, const QString& defaultExt, const QString& fileName, UINT flags,
                         const QString& filter, QWidget* parent)
    : m_open(openFileDialog), m_defaultExt(defaultExt), m_fileName(fileName), m_flags(flags), m_filter(filter),
      m_parent(parent)
{
}

INT_PTR CFileDialog::DoModal()
{
    QString initial = m_fileName;
    // The folder applies to an empty or relative name: "/x" with "a.jpg" starts at "/x/a.jpg",
    // while an absolute name ignores it.
    if (!m_initialDir.isEmpty() && (initial.isEmpty() || QFileInfo(initial).isRelative()))
        initial = initial.isEmpty() ? m_initialDir : QDir(m_initialDir).filePath(initial);
    // Emptied first, so a cancelled save does not return the previous run's path.
    m_paths.clear();
    if (m_open) {
        if (!vx::ui::PickOpenFiles(m_parent, m_title, initial, m_filter, m_flags, m_paths))
            return IDCANCEL;
        return IDOK;
    }
    QString chosen;
    if (!vx::ui::PickSaveFile(m_parent, m_title, initial, m_filter, m_flags, chosen))
        return IDCANCEL;
    // With "jpg", a chosen "scan" becomes "scan.jpg"; "scan.png" stays.
    if (!m_defaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += u'.' + m_defaultExt;
    m_paths << chosen;
    return IDOK;
}

QString CFileDialog::GetFileName() const { return QFileInfo(GetPathName()).fileName(); }

CColorDialog::CColorDialog(COLORREF initial, DWORD, QWidget* parent) : m_colour(initial), m_parent(parent) {}

INT_PTR CColorDialog::DoModal()
{
    COLORREF chosen = m_colour;
    if (!vx::ui::PickColor(m_parent, m_colour, chosen))
        return IDCANCEL;
    m_colour = chosen;
    return IDOK;
}
