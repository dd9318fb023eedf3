/*
 * Runs a tabbed dialog whose pages belong to the caller and get their windows only when first
 * shown. BuildWindow makes an empty container per page and the buttons; a tab change goes through
 * OnTabChanged, which asks the old page to let go, creates the new one on demand and activates it.
 * Button clicks arrive in OnCommand, where OK and Apply share ApplyPages. Page, tab and container
 * use the same index, so a destroyed page keeps its slot as a null entry. Pages must be detached
 * before their containers are deleted.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/ui/ControlText.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "resources/Resources.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

// --- Page ---------------------------------------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId, nullptr) { SetEmbedded(true); }

void CPropertyPage::SetModified(BOOL changed)
{
    m_modified = changed != FALSE;
    if (m_sheet)
        m_sheet->UpdateApply();
}

CPropertySheet* CPropertyPage::GetSheet() const { return m_sheet.data(); }

QString CPropertyPage::GetTitle() const
{
    const vx::res::DialogTemplate* t = vx::res::FindDialogTemplate(GetTemplateId());
    return t && t->caption ? QString::fromUtf16(t->caption) : QString();
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// OnOK has no result, so an override of it can save but not refuse; a page that may refuse must
// override OnApply.
BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}

void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

// OnInitDialog comes last, when the controls built from the template exist; if building fails it
// isn't called.
BOOL CPropertyPage::CreatePage(QWidget* container)
{
    if (!BuildFromTemplate(container))
        return FALSE;
    move(0, 0);
    show();
    OnInitDialog();
    return TRUE;
}

// --- Sheet --------------------------------------------------------------------------------------------------------

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, UINT selectPage)
    : CDialog(0, parent), m_caption(caption), m_startPage(selectPage)
{
}

CPropertySheet::~CPropertySheet() { DetachPages(); }

// The pages are the caller's: their windows end and they leave the tab containers before those go.
void CPropertySheet::DetachPages()
{
    for (CPropertyPage* page : m_pages) {
        if (!page)
            continue;
        page->CWndBase::DestroyWindow();
        // Qt deletes a widget's children with it, so a page left inside its container would be
        // destroyed along with the tabs although the caller owns it.
        if (page->parentWidget())
            page->setParent(nullptr);
    }
}

BOOL CPropertySheet::DestroyWindow()
{
    DetachPages();
    m_tabs = nullptr;
    m_apply = nullptr;
    m_containers.clear();
    return CDialog::DestroyWindow();
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (!page)
        return;
    page->m_sheet = this;
    m_pages.emplace_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetActiveIndex() const { return m_active; }

BOOL CPropertySheet::BuildWindow(QWidget* parent)
{
    if (m_pages.empty())
        return FALSE;
    DetachPages();   // pages of an earlier run are made afresh when shown
    ReleaseChildren();
    // A widget holds only one layout, so the one from an earlier run must go before the new column
    // is set. On a first run this deletes null, which does nothing.
    delete layout();
    m_containers.clear();
    setParent(parent, Qt::Dialog);
    setWindowTitle(m_caption);
    setFont(vx::ui::DialogFont(QStringLiteral("MS Shell Dlg"), 8));

    auto* column = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setProperty(vx::ui::kBuiltProperty, true);
    column->addWidget(m_tabs);
    QSize pageSize;
    for (CPropertyPage* page : m_pages) {
        auto* container = new QWidget;
        if (!page) {   // destroyed by its owner: an empty tab keeps the page numbers
            m_containers.push_back(container);
            m_tabs->addTab(container, QString());
            continue;
        }
        if (const vx::res::DialogTemplate* t = vx::res::FindDialogTemplate(page->GetTemplateId())) {
            const vx::ui::DialogUnits u = vx::ui::DialogUnitsOf(vx::ui::DialogFont(
                t->fontFace ? QString::fromUtf16(t->fontFace) : QString(), t->fontPoints));
            // Width and height grow separately: pages of 200x100 and 150x180 give 200x180. The
            // size comes from the templates because the page windows may not exist yet.
            pageSize = pageSize.expandedTo(QSize(u.X(t->cx), u.Y(t->cy)));
        }
        m_containers.push_back(container);
        m_tabs->addTab(container, page->GetTitle());
    }
    for (QWidget* container : m_containers)
        container->setMinimumSize(pageSize);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    column->addLayout(buttons);
    const QRect none;
    auto add = [&](int id, const QString& text, bool isDefault) {
        QWidget* b = vx::ui::CreateControl(this, this, isDefault ? vx::res::ControlKind::DefPushButton
                                                                  : vx::res::ControlKind::PushButton,
                                           id, text, 0, none);
        b->setProperty(vx::ui::kBuiltProperty, true);
        buttons->addWidget(b);
        return static_cast<QPushButton*>(b);
    };
    add(IDOK, QStringLiteral("OK"), true);
    add(IDCANCEL, QStringLiteral("Cancel"), false);
    m_apply = add(ID_APPLY_NOW, QStringLiteral("&Apply"), false);
    m_apply->setEnabled(false);
    // The button is hidden rather than left out, so m_apply stays valid for UpdateApply.
    if (m_psh.dwFlags & PSH_NOAPPLYNOW)
        m_apply->hide();
    if (m_psh.dwFlags & PSH_HASHELP)
        add(IDHELP, QStringLiteral("Help"), false);

    // The marks are cleared before the start page is made, so a SetModified call from its
    // OnInitDialog isn't lost.
    for (CPropertyPage* page : m_pages)
        if (page)
            page->m_modified = false;
    SetCreated(true);
    m_active = -1;
    // A start index past the end falls back to the first page: 5 with three pages opens page 0.
    const int start = m_startPage < m_pages.size() ? static_cast<int>(m_startPage) : 0;
    {
        QSignalBlocker quiet(m_tabs);
        m_tabs->setCurrentIndex(start);
    }
    QObject::connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { OnTabChanged(index); });
    // Called directly because the selection above was made with signals blocked, and choosing the
    // tab that is already current would send none anyway.
    OnTabChanged(start);
    adjustSize();
    return TRUE;
}

void CPropertySheet::OnTabChanged(int index)
{
    if (index == m_active)
        return;
    // The tab widget has already switched when this runs, so a refusal has to switch it back;
    // m_active still names the page being left.
    if (CPropertyPage* leaving = GetPage(m_active); leaving && leaving->IsWindow() && !leaving->OnKillActive()) {
        QSignalBlocker quiet(m_tabs);   // the page keeps the focus until its data is right
        m_tabs->setCurrentIndex(m_active);
        return;
    }
    CPropertyPage* page = GetPage(index);
    if (!page)
        return;
    // Set before the page is created, so GetActivePage already answers this page during its
    // OnInitDialog and OnSetActive.
    m_active = index;
    if (!page->IsWindow())
        page->CreatePage(m_containers[static_cast<size_t>(index)]);
    page->OnSetActive();
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (!GetPage(index) || !m_tabs)
        return FALSE;
    m_tabs->setCurrentIndex(index);
    // The page being left may refuse the change, which keeps m_active as it was, so success is
    // read from there.
    return m_active == index ? TRUE : FALSE;
}

BOOL CPropertySheet::PressButton(int button)
{
    switch (button) {
    case PSBTN_OK: DispatchButton(IDOK); return TRUE;
    case PSBTN_CANCEL: DispatchButton(IDCANCEL); return TRUE;
    case PSBTN_APPLYNOW: DispatchButton(ID_APPLY_NOW); return TRUE;
    case PSBTN_HELP: DispatchButton(IDHELP); return TRUE;
    default: return FALSE;
    }
}

BOOL CPropertySheet::IsApplyEnabled() const { return m_apply && m_apply->isEnabled() ? TRUE : FALSE; }

void CPropertySheet::UpdateApply()
{
    if (!m_apply)
        return;
    bool any = false;
    for (CPropertyPage* page : m_pages)
        any = any || (page && page->IsWindow() && page->m_modified);
    m_apply->setEnabled(any);
}

bool CPropertySheet::ApplyPages()
{
    if (CPropertyPage* active = GetActivePage(); active && active->IsWindow() && !active->OnKillActive())
        return false;
    // Pages are applied in order and nothing is rolled back. If page 1 of pages 0 to 2 refuses,
    // page 0 has already been applied, page 1 is selected for the user and page 2 isn't asked.
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = m_pages[static_cast<size_t>(i)];
        if (page && page->IsWindow() && !page->OnApply()) {
            SetActivePage(i);
            return false;
        }
    }
    return true;
}

BOOL CPropertySheet::OnCommand(UINT id, UINT code)
{
    if (code != BN_CLICKED)
        return FALSE;
    switch (id) {
    case IDOK:
        if (ApplyPages())
            EndDialog(IDOK);
        return TRUE;
    case ID_APPLY_NOW:
        if (ApplyPages()) {
            for (CPropertyPage* page : m_pages)
                if (page)
                    page->m_modified = false;
            UpdateApply();
        }
        return TRUE;
    case IDCANCEL:
        // OnKillActive isn't asked here, so Cancel ends the sheet even while the active page holds
        // data it would refuse.
        for (CPropertyPage* page : m_pages)
            if (page && page->IsWindow())
                page->OnCancel();
        EndDialog(IDCANCEL);
        return TRUE;
    case IDHELP: return TRUE;
    default: return FALSE;
    }
}
