// The common file and colour dialogs in the shapes the program's code uses them, over the UI service (so a test
// answers them like any other modal interaction).
//
//     CFileDialog dlg(FALSE, u"jpg", name, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, u"JPEG image files (*.jpg)|*.jpg|", this);
//     if (dlg.DoModal() == IDOK) Save(dlg.GetPathName());
#pragma once

#include "platform/UiService.h"

class CFileDialog {
public:
    // `defaultExt` is added to a chosen name without extension (save dialogs); `fileName` may hold a folder.
    CFileDialog(BOOL openFileDialog, const QString& defaultExt = QString(), const QString& fileName = QString(),
                UINT flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const QString& filter = QString(),
                QWidget* parent = nullptr);
    INT_PTR DoModal();
    QString GetPathName() const { return m_paths.isEmpty() ? QString() : m_paths.front(); }
    QString GetFileName() const;
    QStringList GetPathNames() const { return m_paths; }
    // The initial folder (shown when the file name has none).
    QString m_initialDir;
    QString m_title;

private:
    BOOL m_open;
    QString m_defaultExt;
    QString m_fileName;
    UINT m_flags;
    QString m_filter;
    QWidget* m_parent;
    QStringList m_paths;
};

constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;

class CColorDialog {
public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, QWidget* parent = nullptr);
    INT_PTR DoModal();
    COLORREF GetColor() const { return m_colour; }

private:
    COLORREF m_colour;
    QWidget* m_parent;
};
