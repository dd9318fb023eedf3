// Small dialogs that ask one thing or show one state. Each exchanges its inputs and results through public members that
// the caller sets before and reads after DoModal:
//   CAskContourlinesDialog (5446)           which jaws get a contour line
//   CAskWorkupNameDialog (5447)             the name of a work-up
//   CExploreViewPlaybackSpeed (5456)        the movie speed of the MPR screen's explore view, in per cent
//   CProgressCtrlWaitLoadReadyDialog (5501) modeless wait box with a progress bar while a dataset gets ready
//   CBePatientDialog (5451)                 a caption-only wait note
// The read/write access test of the image database is in CheckReadWriteAccessDialog.h.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <QString>

class CAskContourlinesDialog : public CDialog {
public:
    explicit CAskContourlinesDialog(QWidget* parent = nullptr);

    CButton m_btnMandible;
    CButton m_btnMaxilla;
    bool m_bMandibleStart = false;   // inputs: the jaws that have a contour line now
    bool m_bMaxillaStart = false;
    bool m_bMandible = false;        // results after OK
    bool m_bMaxilla = false;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

class CAskWorkupNameDialog : public CDialog {
public:
    explicit CAskWorkupNameDialog(QWidget* parent = nullptr);

    QString m_szCaption;      // input: the window caption
    QString m_szWorkupName;   // input and result (edit 5184)

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};

class CExploreViewPlaybackSpeed : public CDialog {
public:
    explicit CExploreViewPlaybackSpeed(QWidget* parent = nullptr);

    static constexpr int kMaxSpeedText = 1023;

    CEdit m_editSpeed;
    QString m_szSpeed;   // input and result: the speed in per cent as text; Esc leaves it as the caller set it

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

class CProgressCtrlWaitLoadReadyDialog : public CDialog {
public:
    explicit CProgressCtrlWaitLoadReadyDialog(QWidget* parent = nullptr);

    CProgressCtrl m_Progress;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};

class CBePatientDialog : public CDialog {
public:
    explicit CBePatientDialog(QWidget* parent = nullptr);
};
