// The application's message filter, hot-key letters and commands.
#include "app/FilterSettingsPropertySheet.h"
#include "app/VexaLumoraApp.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/MessageHook.h"
#include "resources/StringTable.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"

#include <QWidget>

namespace {

constexpr UINT IDS_HOT_KEY_MAIN = 5641;
constexpr UINT IDS_HOT_KEY_ALT = 5752;
constexpr UINT ID_SET_FILTERS = 35177;
constexpr UINT ID_HELP = 57670;

// The program's own windows are the windows of the platform's window layer; the UI service's message boxes and
// pickers and the pop-up menus are not, and keep their keys.
bool IsProgramWindow(QWidget* widget)
{
    return widget && dynamic_cast<CWndBase*>(widget->window()) != nullptr;
}

bool IsBusyFiltered(UINT message)
{
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_CLOSE;
}

// The first character of a string-table text, 0 for an empty text; false when the id has no text.
bool LoadHotKeyLetter(UINT id, char16_t& letter)
{
    QString text;
    if (!vx::res::LoadString(id, text))
        return false;
    letter = text.isEmpty() ? u'\0' : static_cast<char16_t>(text.front().unicode());
    return true;
}

} // namespace

BOOL CVexaLumoraApp::PreTranslateMessage(MSG* pMsg)
{
    if (m_bBusy && IsBusyFiltered(pMsg->message)) {
        if (pMsg->message != WM_MOUSEMOVE && pMsg->message != WM_CLOSE)
            MessageBeep(MB_ICONEXCLAMATION);
        return TRUE;
    }
    CDialog* main = GetMainWindowDialog();
    CWndBase* implant = GetImplantScreenWindow();
    switch (pMsg->message) {
    case WM_KEYDOWN:
        if (pMsg->wParam == VK_ESCAPE) {
            if (IsProgramWindow(pMsg->hwnd)) {
                // The windows still see Escape in their pre-translation (a splitter's drag ends on it); no window
                // receives it, so no dialog of the program ends on it.
                vx::ui::WalkPreTranslateTree(pMsg);
                return TRUE;
            }
            break;
        }
        if ((pMsg->wParam == VK_F2 || pMsg->wParam == VK_F3) && implant)
            return implant->PreTranslateMessage(pMsg);
        if (pMsg->wParam == 'C' && main)
            main->PreTranslateMessage(pMsg);
        break;
    case WM_KEYUP:
        if (main)
            return main->PreTranslateMessage(pMsg);
        break;
    case WM_SYSKEYDOWN:
        if (pMsg->wParam == 'S' && main)
            return main->PreTranslateMessage(pMsg);
        break;
    default: break;
    }
    return vx::ui::WalkPreTranslateTree(pMsg);
}

BOOL CVexaLumoraApp::LoadHotKeyLetters()
{
    const bool main = LoadHotKeyLetter(IDS_HOT_KEY_MAIN, m_wHotKeyMain);
    const bool alt = LoadHotKeyLetter(IDS_HOT_KEY_ALT, m_wHotKeyAlt);
    return main && alt ? TRUE : FALSE;
}

void CVexaLumoraApp::OnSetFilters()
{
    RunFilterSettingsSheet(GetMainWindowDialog());
}

BOOL CVexaLumoraApp::IsAppCommand(UINT id)
{
    return id == ID_SET_FILTERS || id == ID_HELP;
}

BOOL CVexaLumoraApp::OnAppCommand(UINT id)
{
    switch (id) {
    case ID_SET_FILTERS: OnSetFilters(); return TRUE;
    case ID_HELP: return TRUE;   // the program has no help file of its own
    default: return FALSE;
    }
}
