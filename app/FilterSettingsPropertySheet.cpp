/*
 * Lets the user pick an image filter per view on five tabbed pages that share one class and differ
 * only in dialog template and row table. A row's value is loaded from the profile into
 * m_aRowValues, and the check boxes only mirror it. Loading and clicking both go through
 * OnBoxClicked, which keeps boxes and value in step. Saving reads the values, not the boxes, so it
 * still works once the sheet has closed.
 */
#include "app/FilterSettingsPropertySheet.h"

#include "app/VexaLumoraApp.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

namespace {

const QString kSection = QStringLiteral("FilterSettings");

// Pages hold only a span of their table, so the tables must outlive them. First boxes are five
// apart because a row takes five consecutive numbers: Pre1 has 5041 to 5045, Pre2 starts at 5046.
constexpr FilterSettingsRow kPreviewRows[] = {
    {u"Pre1", 5041, 1}, {u"Pre2", 5046, 1}, {u"Pre3", 5051, 1}, {u"Pre4", 5056, 1}};
constexpr FilterSettingsRow kImplantRows[] = {{u"Imp1", 5061, 1}, {u"Imp2", 5066, 1}, {u"Imp3", 5071, 1}};
constexpr FilterSettingsRow kTmjRows[] = {
    {u"TMJ1", 5076, 1}, {u"TMJ2", 5081, 1}, {u"TMJ3", 5086, 1}, {u"TMJ4", 5091, 1}};
constexpr FilterSettingsRow kMprRows[] = {
    {u"MPR1", 5096, 1}, {u"MPR2", 5101, 1}, {u"MPR3", 5106, 1}, {u"MPR4", 5111, 1}};
constexpr FilterSettingsRow kCephRows[] = {
    {u"Ceph1", 5116, 16}, {u"Ceph2", 5121, 1}, {u"Ceph3", 5126, 1}, {u"Ceph4", 5131, 1}, {u"Ceph5", 5136, 1}};

} // namespace

// The box vector gets its full size here and is not resized, as DoDataExchange passes its elements
// by index.
CFilterSettingsPage::CFilterSettingsPage(UINT templateId, std::span<const FilterSettingsRow> rows)
    : CPropertyPage(templateId), m_rows(rows), m_aBoxes(rows.size() * 5), m_aRowValues(rows.size(), 0)
{
}

void CFilterSettingsPage::DoDataExchange(CDataExchange* pDX)
{
    for (size_t row = 0; row < m_rows.size(); ++row)
        for (int column = 0; column < 5; ++column)
            DDX_Control(pDX, m_rows[row].firstBox + column, m_aBoxes[row * 5 + static_cast<size_t>(column)]);
}

BOOL CFilterSettingsPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_bWindowMade = true;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        // With 0 as default, an absent key and a stored 0 look alike; both take unsetValue, so
        // Ceph1 starts at 16, its fifth box.
        const int stored = static_cast<int>(theApp.GetProfileInt(kSection, QString::fromUtf16(m_rows[row].key), 0));
        m_aRowValues[row] = stored == 0 ? m_rows[row].unsetValue : stored;
    }
    ShowFilterSettings();
    return TRUE;
}

void CFilterSettingsPage::ShowFilterSettings()
{
    // A stored 3 matches no mode: no box is checked, and saving writes the 3 back unless the user
    // clicks in that row.
    for (size_t row = 0; row < m_rows.size(); ++row)
        for (int column = 0; column < 5; ++column)
            if (m_aRowValues[row] == kFilterColumnModes[column]) {
                OnBoxClicked(static_cast<int>(row), column);
                break;
            }
}

void CFilterSettingsPage::OnBoxClicked(int row, int column)
{
    for (int k = 0; k < 5; ++k)
        m_aBoxes[static_cast<size_t>(row) * 5 + static_cast<size_t>(k)].SetCheck(k == column ? BST_CHECKED
                                                                                             : BST_UNCHECKED);
    m_aRowValues[static_cast<size_t>(row)] = kFilterColumnModes[column];
    SetModified(TRUE);
}

BOOL CFilterSettingsPage::OnCommand(UINT id, UINT code)
{
    if (code == BN_CLICKED)
        for (size_t row = 0; row < m_rows.size(); ++row) {
            // On the preview page id 5048 gives 7 for Pre1, out of range, then 2 for Pre2, which
            // takes mode 4.
            const int column = static_cast<int>(id) - m_rows[row].firstBox;
            if (column >= 0 && column < 5) {
                OnBoxClicked(static_cast<int>(row), column);
                return TRUE;
            }
        }
    return CPropertyPage::OnCommand(id, code);
}

void CFilterSettingsPage::SaveFilterSettings()
{
    // Before OnInitDialog the values are still the constructor's zeros, and writing them would
    // replace the stored choices.
    if (!m_bWindowMade)
        return;
    for (size_t row = 0; row < m_rows.size(); ++row)
        theApp.WriteProfileInt(kSection, QString::fromUtf16(m_rows[row].key), m_aRowValues[row]);
}

BOOL CFilterSettingsPage::OnApply()
{
    SaveFilterSettings();
    SetModified(FALSE);
    return CPropertyPage::OnApply();
}

CFilterSettingsPreview::CFilterSettingsPreview() : CFilterSettingsPage(5461, kPreviewRows) {}
CFilterSettingsImp::CFilterSettingsImp() : CFilterSettingsPage(5459, kImplantRows) {}
CFilterSettingsTmj::CFilterSettingsTmj() : CFilterSettingsPage(5463, kTmjRows) {}
CFilterSettingsMPR::CFilterSettingsMPR() : CFilterSettingsPage(5460, kMprRows) {}
CFilterSettingsCeph::CFilterSettingsCeph() : CFilterSettingsPage(5458, kCephRows) {}

CFilterSettingsPropertySheet::CFilterSettingsPropertySheet(const QString& caption, QWidget* parent, UINT firstPage)
    : CPropertySheet(caption, parent, firstPage)
{
}

BOOL CFilterSettingsPropertySheet::OnInitDialog()
{
    CPropertySheet::OnInitDialog();
    SetTopMost(TRUE);
    return TRUE;
}

INT_PTR RunFilterSettingsSheet(QWidget* parent)
{
    CFilterSettingsPropertySheet sheet(vx::res::LoadString(IDS_FILTER_SETTINGS_TITLE), parent, 0);
    CFilterSettingsPreview preview;
    CFilterSettingsImp implant;
    CFilterSettingsTmj tmj;
    CFilterSettingsMPR mpr;
    CFilterSettingsCeph ceph;
    CFilterSettingsPage* const pages[] = {&preview, &implant, &tmj, &mpr, &ceph};
    for (CFilterSettingsPage* page : pages) {
        page->m_psp.dwFlags = PSP_USECALLBACK;   // no Help button
        sheet.AddPage(page);
    }
    sheet.m_psh.dwFlags = PSH_PROPSHEETPAGE;
    const INT_PTR result = sheet.DoModal();
    // The pages are still alive here with their values. Any other result writes nothing at this
    // point, but choices already applied stay in the profile.
    if (result == IDOK)
        for (CFilterSettingsPage* page : pages)
            page->SaveFilterSettings();
    return result;
}
