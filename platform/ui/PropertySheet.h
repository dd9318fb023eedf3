// Property sheets: a modal dialog with one tab per page and OK, Cancel and Apply (Help only when asked for).
//  - A page's window (and with it its OnInitDialog) is made when its tab is first shown; the start page is shown
//    when the sheet opens. A page's tab label is its template's caption.
//  - SetModified(TRUE) on a page enables Apply. Apply and OK first ask the active page (OnKillActive, which takes the
//    data from its controls), then call OnApply of every page made so far; when all agree, Apply clears the pages'
//    modified state (Apply disabled again) and OK ends the sheet with IDOK. Cancel calls OnCancel of the pages made
//    so far and ends with IDCANCEL.
//  - In tests the sheet runs through the responder like any dialog (Interaction::window is the sheet; answer IDOK,
//    IDCANCEL or ID_APPLY_NOW, or work it with SetActivePage / PressButton).
#pragma once

#include "platform/ui/Dialog.h"

#include <QPointer>

#include <vector>

class QPushButton;
class QTabWidget;
class CPropertySheet;

constexpr UINT ID_APPLY_NOW = 0x3021;
constexpr UINT IDHELP = 9;
constexpr int PSBTN_OK = 3;
constexpr int PSBTN_APPLYNOW = 4;
constexpr int PSBTN_CANCEL = 5;
constexpr int PSBTN_HELP = 6;
constexpr DWORD PSP_DEFAULT = 0x0000;
constexpr DWORD PSP_HASHELP = 0x0020;
constexpr DWORD PSP_USECALLBACK = 0x0080;
constexpr DWORD PSH_DEFAULT = 0x0000;
constexpr DWORD PSH_PROPSHEETPAGE = 0x0008;
constexpr DWORD PSH_NOAPPLYNOW = 0x0080;
constexpr DWORD PSH_HASHELP = 0x0200;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId);

    // Marks the page changed (enables the sheet's Apply) or unchanged.
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return m_modified ? TRUE : FALSE; }
    CPropertySheet* GetSheet() const;
    // The tab label: the template's caption.
    QString GetTitle() const;

    // The page becomes the active one; the default agrees.
    virtual BOOL OnSetActive();
    // The page stops being active (another tab, Apply, OK); the default takes the data from the controls.
    virtual BOOL OnKillActive();
    // Apply or OK; the default calls OnOK and agrees.
    virtual BOOL OnApply();
    // The defaults do nothing: a page never ends the sheet itself.
    void OnOK() override;
    void OnCancel() override;

    struct {
        DWORD dwFlags = PSP_DEFAULT;
    } m_psp;

private:
    friend class CPropertySheet;
    BOOL CreatePage(QWidget* container);

    QPointer<CPropertySheet> m_sheet;
    bool m_modified = false;
};

class CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    // Pages stay the caller's (they may be destroyed before or after the sheet); add them before DoModal.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const;
    CPropertyPage* GetActivePage() const { return GetPage(GetActiveIndex()); }
    BOOL SetActivePage(int index);
    // PSBTN_OK, PSBTN_CANCEL, PSBTN_APPLYNOW, PSBTN_HELP, as if the user pressed it.
    BOOL PressButton(int button);
    BOOL IsApplyEnabled() const;
    BOOL DestroyWindow() override;

    struct {
        DWORD dwFlags = PSH_DEFAULT;
    } m_psh;

protected:
    BOOL BuildWindow(QWidget* parent) override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    friend class CPropertyPage;
    void OnTabChanged(int index);
    bool ApplyPages();
    void UpdateApply();
    void DetachPages();

    QString m_caption;
    UINT m_startPage = 0;
    std::vector<QPointer<CPropertyPage>> m_pages;   // the caller's; a page destroyed first drops out
    std::vector<QWidget*> m_containers;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_apply = nullptr;
    int m_active = -1;
};
