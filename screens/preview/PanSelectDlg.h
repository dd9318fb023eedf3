// How the panoramic curve of a loaded study is obtained: the automatic arch curve (0), automatic arch detection (1),
// manual arch settings (2) or none (3). Shown modally by the main window; in its choosing state it offers the four
// methods, OK and Set As Default; started at once (or after OK) it runs the chosen method by posting its command to
// the main window (6285, 6283, 6284, 6287) and, for the automatic curve, stays open as a progress box (message 6281)
// until the main window ends it with IDOK or the user cancels the run.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CPanSelectDlg : public CDialog {
public:
    static constexpr UINT IDD = 6289;
    static constexpr int ID_PROGRESS = 6295;
    static constexpr int ID_METHOD_ZAVRIN = 6290;
    static constexpr int ID_METHOD_NONE = 6293;
    static constexpr int ID_SET_AS_DEFAULT = 6294;
    // Commands posted to the main window.
    static constexpr UINT ID_PAN_METHOD_AUTOMATIC = 6283;
    static constexpr UINT ID_PAN_METHOD_MANUAL = 6284;
    static constexpr UINT ID_PAN_METHOD_ZCF = 6285;
    static constexpr UINT ID_PAN_METHOD_NONE = 6287;
    // Sent (and waited for) before the automatic curve starts on a rotated volume.
    static constexpr UINT ID_RESET_VOLUME_ROTATION = 35233;
    // Progress of the automatic curve, wParam the percent.
    static constexpr UINT WM_ZAVRIN_PROGRESS = 6281;

    // Reads the default method from the profile ("Defaults"/"PanMethod", 0 when missing): above 3 gives 3, below 0
    // gives 0, and 0 gives 1 when the automatic curve is not offered.
    CPanSelectDlg(CWndBase* parent, BOOL startAtOnce, BOOL zavrinAvailable);

    // Set by the creator before DoModal.
    BYTE m_bZavrinActive = 0;     // the automatic curve's panoramic is in use
    BYTE m_bVolumeRotated = 0;
    BYTE m_bZavrinCancelled = 0;  // the last automatic curve run was cancelled

    BOOL m_bStartAtOnce;
    BOOL m_bZavrinAvailable;
    int m_nDefaultMethod = 0;
    int m_nMethod = 0;

    // Clamps the profile's value as the constructor does.
    static int ClampMethod(int value, BOOL zavrinAvailable);

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    void StartMethod();
    void UpdateControls();
    void OnSetAsDefault();
    void PostToParent(UINT command);
    // The checked radio button as a method (the current one when none is checked).
    int ReadMethod() const;

    CWndBase* m_pParentWnd;
    CProgressCtrl m_Progress;
    bool m_bProgressLayout = false;
};
