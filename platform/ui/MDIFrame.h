// The multiple-document frame and its child windows, as the report designer needs them: a top-level main window
// whose scrolling client holds the document windows (one shown at a time by the frame), a toolbar whose entries can
// be replaced by combo boxes and whose tooltips are asked of a window, and a status bar.
//  - CMDIFrameWnd: LoadFrame shows it; the client is its central widget (GetMDIClientSize is the size the pages see).
//  - The client takes WM_VSCROLL SB_LINEUP / SB_LINEDOWN from its children: one line of its vertical scroll bar.
//  - CMDIChildWnd: a CWnd placed in the client; keys pressed while it has the focus arrive as OnKeyDown.
#pragma once

#include "platform/ui/Wnd.h"

#include <QImage>
#include <QMainWindow>

#include <functional>
#include <vector>

class QComboBox;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QAction;
class CMDIChildWnd;

constexpr UINT SB_LINEUP = 0;
constexpr UINT SB_LINEDOWN = 1;

// The scrolling area that holds the document windows.
class CMDIClient : public CWnd {
public:
    explicit CMDIClient(QWidget* parent);
    // The widget the document windows are children of.
    QWidget* Canvas() const { return m_canvas; }
    // The canvas follows its children: as large as the viewport, grown to hold every visible child.
    void RecalcLayout();
    QSize ViewportSize() const;
    int VerticalPosition() const;
    BOOL HasVerticalScrollBar() const;
    // The horizontal scroll bar: its position, its largest position (0: the canvas fits) and a move to a position.
    int HorizontalPosition() const;
    int HorizontalRange() const;
    void SetHorizontalPosition(int position);

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QScrollArea* m_scroll = nullptr;
    QWidget* m_canvas = nullptr;
};

class CMDIFrameWnd : public QMainWindow, public CWndBase {
public:
    explicit CMDIFrameWnd(QWidget* parent = nullptr);
    ~CMDIFrameWnd() override;

    // Makes the frame's client and shows it (maximised with WS_MAXIMIZE). TRUE when made.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW);
    CMDIClient* GetMDIClient() const { return m_pClient; }
    QSize GetMDIClientSize() const;
    BOOL DestroyWindow() override;

protected:
    // WM_CREATE: -1 fails the frame.
    virtual int OnCreate() { return 0; }
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    CMDIClient* m_pClient = nullptr;
};

class CMDIChildWnd : public CWnd {
public:
    CMDIChildWnd();
    // Places the window in the frame's client at `rect`; shown with WS_VISIBLE.
    BOOL Create(const QString& title, DWORD style, const RECT& rect, CMDIFrameWnd* frame);
    CMDIFrameWnd* GetMDIFrame() const { return m_pFrame; }
    // The MDI client that holds the window.
    CMDIClient* GetMDIClient() const;

protected:
    // A key went down: the virtual key, the repeat count and the key flags.
    virtual void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    void keyPressEvent(QKeyEvent* e) override;
    // The window keeps its own mouse buttons: passed on to the client and the frame, a press would count there as
    // the last click, so that the window's next press never made a double click.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

    CMDIFrameWnd* m_pFrame = nullptr;
};

// The toolbar: entries by command id (0 for a separator). A button sends WM_COMMAND with its id to the frame; an
// entry can give its place to a combo box; the tooltip of an entry is asked of a callback (empty: none).
class CToolBar {
public:
    CToolBar() = default;
    CToolBar(const CToolBar&) = delete;
    CToolBar& operator=(const CToolBar&) = delete;

    BOOL CreateEx(CMDIFrameWnd* frame);
    // The entries in order (the bar's resource).
    BOOL LoadToolBar(const std::vector<UINT>& entries, const std::function<QString(UINT)>& buttonText = {});
    // A second row of the bar that starts at entry `id`, so that a long bar with labelled buttons needs no
    // overflow menu; call before LoadToolBar.
    void BreakRowBefore(UINT id) { m_breakBefore = id; }
    // The button images: a strip of `width` x `height` pictures, one per entry that is no separator (combos count),
    // whose top-left pixel's colour is transparent. The buttons show their picture beside their label.
    BOOL SetButtonImages(const QImage& strip, int width, int height);
    // A drop-down list in place of entry `id`, `width` pixels wide, notifying the frame as control `id`.
    QComboBox* ReplaceWithCombo(UINT id, int width);
    // Removes a combo made by ReplaceWithCombo (the entry shows nothing until replaced again).
    void RemoveCombo(UINT id);
    QComboBox* GetCombo(UINT id) const;
    void SetToolTipSource(std::function<QString(UINT)> source) { m_tooltips = std::move(source); }
    // The tooltip of entry `id` as the source gives it.
    QString ToolTipFor(UINT id) const { return m_tooltips ? m_tooltips(id) : QString(); }
    int GetHeight() const;
    QToolBar* Bar() const { return m_bar; }
    // The widget that shows entry `id` (its button or combo box) in whichever row holds it; nullptr when absent.
    QWidget* WidgetFor(UINT id) const;
    QAction* ActionFor(UINT id) const;

private:
    struct Entry {
        UINT id = 0;
        QAction* action = nullptr;     // the button, or the combo's place
        QComboBox* combo = nullptr;
        QToolBar* bar = nullptr;       // the row that holds it
    };
    const Entry* Find(UINT id) const;

    CMDIFrameWnd* m_frame = nullptr;
    QToolBar* m_bar = nullptr;
    std::vector<QToolBar*> m_rows;   // m_bar first
    UINT m_breakBefore = 0;
    std::vector<Entry> m_entries;
    std::function<QString(UINT)> m_tooltips;
};

class CStatusBar {
public:
    BOOL Create(CMDIFrameWnd* frame);
    void SetText(const QString& text);
    QStatusBar* Bar() const { return m_bar; }

private:
    QStatusBar* m_bar = nullptr;
};
