// The window that guides nerve-canal marking on the Implant screen: a modeless window kept above the screen, with a
// disclaimer, the how-to text of the current phase and the buttons that act on the marks. In the marking phase
// "Remove Last Point" takes back the last mark and the side buttons (shown only when their side has enough points)
// start the estimation; in the confirmation phase the first button becomes "Edit Points" and "Confirm" appears.
// The screen owns it and does the work; the window only forwards its buttons.
#pragma once

#include "platform/ui/Dialog.h"

class CvPanDialog;
class QTextEdit;

class CNervecanalMarkInstructions : public CDialog {
public:
    static constexpr UINT IDD = 5475;
    static constexpr int IDC_DISCLAIMER = 5187;
    static constexpr int IDC_HOW_TO = 5188;
    static constexpr int IDC_REMOVE_LAST = 5320;
    static constexpr int IDC_LEFT_CANAL = 5036;
    static constexpr int IDC_RIGHT_CANAL = 5037;
    static constexpr int IDC_BOTH_CANALS = 5035;

    explicit CNervecanalMarkInstructions(CvPanDialog* screen);

    void ShowMarkingPhase();
    void ShowConfirmationPhase();
    // The three side buttons as the screen's marks allow.
    void ShowSideButtons(bool left, bool right, bool both);

    CWndRef m_btnLeft;
    CWndRef m_btnRight;
    CWndRef m_btnBoth;
    QString m_szRemoveLastText;
    BYTE m_bConfirmationPhase = 0;

    QTextEdit* RichEdit(int id) const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnCancel() override;
    void OnOK() override {}
    bool event(QEvent* e) override;

private:
    CvPanDialog* m_pScreen;
};
