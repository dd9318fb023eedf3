// The about box and the start-up splash (template 5445): the program's picture with five figures of the workstation
// painted over its lower right part (physical memory, memory including the page file, free disk space of the image
// root). Modal from the Help menu (top-most, Esc, Enter, the close box or a click end it); modeless as the splash
// with m_bSplash set before Create (not top-most; a click hides it, its owner destroys it later).
#pragma once

#include "platform/SystemInfo.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialog.h"
#include "resources/StringIds.h"

#include <QString>

#include <array>
#include <cstdint>

// The five figure rows: label string ids and the values as the about box prints them.
struct AboutFigures {
    static constexpr UINT kLabelIds[5] = {IDS_ABOUT_TOTAL_PHYSICAL, IDS_ABOUT_AVAILABLE_PHYSICAL, IDS_ABOUT_TOTAL_MEMORY,
                                          IDS_ABOUT_TOTAL_AVAILABLE, IDS_ABOUT_DISK_SPACE};
    std::array<QString, 5> values;
};
// Memory in MB ("%d"; each byte count shifted right by 20 bits on its own, rows 3 and 4 adding two such figures) and
// the free space available to the user in GB ("%0.1f"); "n/a" when the free space could not be read.
AboutFigures MakeAboutFigures(const vx::MemoryStatus& memory, bool diskRead, std::uint64_t freeBytesForUser);
// The figures of this machine now, with the free space of `imageRoot`.
AboutFigures ReadAboutFigures(const QString& imageRoot);

class CAboutDialog : public CDialog {
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
    ~CAboutDialog() override;

    bool m_bSplash = false;   // set by the owner before Create: the start-up splash

    const CBitmap& GetPicture() const { return m_bmpPicture; }

protected:
    BOOL OnInitDialog() override;
    void showEvent(QShowEvent* e) override;      // WM_SHOWWINDOW
    void paintEvent(QPaintEvent* e) override;    // WM_PAINT
    void mousePressEvent(QMouseEvent* e) override;  // WM_LBUTTONDOWN

private:
    CBitmap m_bmpPicture;
    RECT m_rcClient{};
};
