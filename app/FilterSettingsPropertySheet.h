// The "Filter Settings Setup" property sheet: per screen one page, per image view one row of five check boxes that act
// as one radio group, choosing the view's FilterMode. The choices live in the profile section "FilterSettings", one
// integer per view ("Pre1"...). A page loads its rows when its tab is first shown and writes them at Apply and OK; a
// page never shown writes nothing. The screens read the keys themselves at their next filtering.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"

#include <QString>

#include <span>
#include <vector>

// One row: its profile key, the number of its first box (the row's five boxes are numbered on) and the value an
// unset key (absent or 0) shows.
struct FilterSettingsRow {
    const char16_t* key;
    int firstBox;
    int unsetValue;
};

// The FilterMode of the boxes of a row, by position: "Sharpen Mild", "Normal", "Hard", "Sharp", "Very Sharp".
inline constexpr int kFilterColumnModes[5] = {2, 1, 4, 8, 16};

class CFilterSettingsPage : public CPropertyPage {
public:
    CFilterSettingsPage(UINT templateId, std::span<const FilterSettingsRow> rows);

    // Checks in every row the box of the row's value (a value that is no column leaves the row as it is).
    void ShowFilterSettings();
    // Writes every row's value to its key; nothing when the page's window was never made.
    void SaveFilterSettings();

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    int GetRowValue(int row) const { return m_aRowValues[static_cast<size_t>(row)]; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    void OnBoxClicked(int row, int column);

    std::span<const FilterSettingsRow> m_rows;
    std::vector<CButton> m_aBoxes;   // five per row, in control-number order
    std::vector<int> m_aRowValues;
    bool m_bWindowMade = false;
};

class CFilterSettingsPreview : public CFilterSettingsPage {
public:
    CFilterSettingsPreview();
};
class CFilterSettingsImp : public CFilterSettingsPage {
public:
    CFilterSettingsImp();
};
class CFilterSettingsTmj : public CFilterSettingsPage {
public:
    CFilterSettingsTmj();
};
class CFilterSettingsMPR : public CFilterSettingsPage {
public:
    CFilterSettingsMPR();
};
class CFilterSettingsCeph : public CFilterSettingsPage {
public:
    CFilterSettingsCeph();
};

class CFilterSettingsPropertySheet : public CPropertySheet {
public:
    CFilterSettingsPropertySheet(const QString& caption, QWidget* parent = nullptr, UINT firstPage = 0);

protected:
    BOOL OnInitDialog() override;
};

// The "Set Filters" command: builds the sheet with its five pages (Preview, Implant, TMJ, MPR, Ceph), runs it and
// after OK stores every page once more in that order. Returns the sheet's result.
INT_PTR RunFilterSettingsSheet(QWidget* parent = nullptr);
