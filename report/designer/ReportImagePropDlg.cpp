/*
 * Keeps the image properties dialog's widgets and its model in step. Take copies typed text and
 * list selections into the model, a model handler reacts to the choice, and Show writes the
 * resulting state back to the widgets. Each handled command runs in that order, because Show would
 * otherwise overwrite input the model has not seen yet. OK takes the input once more and closes
 * the dialog only when the model returns no message.
 */
#include "report/designer/ReportImagePropDlg.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/CommonDialogs.h"
#include "report/designer/ReportDoc.h"
#include "resources/StringTable.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

using namespace vx::report;
using namespace vx::report::imgdlg;

CReportImagePropDlg::CReportImagePropDlg(QWidget* owner, CReportDoc* page) : CDialog(5484, owner), m_pPage(page) {}

BOOL CReportImagePropDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Show reads the model's controls, so the model is initialised after the base dialog and
    // before Show.
    ImagePropModel::OnInitDialog();
    Show();
    return TRUE;
}

void CReportImagePropDlg::Show()
{
    for (auto& [id, c] : controls) {
        QWidget* w = GetDlgItemWidget(id);
        // A control of the model without a widget in the dialog is skipped.
        if (!w)
            continue;
        w->setEnabled(c.enabled);
        w->setVisible(c.visible);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The file name field keeps the read-only state its widget already has; the model's
            // flag is not applied to it.
            if (id != kFileName)
                edit->setReadOnly(c.readOnly);
            // setText moves the cursor to the end and drops the selection, so a field that already
            // shows the text is left alone.
            if (edit->text() != c.text)
                edit->setText(c.text);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList now;
            for (int k = 0; k < combo->count(); ++k)
                now << combo->itemText(k);
            // Filling a combo box or changing its index emits signals as a user's choice does;
            // blocking them keeps Show from setting off another command.
            const QSignalBlocker block(combo);
            if (now != c.entries) {
                combo->clear();
                combo->addItems(c.entries);
            }
            // A selection past the end shows nothing: index 3 in a list of 3 entries becomes -1.
            combo->setCurrentIndex(c.selection < combo->count() ? c.selection : -1);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->isCheckable()) {
            const QSignalBlocker block(button);
            button->setChecked(c.checked);
        }
    }
}

// Check boxes and radio buttons are not read here. Their clicks reach the model through the
// handlers in OnCommand.
void CReportImagePropDlg::Take()
{
    for (auto& [id, c] : controls) {
        QWidget* w = GetDlgItemWidget(id);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            c.text = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            c.selection = combo->currentIndex();
    }
}

void CReportImagePropDlg::OnBrowse()
{
    CFileDialog dlg(TRUE, QString(), QString(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, vx::res::LoadString(6139), this);
    // The qualified name is needed because this class's OnBrowse hides the model's. A cancelled
    // file dialog leaves the model as it was.
    if (dlg.DoModal() == IDOK)
        ImagePropModel::OnBrowse(dlg.GetPathName());
}

BOOL CReportImagePropDlg::OnCommand(UINT id, UINT code)
{
    auto selection = [&](int list) {
        auto* combo = qobject_cast<QComboBox*>(GetDlgItemWidget(list));
        // -1 stands for no selection, and also for a missing combo box.
        return combo ? combo->currentIndex() : -1;
    };
    const int control = static_cast<int>(id);
    if (code == CBN_SELCHANGE && (control == kPictureList || control == kViewList || control == kSpacingList)) {
        Take();
        if (control == kPictureList)
            OnSelectPicture(selection(kPictureList));
        else if (control == kViewList)
            OnSelectView(selection(kViewList));
        else
            OnSelectSpacing(selection(kSpacingList));
        Show();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        bool handled = true;
        Take();
        switch (control) {
        case kSingle: OnSingleImage(); break;
        case kRange: OnImagesInRange(); break;
        case kAllVisible: OnAllVisibleSections(); break;
        case kLifeSize: OnLifeSize(); break;
        case kFit: OnFitToWindow(); break;
        case kOverlaysYes: OnOverlays(true); break;
        case kOverlaysNo: OnOverlays(false); break;
        case kRightCondyle: OnCondyle(true); break;
        case kLeftCondyle: OnCondyle(false); break;
        case kBrowse: OnBrowse(); break;
        // A click not listed here goes on to the base class below, with the input already taken.
        default: handled = false; break;
        }
        if (handled) {
            Show();
            return TRUE;
        }
    }
    return CDialog::OnCommand(id, code);
}

void CReportImagePropDlg::OnOK()
{
    Take();
    ImagePropPage page;
    // Without a page the model gets a default ImagePropPage.
    if (m_pPage) {
        const ReportPaper& p = m_pPage->m_Paper;
        page = {p.width, p.height, p.left, p.top, p.right, p.bottom};
    }
    ImagePropStudy study;
    study.slices = theApp.m_StudyInfo.m_nNumSlices;
    study.columns = theApp.m_StudyInfo.m_nColumns;
    study.rows = theApp.m_StudyInfo.m_nRows;
    study.voxelSize = theApp.m_StudyInfo.m_dVoxelSize;
    // A message means the input was refused: it is shown and the dialog stays open, since
    // CDialog::OnOK is not reached.
    if (const auto message = OnOk(page, study)) {
        theApp.MessageBoxWithCaptionId(this, message->Text(), 5847, MB_OK);
        return;
    }
    CDialog::OnOK();
}
