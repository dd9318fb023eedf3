// The program's dialog templates: id, caption, client size in dialog units, font, style and controls (id, kind, text,
// rectangle in dialog units, style). Compiled into the platform layer, which builds dialogs from them by id.
// Add a template as a constant below and list it in kDialogTemplates.
#pragma once

#include "platform/UiService.h"   // IDOK, IDCANCEL
#include "platform/ui/ResourceTypes.h"
#include "platform/ui/UiConstants.h"

#include <array>

namespace vx::res {

// The usual frame of a stand-alone dialog: caption, system menu and modal border. A change here
// reaches every template that names it. The wait notes 5451, 5499 and 5501 spell out WS_POPUP |
// WS_CAPTION instead, which leaves them without the system menu and its close box.
inline constexpr DWORD kPopupDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// 5444: the link to the 3D program; it hides and ends itself at once.
inline constexpr DialogTemplate kDialog5444{5444, u"Dialog", 186, 90, u"MS Shell Dlg", 8, kPopupDialog, {}};

// 5445: the about box and start-up splash; a pop-up with caption and system menu and no controls (it paints itself).
inline constexpr DialogTemplate kDialog5445{5445, u"About ...", 547, 285, u"MS Shell Dlg", 8,
                                            WS_POPUP | WS_CAPTION | WS_SYSMENU, {}};

// 5446: which jaws get a contour line.
inline constexpr DialogControl kControls5446[] = {
    {-1, ControlKind::GroupBox, u"Select Contour Line", 7, 7, 118, 52, 0},
    {5159, ControlKind::CheckBox, u"Mandible:", 18, 22, 90, 10, WS_TABSTOP},
    {5160, ControlKind::CheckBox, u"Maxilla:", 18, 40, 90, 10, WS_TABSTOP},
    {IDOK, ControlKind::DefPushButton, u"OK", 135, 9, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 135, 27, 50, 14, WS_TABSTOP},
};
// The client size is the extent of the controls plus a margin of 7 units: the buttons end at 135 +
// 50 = 185, giving 192, and the group box ends at 7 + 52 = 59, giving 66. Nothing derives these
// two numbers, so moving or growing a control at the edge means changing them too. The check boxes
// are independent: both, one or neither can be ticked.
inline constexpr DialogTemplate kDialog5446{5446, u"Contourline Setup", 192, 66, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5446};

// 5447: the name of a work-up (the caller sets the caption).
inline constexpr DialogControl kControls5447[] = {
    {-1, ControlKind::Static, u"Workup Name:", 7, 10, 52, 8, SS_LEFT},
    {5184, ControlKind::Edit, u"", 62, 7, 128, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {IDOK, ControlKind::DefPushButton, u"OK", 84, 28, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 140, 28, 50, 14, WS_TABSTOP},
};
// The template sets no length limit and refuses no name, so an empty or repeated name is a matter
// for the code that reads control 5184. The edit and the Cancel button both end at 190, which with
// the margin of 7 gives the width 197.
inline constexpr DialogTemplate kDialog5447{5447, u"Workup", 197, 49, u"MS Shell Dlg", 8, kPopupDialog, kControls5447};

// 5451: a caption-only wait note.
inline constexpr DialogTemplate kDialog5451{
    5451,
    u"...This copy process may take a while depending upon the speed of your media and connections. Please wait...",
    495, 2, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION, {}};

// 5456: the movie playback speed of the MPR screen's explore view.
inline constexpr DialogControl kControls5456[] = {
    {-1, ControlKind::Static, u"Movie Playback Speed:", 7, 10, 80, 8, SS_LEFT},
    {5296, ControlKind::Edit, u"", 90, 7, 30, 14, ES_NUMBER | WS_TABSTOP},
    {-1, ControlKind::Static, u"[0...100 %]", 125, 10, 42, 8, SS_LEFT},
    {IDOK, ControlKind::DefPushButton, u"OK", 62, 28, 50, 14, WS_TABSTOP},
};
// ES_NUMBER keeps out anything but digits and sets no upper bound; the range 0 to 100 appears here
// only as label text, so the code that reads control 5296 has to apply it. There is no Cancel
// button, but the system menu in kPopupDialog still offers a way to close without OK.
inline constexpr DialogTemplate kDialog5456{5456, u"Explore View", 174, 49, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5456};

// The five filter-settings pages: a grid of check boxes, one row per view and one column per filter. The boxes of a
// row have consecutive numbers in the order "Sharpen Mild", "Normal", "Hard", "Sharp", "Very Sharp"; on the page
// "Normal" stands leftmost.
inline constexpr short kFilterBoxX[5] = {147, 97, 195, 234, 273};   // by position in the row
// Top of the first row's boxes. It has to stay below the column titles, which occupy 12 to 20.
// Labels and later rows are measured from it, so a change shifts the whole grid, but neither the
// titles nor the page heights in the templates follow.
inline constexpr short kFilterRowTop = 33;

// The controls of a filter page: the five column titles, then per row its label and its five boxes (numbered on from
// `firstBox`), rows `rowStep` apart; with `twoLineLabels` a label may wrap to a second line, centred on its boxes.
template <std::size_t Rows>
constexpr std::array<DialogControl, 5 + 6 * Rows> MakeFilterPageControls(const char16_t* const (&labels)[Rows],
                                                                         int firstBox, short rowStep = 15,
                                                                         bool twoLineLabels = false)
{
    // Five titles, then six entries per row (a label and five boxes): 5 + 6 * 4 = 29 controls for
    // a page of four rows, 35 for five. The braces zero the array, which a constexpr function
    // needed before C++20, and the code below then fills every slot.
    std::array<DialogControl, 5 + 6 * Rows> c{};
    // Titles are listed as they appear from left to right, whereas the boxes are numbered with
    // "Sharpen Mild" first. So c[0] stands over box k = 1 of each row, and only the x positions
    // tie a title to its boxes, not the index.
    c[0] = {-1, ControlKind::Static, u"Normal", 88, 12, 34, 8, SS_CENTER};
    // This title belongs to box k = 0. Each title is centred on its column: here 131 + 48 / 2 =
    // 155, the same as the middle of the box, 147 + 16 / 2. Moving an entry of kFilterBoxX
    // therefore means moving its title by the same amount.
    c[1] = {-1, ControlKind::Static, u"Sharpen Mild", 131, 12, 48, 8, SS_CENTER};
    c[2] = {-1, ControlKind::Static, u"Hard", 191, 12, 24, 8, SS_CENTER};
    c[3] = {-1, ControlKind::Static, u"Sharp", 228, 12, 28, 8, SS_CENTER};
    // The rightmost title reaches 259 + 44 = 303, further than the last box, which ends at 273 +
    // 16 = 289. The title, not the box, sets the width that the grid takes up.
    c[4] = {-1, ControlKind::Static, u"Very Sharp", 259, 12, 44, 8, SS_CENTER};
    // Row r owns the slots from 5 + 6 * r on: row 0 has its label in 5 and its boxes in 6 to 10,
    // row 1 starts at 11. With four rows the last box lands in slot 28, the end of the array.
    for (std::size_t r = 0; r < Rows; ++r) {
        // The top of this row's boxes; the sum is formed in int and brought back to short. With
        // the default step of 15 the fourth row lies at 33 + 45 = 78; with a step of 18 the fifth
        // lies at 33 + 72 = 105.
        const short y = static_cast<short>(kFilterRowTop + rowStep * static_cast<short>(r));
        // Both label forms share the vertical middle of the boxes, y + 5, as a box is 10 high: the
        // tall label runs from y - 4 for 18 units, the short one from y + 1 for 8. For y = 33 that
        // middle is 38. Tall labels fill a step of 18 exactly, so a smaller step would make
        // neighbouring rows overlap. The casts are needed because y - 4 and y + 1 are ints, which
        // braces do not narrow to short by themselves.
        c[5 + 6 * r] = twoLineLabels
                           ? DialogControl{-1, ControlKind::Static, labels[r], 17, static_cast<short>(y - 4), 78, 18,
                                           SS_LEFT | SS_CENTERIMAGE}
                           : DialogControl{-1, ControlKind::Static, labels[r], 17, static_cast<short>(y + 1), 78, 8,
                                           SS_LEFTNOWORDWRAP};
        // The id encodes view and filter: (id - firstBox) / 5 is the row and the remainder is the
        // filter. On the page that starts at 5041, id 5052 gives 11, so row 2 ("A/P Image") and
        // filter 1 ("Normal"). Code that turns ids into settings depends on this order. The boxes
        // do not exclude one another; keeping one choice per row is left to the page's code.
        for (int k = 0; k < 5; ++k)
            c[5 + 6 * r + 1 + k] = {firstBox + 5 * static_cast<int>(r) + k, ControlKind::CheckBox, u"", kFilterBoxX[k], y,
                                    16, 10, WS_TABSTOP};
    }
    return c;
}

// The position in the list fixes the ids: "Panoramic Image" gets 5041 to 5045, "R/L Image" 5046 to
// 5050, "A/P Image" 5051 to 5055 and "C/C Image" 5056 to 5060. Inserting or swapping a label
// silently gives the boxes of the rows behind it other meanings.
inline constexpr const char16_t* kFilterRows5461[] = {u"Panoramic Image", u"R/L Image", u"A/P Image", u"C/C Image"};
// Three rows: the axial boxes are 5061 to 5065, the panoramic ones 5066 to 5070 and the orthogonal
// ones 5071 to 5075. The panoramic view is row 1 here but row 0 on page 5461, so a row number
// means nothing without its page.
inline constexpr const char16_t* kFilterRows5459[] = {u"Axial Image", u"Panoramic Image", u"Orthogonal Images"};
// The lateral boxes are 5076 to 5080, the axial ones 5081 to 5085, the condyle ones 5086 to 5090
// and the condyle ortho ones 5091 to 5095.
inline constexpr const char16_t* kFilterRows5463[] = {u"Right Lateral Image", u"Axial Image", u"Condyle Images",
                                                      u"Condyle Ortho Images"};
// The axial boxes are 5096 to 5100, the next two rows take 5101 to 5105 and 5106 to 5110, and "4th
// Window" takes 5111 to 5115.
inline constexpr const char16_t* kFilterRows5460[] = {u"Axial Image", u"Sagital Image", u"Coronal Image",
                                                      u"4th Window"};
// Five rows, from 5116 to 5120 for the first up to 5136 to 5140 for the last. These labels are too
// long for one line of 78 units, which is why this page is built with two-line labels.
inline constexpr const char16_t* kFilterRows5458[] = {u"Upper Left Right Lateral", u"Upper Center Right Lateral",
                                                      u"Upper Right Left Lateral", u"Lower Left AP Image",
                                                      u"Lower Center Midline Image"};
// The row count is deduced from the label array, so a label added there also enlarges this control
// array. The first ids of the five pages follow on without gaps: four rows of five use 5041 to
// 5060, and the next page starts at 5061. An added row would therefore run into the ids of the
// following page.
inline constexpr auto kControls5461 = MakeFilterPageControls(kFilterRows5461, 5041);
// Three rows give 5 + 18 = 23 controls and use up 15 ids, 5061 to 5075.
inline constexpr auto kControls5459 = MakeFilterPageControls(kFilterRows5459, 5061);
// Starts at 5076, right behind the last orthogonal box of page 5459, and uses 20 ids.
inline constexpr auto kControls5463 = MakeFilterPageControls(kFilterRows5463, 5076);
// Starts at 5096 and ends at 5115, one below the first box of the Ceph page.
inline constexpr auto kControls5460 = MakeFilterPageControls(kFilterRows5460, 5096);
// The only page with its own step: 18 units instead of 15, to make room for labels 18 units high.
// The two arguments belong together; two-line labels at the default step would overlap by 3 units.
inline constexpr auto kControls5458 = MakeFilterPageControls(kFilterRows5458, 5116, 18, true);
// The height covers the fifth row: its label starts at 105 - 4 = 101 and ends at 119, and a margin
// of 7 gives 126. A sixth row would need 18 units more. WS_CHILD makes the page part of a parent
// window, so it cannot stand as a dialog by itself.
inline constexpr DialogTemplate kDialog5458{5458, u"Ceph Screen", 311, 126, u"MS Shell Dlg", 8, WS_CHILD, kControls5458};
// With three rows the last boxes end at 33 + 30 + 10 = 73, so the height of 102 leaves room below
// the grid. The width of 310 is the right edge of the "Very Sharp" title, 303, plus 7.
inline constexpr DialogTemplate kDialog5459{5459, u"Implant Screen", 310, 102, u"MS Shell Dlg", 8, WS_CHILD,
                                            kControls5459};
// Four rows at the default step end at 88, so the height of 126 is not tied to the row count as it
// is on the Ceph page.
inline constexpr DialogTemplate kDialog5460{5460, u"MPR Screen", 310, 126, u"MS Shell Dlg", 8, WS_CHILD, kControls5460};
// The control array converts to the template's list with its length, so the size of the grid is
// not repeated here; the client size is, and has to be kept in step by hand.
inline constexpr DialogTemplate kDialog5461{5461, u"Preview Screen", 309, 121, u"MS Shell Dlg", 8, WS_CHILD,
                                            kControls5461};
inline constexpr DialogTemplate kDialog5463{5463, u"TMJ Screen", 296, 121, u"MS Shell Dlg", 8, WS_CHILD, kControls5463};

// 5464: the link to the acquisition program; no controls.
inline constexpr DialogTemplate kDialog5464{5464, u"Dialog", 186, 90, u"MS Shell Dlg", 8, kPopupDialog, {}};

// 5492: the read/write access test of the image database.
inline constexpr DialogControl kControls5492[] = {
    {-1, ControlKind::Static,
     u"This function tests the ability of VexaLumora to read/write to the image root folder. VexaLumora requires "
     u"Write Access to this path to be",
     7, 7, 446, 8, SS_LEFTNOWORDWRAP},
    {-1, ControlKind::Static,
     u"able to store or update Status information. Please consult with your network administrator if this test "
     u"indicates a failed Write Test so",
     7, 16, 446, 8, SS_LEFTNOWORDWRAP},
    {-1, ControlKind::Static, u"that they can  properly set up these rights.", 7, 25, 446, 8, SS_LEFTNOWORDWRAP},
    {-1, ControlKind::Static, u"Probe Path:", 7, 44, 50, 8, SS_LEFT},
    {5247, ControlKind::Edit, u"", 60, 41, 393, 14, ES_READONLY | ES_AUTOHSCROLL},
    {-1, ControlKind::Static, u"Write Test:", 7, 64, 50, 8, SS_LEFT},
    {5412, ControlKind::Static, u"", 60, 64, 80, 8, SS_LEFT},
    {-1, ControlKind::Static, u"Read Test:", 7, 78, 50, 8, SS_LEFT},
    {5408, ControlKind::Static, u"", 60, 78, 80, 8, SS_LEFT},
    {-1, ControlKind::Static, u"Modify Test:", 7, 92, 50, 8, SS_LEFT},
    {5407, ControlKind::Static, u"", 60, 92, 80, 8, SS_LEFT},
    {-1, ControlKind::Static,
     u"Total Disk Space available to VexaLumora on Drive which contains the Image Root Folder:", 7, 112, 300, 8,
     SS_LEFTNOWORDWRAP},
    {5409, ControlKind::Static, u"", 310, 112, 50, 8, SS_RIGHT},
    {-1, ControlKind::Static, u"MB", 364, 112, 20, 8, SS_LEFT},
    {IDCANCEL, ControlKind::DefPushButton, u"OK", 205, 134, 50, 14, WS_TABSTOP},
};
// The only button is labelled "OK" but carries IDCANCEL, so the dialog ends with the cancel id
// even when the user agrees; a caller cannot wait for IDOK. The results go into the empty labels
// 5412 (write), 5408 (read), 5407 (modify) and 5409 (space in MB), whose ids do not follow the
// order on screen. The explanation is split by hand into three lines that do not wrap, so a longer
// text has to be divided again to fit 446 units.
inline constexpr DialogTemplate kDialog5492{5492, u"VexaLumora Read/Write Access Test Dialog", 460, 155, u"MS Shell Dlg",
                                            8, kPopupDialog, kControls5492};

// 5495: Setup.
inline constexpr DialogControl kControls5495[] = {
    {-1, ControlKind::GroupBox, u"DICOM Database Root Folder", 7, 7, 278, 72, 0},
    {5246, ControlKind::Edit, u"", 15, 20, 200, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {5028, ControlKind::PushButton, u"&Browse", 221, 20, 56, 14, WS_TABSTOP},
    {-1, ControlKind::Static, u"Note: For networks, use the folder where the share is mounted (such as /mnt/server/folder)",
     15, 38, 200, 18, SS_LEFT},
    {6307, ControlKind::PushButton, u"&Rescan", 221, 38, 56, 14, WS_TABSTOP},
    {5043, ControlKind::CheckBox, u"Fast system", 15, 61, 100, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"DICOM Export Destination Folder", 7, 84, 278, 54, 0},
    {5196, ControlKind::Edit, u"", 15, 97, 200, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {5027, ControlKind::PushButton, u"&Browse", 221, 97, 56, 14, WS_TABSTOP},
    {6329, ControlKind::CheckBox, u"Add rotated volume as new study when exported", 15, 119, 250, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"DICOM Character Set for New Files", 7, 143, 278, 34, 0},
    {6274, ControlKind::ComboBox, u"", 15, 156, 200, 60, CBS_DROPDOWNLIST | WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"DICOM Person's Names Options", 7, 182, 278, 100, 0},
    {-1, ControlKind::GroupBox, u"Person's Name Entry Options", 15, 195, 112, 80, 0},
    {5040, ControlKind::CheckBox, u"Standard (Single-Byte)", 23, 210, 100, 10, WS_TABSTOP},
    {5041, ControlKind::CheckBox, u"Ideographic", 23, 228, 100, 10, WS_TABSTOP},
    {5042, ControlKind::CheckBox, u"Phonetic", 23, 246, 100, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Person's Name Display Priority", 135, 195, 142, 80, 0},
    {5294, ControlKind::ListBox, u"", 143, 209, 82, 58, LBS_NOTIFY | WS_TABSTOP},
    {5014, ControlKind::PushButton, u"Increase", 230, 209, 41, 14, WS_TABSTOP},
    {5015, ControlKind::PushButton, u"Decrease", 230, 227, 41, 14, WS_TABSTOP},
    {6316, ControlKind::GroupBox, u"PACS", 7, 287, 278, 28, WS_DISABLED},
    {6317, ControlKind::CheckBox, u"Auto Send New Study to Server", 15, 299, 200, 10, WS_DISABLED | WS_TABSTOP},
    {IDOK, ControlKind::PushButton, u"OK", 166, 324, 55, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::DefPushButton, u"Cancel", 230, 324, 55, 14, WS_TABSTOP},
};
// Cancel is the default button here and OK a plain one, so in the usual dialog handling Enter
// leads to Cancel and not to saving. The PACS frame and its check box start disabled; the frame
// has an id of its own, unlike the other frames, so code can enable both together. The character
// set list is given 60 units of height although the next frame starts 26 units below it: for a
// drop-down list the height includes the opened part.
inline constexpr DialogTemplate kDialog5495{5495, u"Setup", 292, 345, u"MS Shell Dlg", 8, kPopupDialog, kControls5495};

// 5501: the wait box while a loaded dataset is not yet ready for commands.
inline constexpr DialogControl kControls5501[] = {
    {5441, ControlKind::Progress, u"", 7, 7, 286, 12, 0},
};
// With neither a button nor a system menu the user has no control for dismissing this box, so the
// code that shows it must also close it on every path, failures included. Control 5441 carries no
// range or start value here.
inline constexpr DialogTemplate kDialog5501{5501, u"Please wait for the System to accept Commands for this Dataset...",
                                            300, 26, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION, kControls5501};

// 6327: the dose-area-product summary of a study.
inline constexpr DialogControl kControls6327[] = {
    {-1, ControlKind::Static, u"Patient Name:", 7, 10, 84, 10, SS_RIGHT},
    {6319, ControlKind::Static, u"", 96, 10, 98, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {-1, ControlKind::Static, u"Patient ID:", 7, 27, 84, 10, SS_RIGHT},
    {6320, ControlKind::Static, u"", 96, 27, 98, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {-1, ControlKind::Static, u"Scan Type:", 7, 44, 84, 10, SS_RIGHT},
    {6321, ControlKind::Static, u"", 96, 44, 98, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {-1, ControlKind::Static, u"Scan Date:", 7, 61, 84, 10, SS_RIGHT},
    {6322, ControlKind::Static, u"", 96, 61, 98, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {-1, ControlKind::Static, u"Primary Scan:", 7, 78, 84, 10, SS_RIGHT},
    {6323, ControlKind::Static, u"", 96, 78, 98, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {-1, ControlKind::Static, u"Number of Previews:", 7, 95, 84, 10, SS_RIGHT},
    {6324, ControlKind::Static, u"", 96, 95, 98, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {-1, ControlKind::Static, u"Total Preview:", 7, 112, 84, 10, SS_RIGHT},
    {6325, ControlKind::Static, u"", 96, 112, 98, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {-1, ControlKind::Static, u"Total Study:", 7, 129, 84, 10, SS_RIGHT},
    {6326, ControlKind::Static, u"", 96, 129, 98, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {IDOK, ControlKind::DefPushButton, u"OK", 75, 156, 50, 14, WS_TABSTOP},
};
// This template uses another font and size than the rest. Dialog units scale with the font, so 200
// by 180 here is not the same number of pixels as in an 8-point dialog, and changing the font
// resizes the box. The value labels have SS_NOPREFIX, so that an ampersand in a name or id is
// shown as it is instead of underlining the next letter. Rows are 17 units apart, with ids 6319 to
// 6326 from top to bottom.
inline constexpr DialogTemplate kDialog6327{6327, u"DAP Summary", 200, 180, u"MS Sans Serif", 10, kPopupDialog,
                                            kControls6327};

// 5465: the main window (menu 5587). The status strip and the caption bars are made by the window itself, which
// places every control; the template holds the controls that the window finds by id: the version label 5314, the
// "QC Frames" button 5019, the study-information list 5295, the information panel 5422 and the panoramic (5423),
// lateral (5424), frontal (5420) and axial (5421) panes.
inline constexpr DialogControl kControls5465[] = {
    {5295, ControlKind::ListView, u"", 470, 20, 200, 160, LVS_REPORT | LVS_NOSORTHEADER},
    {5423, ControlKind::Frame, u"", 230, 10, 440, 250, SS_SUNKEN},
    {5424, ControlKind::Frame, u"", 200, 300, 150, 150, SS_SUNKEN},
    {5420, ControlKind::Frame, u"", 360, 300, 150, 150, SS_SUNKEN},
    {5421, ControlKind::Frame, u"", 520, 300, 150, 150, SS_SUNKEN},
    {5422, ControlKind::Frame, u"", 470, 190, 200, 200, SS_SUNKEN},
    {5019, ControlKind::PushButton, u"QC Frames", 620, 400, 50, 14, WS_TABSTOP},
    {5314, ControlKind::Static, u"Version", 7, 480, 200, 8, SS_LEFTNOWORDWRAP | SS_CENTERIMAGE},
};
// The rectangles above are just starting values and even overlap: the list 5295 (470 to 670
// across, 20 to 180 down) lies inside the pane 5423 (230 to 670, 10 to 260). They make a usable
// screen only after the window has laid out its controls. What matters here is each control's id,
// kind and style; LVS_NOSORTHEADER, for instance, keeps the column headers from acting as buttons.
inline constexpr DialogTemplate kDialog5465{5465, u"VexaLumora", 680, 495, u"MS Shell Dlg", 8,
                                            WS_POPUP | WS_CAPTION | WS_SYSMENU, kControls5465};

// 5496: the "Loading..." preview of a study load; a pop-up with a caption and no controls (it paints the slice it is
// given and is sized by its owner to half the slice size).
inline constexpr DialogTemplate kDialog5496{5496, u"Loading...", 160, 120, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION,
                                            {}};

// 5497: the study list pane inside the main window: the patient list over the study list, and along the bottom the
// name filter, the date filter and the Clear button. The pane places its controls itself (LayoutControls).
inline constexpr DialogControl kControls5497[] = {
    {5310, ControlKind::ListView, u"", 0, 0, 200, 80, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
    {5430, ControlKind::ListView, u"", 0, 84, 200, 80, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
    {5432, ControlKind::Edit, u"", 0, 168, 100, 12, ES_AUTOHSCROLL | WS_TABSTOP},
    {5181, ControlKind::ComboBox, u"", 100, 168, 60, 100, CBS_DROPDOWNLIST | WS_TABSTOP},
    {5431, ControlKind::PushButton, u"Clear", 160, 168, 40, 12, WS_TABSTOP | WS_DISABLED},
    {5429, ControlKind::Static, u"", 0, 0, 1, 1, NOT_VISIBLE},
};
// Both lists allow one selected row and keep it highlighted when the focus moves on, so the chosen
// patient stays visible while the user works in the study list or types in the filter. Clear
// starts disabled and has to be enabled by the pane. Label 5429 is hidden and one unit in size, so
// it shows nothing unless code changes that. The combo box's 100 units include its opened list;
// the row itself is 12 high.
inline constexpr DialogTemplate kDialog5497{5497, u"Study List", 200, 180, u"MS Shell Dlg", 8, WS_CHILD, kControls5497};

// 5494: the saved work-ups of a study; a click on a row chooses it (no OK button).
inline constexpr DialogControl kControls5494[] = {
    {5442, ControlKind::ListView, u"", 7, 7, 330, 140, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP},
    {-1, ControlKind::Static, u"HINT: Right-click on a workup to delete", 7, 156, 185, 8, SS_LEFT},
    {5298, ControlKind::PushButton, u"Create New Workup", 197, 153, 85, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 287, 153, 50, 14, WS_TABSTOP},
};
// Choosing a row does not go through IDOK, so the pane's result has to come from the list's own
// notifications; "Create New Workup" likewise reports its own id, 5298, and only Cancel uses a
// standard one. The hint is plain text: the right-click it promises is handled in code, not by
// anything in this template.
inline constexpr DialogTemplate kDialog5494{5494, u"Select a Workup", 344, 174, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5494};

// 5499: a wait box while a study is sent to a remote station (the user sets caption and text).
inline constexpr DialogControl kControls5499[] = {
    {5439, ControlKind::Static, u"", 7, 14, 286, 20, SS_CENTER},
};
// There is no button and no system menu, so the sender has to take the box down when the transfer
// ends, whether it succeeded or not. The text sits in the middle of the height (14 + 20 + 14 =
// 48), and its 20 units hold two lines of about 8.
inline constexpr DialogTemplate kDialog5499{5499, u"", 300, 48, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION,
                                            kControls5499};

// 6271: the warning that the contour line's start and end points are swapped; no caption.
inline constexpr DialogControl kControls6271[] = {
    {6272, ControlKind::Edit, u"", 7, 7, 236, 50, ES_MULTILINE | ES_READONLY},
};
// WS_BORDER gives a thin frame in place of a caption, so the user can neither drag the box by a
// title nor close it from one; its owner must remove it. The message is a read-only edit rather
// than a label, which lets it run over several lines and be selected.
inline constexpr DialogTemplate kDialog6271{6271, u"", 250, 64, u"MS Shell Dlg", 8, WS_POPUP | WS_BORDER, kControls6271};

// 6289: how the panoramic curve is obtained; also the progress box of the automatic curve.
inline constexpr DialogControl kControls6289[] = {
    {6295, ControlKind::Progress, u"", 7, 11, 196, 10, 0},
    {6290, ControlKind::RadioButton, u"Zavrin™", 60, 19, 81, 16, WS_GROUP | WS_TABSTOP},
    {6291, ControlKind::RadioButton, u"Automatic Arch Detection", 60, 36, 128, 16, 0},
    {6292, ControlKind::RadioButton, u"Manual Arch Settings", 60, 54, 128, 16, 0},
    {6293, ControlKind::RadioButton, u"None", 60, 72, 128, 16, 0},
    {6294, ControlKind::PushButton, u"Set As Default", 7, 105, 60, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 75, 105, 60, 14, WS_TABSTOP},
    {IDOK, ControlKind::DefPushButton, u"OK", 143, 105, 60, 14, WS_TABSTOP},
};
// One template serves two modes: the progress bar (11 to 21 down) and the first radio button (from
// 19 down) share space, so the code has to hide one set while the other is in use. WS_GROUP on
// 6290 opens the group that joins all four radio buttons; putting it on one of the others would
// split the choice in two. The dialog's id equals that of the brand mark picture, which is no
// clash, as pictures and dialogs are looked up in separate tables.
inline constexpr DialogTemplate kDialog6289{6289, u"Panoramic Method", 210, 126, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls6289};

// 5475: the nerve-canal marking instructions, modeless over the Implant screen; the side buttons start hidden and
// the two frames hold the rich-edit texts.
inline constexpr DialogControl kControls5475[] = {
    {5187, ControlKind::Frame, u"", 7, 7, 226, 40, SS_SUNKEN},
    {5188, ControlKind::Frame, u"", 7, 52, 226, 60, SS_SUNKEN},
    {5320, ControlKind::PushButton, u"Remove Last Point", 7, 118, 70, 14, WS_TABSTOP},
    {5036, ControlKind::PushButton, u"Left Canal", 82, 118, 70, 14, WS_TABSTOP | NOT_VISIBLE},
    {5037, ControlKind::PushButton, u"Right Canal", 157, 118, 70, 14, WS_TABSTOP | NOT_VISIBLE},
    {5035, ControlKind::PushButton, u"Both Canals", 82, 136, 70, 14, WS_TABSTOP | NOT_VISIBLE},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 157, 136, 70, 14, WS_TABSTOP},
};
// There is no OK button; apart from Cancel, each button reports an id of its own. The hidden side
// buttons keep their places at 82 and 157 across, so showing them later needs no new layout.
// Although the box has the modal frame style, that affects only its look: being modeless depends
// on how it is created.
inline constexpr DialogTemplate kDialog5475{5475, u"Please mark the nerve canal foramina.", 240, 157, u"MS Shell Dlg", 8,
                                            kPopupDialog, kControls5475};

// 6309: the DICOM import; the status line holds up to three lines (failures with the log file's place, entries
// already there, entries imported); 6316 lists the entries that failed, were there already or went in with a note,
// each with its file and reason.
inline constexpr DialogControl kControls6309[] = {
    {-1, ControlKind::GroupBox, u"Source Folder:", 7, 7, 313, 39, 0},
    {6313, ControlKind::PushButton, u"&Browse", 14, 23, 50, 14, WS_TABSTOP},
    {6311, ControlKind::Static, u"", 71, 23, 242, 14, SS_LEFTNOWORDWRAP | SS_NOPREFIX},
    {6315, ControlKind::Progress, u"", 14, 57, 299, 10, 0},
    {-1, ControlKind::GroupBox, u"Status:", 7, 74, 313, 45, 0},
    {6312, ControlKind::Static, u"", 14, 86, 299, 28, SS_LEFT | SS_NOPREFIX},
    {6316, ControlKind::ListBox, u"", 7, 124, 313, 64, WS_TABSTOP},
    {6314, ControlKind::PushButton, u"&Import", 213, 194, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"&Cancel", 270, 194, 50, 14, WS_TABSTOP},
};
// No button is the default, so Enter is not tied to starting an import. "Import" has its own id,
// 6314, rather than IDOK, so that the dialog can stay open to show progress and results. Folder
// and status use SS_NOPREFIX because paths may contain an ampersand. The status label is 28 units
// high for its three lines of about 8 each. Id 6316 is the PACS frame in Setup: control ids need
// to be unique only within one dialog.
inline constexpr DialogTemplate kDialog6309{6309, u"Study Import", 327, 215, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls6309};

// 5457: the DICOM export of the loaded study; the two pairs of check boxes act as radio buttons.
inline constexpr DialogControl kControls5457[] = {
    {IDOK, ControlKind::DefPushButton, u"OK", 129, 112, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 185, 112, 50, 14, WS_TABSTOP},
    {5148, ControlKind::CheckBox, u"Single File DICOM", 50, 21, 72, 10, BS_LEFTTEXT | WS_TABSTOP},
    {5147, ControlKind::CheckBox, u"Multi-File DICOM", 126, 21, 69, 10, WS_TABSTOP},
    {5146, ControlKind::CheckBox, u"Compressed", 67, 32, 55, 10, BS_LEFTTEXT | WS_TABSTOP},
    {5149, ControlKind::CheckBox, u"Uncompressed", 126, 32, 63, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Output Selection", 7, 7, 228, 60, 0},
    {-1, ControlKind::Static, u"Destination:", 7, 76, 40, 8, SS_LEFT},
    {5193, ControlKind::Edit, u"", 7, 88, 228, 17, ES_AUTOHSCROLL | WS_TABSTOP},
    {5017, ControlKind::PushButton, u"Browse", 185, 72, 50, 14, WS_TABSTOP},
    {5440, ControlKind::CheckBox, u"Use Lossy Compression", 87, 48, 101, 10, WS_TABSTOP},
};
// Check boxes do not exclude each other by themselves, so the code must untick the partner on each
// click: 5148 against 5147, and 5146 against 5149. BS_LEFTTEXT puts the text of the left-hand
// boxes before the box, so that the two boxes of a pair meet in the middle: the left controls end
// at 50 + 72 = 122 and 67 + 55 = 122, and the right ones start at 126.
inline constexpr DialogTemplate kDialog5457{5457, u"DICOM Export Properties", 242, 135, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5457};

// 5467: the Ceph screen, a popup without caption sized by its layout; 5466: one of its panes.
inline constexpr DialogTemplate kDialog5467{5467, u"", 188, 90, u"MS Shell Dlg", 8, WS_POPUP, {}};
// The control list is empty, so whatever the pane shows is drawn or added by its own code. As a
// WS_CHILD window it needs a parent at creation, unlike the pop-up screen above.
inline constexpr DialogTemplate kDialog5466{5466, u"", 186, 90, u"MS Shell Dlg", 8, WS_CHILD, {}};

// Sorted by id.
// 5487, 5488, 5489: the pages "Text", "Font" and "Border && Location" of a report text container's property sheet.
inline constexpr DialogControl kControls5487[] = {
    {-1, ControlKind::Static, u"Attached Variable:", 7, 7, 120, 8, 0},
    {5012, ControlKind::Edit, u"", 7, 17, 226, 14, ES_READONLY | ES_AUTOHSCROLL},
    {-1, ControlKind::Static, u"Change Variable", 7, 36, 120, 8, 0},
    {5282, ControlKind::ListBox, u"", 7, 46, 130, 110, LBS_NOTIFY | LBS_MULTIPLESEL | WS_TABSTOP},
    {5153, ControlKind::CheckBox, u"Show Variable's Title", 145, 46, 95, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Background", 145, 62, 95, 44, 0},
    {-1, ControlKind::Static, u"Color:", 151, 75, 30, 8, 0},
    {5435, ControlKind::PushButton, u"Choose", 185, 72, 48, 14, WS_TABSTOP},
    {5383, ControlKind::CheckBox, u"Make Transparent", 151, 91, 85, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Alignment", 145, 110, 95, 46, 0},
    {5007, ControlKind::RadioButton, u"Left", 151, 121, 40, 10, WS_GROUP | WS_TABSTOP},
    {5008, ControlKind::RadioButton, u"Center", 151, 132, 40, 10, 0},
    {5009, ControlKind::RadioButton, u"Right", 151, 143, 40, 10, 0},
    {5348, ControlKind::PushButton, u"Reset", 7, 160, 50, 14, WS_TABSTOP},
};
// The three pages share the size 247 by 180, so the sheet keeps its size when the user changes the
// page; enlarging one means enlarging all. The variable list has LBS_MULTIPLESEL, so reading it
// must allow for none, one or several chosen entries. The alignment buttons 5007 to 5009 form one
// group, opened by WS_GROUP on the first.
inline constexpr DialogTemplate kDialog5487{5487, u"Text", 247, 180, u"MS Shell Dlg", 8, WS_CHILD, kControls5487};
// The font names are sorted by the control, so an entry's position can differ from the order in
// which it was added, and code should go by the text or the index the control returns. The sizes
// are left unsorted on purpose of order: sorting is by text and would put "10" before "8".
inline constexpr DialogControl kControls5488[] = {
    {-1, ControlKind::Static, u"Font Name:", 7, 9, 50, 8, 0},
    {5283, ControlKind::ComboBox, u"", 60, 7, 150, 120, CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP},
    {-1, ControlKind::Static, u"Font Size:", 7, 29, 50, 8, 0},
    {5284, ControlKind::ComboBox, u"", 60, 27, 50, 120, CBS_DROPDOWNLIST | WS_TABSTOP},
    {-1, ControlKind::Static, u"Font Color:", 7, 49, 50, 8, 0},
    {5399, ControlKind::PushButton, u"Choose", 60, 46, 50, 14, WS_TABSTOP},
    {5436, ControlKind::CheckBox, u"Bold", 7, 70, 60, 10, WS_TABSTOP},
    {5437, ControlKind::CheckBox, u"Italic", 7, 84, 60, 10, WS_TABSTOP},
    {5438, ControlKind::CheckBox, u"Underline", 7, 98, 60, 10, WS_TABSTOP},
};
// Bold, italic and underline are independent check boxes, so all eight combinations can occur. The
// colour button only carries the text "Choose"; the present colour has to be shown or kept by the
// page's code.
inline constexpr DialogTemplate kDialog5488{5488, u"Font", 247, 180, u"MS Shell Dlg", 8, WS_CHILD, kControls5488};
inline constexpr DialogControl kControls5489[] = {
    {-1, ControlKind::GroupBox, u"Border", 7, 7, 233, 62, 0},
    {-1, ControlKind::Static, u"Width:", 15, 21, 45, 8, 0},
    {5342, ControlKind::ComboBox, u"", 65, 19, 50, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
    {-1, ControlKind::Static, u"Line Style:", 15, 39, 45, 8, 0},
    {5341, ControlKind::ComboBox, u"", 65, 37, 80, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
    {5340, ControlKind::PushButton, u"Choose Color", 160, 19, 65, 14, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Location && Size(in Inch)", 7, 76, 233, 62, 0},
    {-1, ControlKind::Static, u"Left:", 15, 92, 30, 8, 0},
    {5344, ControlKind::Edit, u"", 50, 90, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Top:", 125, 92, 30, 8, 0},
    {5345, ControlKind::Edit, u"", 160, 90, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Width:", 15, 114, 30, 8, 0},
    {5346, ControlKind::Edit, u"", 50, 112, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Height:", 125, 114, 30, 8, 0},
    {5343, ControlKind::Edit, u"", 160, 112, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
};
// Two controls are labelled "Width:": the list 5342 is the border's line width, while the edit
// 5346 is the container's width in inches.
inline constexpr DialogTemplate kDialog5489{5489, u"Border && Location", 247, 180, u"MS Shell Dlg", 8, WS_CHILD,
                                            kControls5489};

// 5478: the QC frame view, a child over the study-information pane; its buttons and field are placed at
// initialisation.
inline constexpr DialogControl kControls5478[] = {
    {35031, ControlKind::PushButton, u"Cancel", 301, 184, 50, 14, WS_TABSTOP},
    {5021, ControlKind::PushButton, u"Toggle", 181, 184, 50, 14, WS_TABSTOP},
    {5020, ControlKind::PushButton, u"Subtraction", 90, 184, 50, 14, WS_TABSTOP},
    {5186, ControlKind::Edit, u"", 7, 184, 50, 14, ES_READONLY | ES_CENTER},
};
// Cancel reports 35031 instead of IDCANCEL, so the standard cancel handling of a dialog does not
// apply to it and the view has to handle that id itself. Field 5186 is read-only with centred
// text: the program writes to it and the user cannot.
inline constexpr DialogTemplate kDialog5478{5478, u"", 358, 205, u"MS Shell Dlg", 8, WS_CHILD, kControls5478};

// 5453: the export medium's dialog ("CD Creator"); the two pairs of check boxes act as radio buttons.
inline constexpr DialogControl kControls5453[] = {
    {IDCANCEL, ControlKind::DefPushButton, u"Cancel", 222, 242, 50, 14, WS_TABSTOP},
    {-1, ControlKind::Static, u"Choose a study from the list and click the check box to include", 7, 7, 265, 8, SS_LEFT},
    {-1, ControlKind::GroupBox, u"Output Selection", 7, 20, 265, 48, 0},
    {5144, ControlKind::CheckBox, u"Single File DICOM", 15, 32, 80, 10, WS_TABSTOP},
    {5142, ControlKind::CheckBox, u"Multi-File DICOM", 105, 32, 80, 10, WS_TABSTOP},
    {5141, ControlKind::CheckBox, u"Compressed", 15, 44, 80, 10, WS_TABSTOP},
    {5145, ControlKind::CheckBox, u"Uncompressed", 105, 44, 80, 10, WS_TABSTOP},
    {5440, ControlKind::CheckBox, u"Use Lossy Compression", 15, 56, 101, 10, WS_TABSTOP},
    {-1, ControlKind::Static, u"Device:", 7, 76, 40, 8, SS_LEFT},
    {5404, ControlKind::ComboBox, u"", 50, 74, 222, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
    {5414, ControlKind::Static, u"CDW_Version:", 7, 92, 50, 8, SS_LEFT},
    {5406, ControlKind::Static, u"", 60, 92, 212, 8, SS_LEFT},
    {5415, ControlKind::GroupBox, u"Approximate CD Load Indication", 7, 106, 265, 44, 0},
    {5316, ControlKind::Progress, u"", 15, 118, 249, 12, 0},
    {5426, ControlKind::Static, u"Total to Write / Available:", 15, 135, 95, 8, SS_LEFT},
    {5410, ControlKind::Static, u"", 112, 135, 100, 8, SS_LEFT},
    {5416, ControlKind::Static, u"MB", 214, 135, 20, 8, SS_LEFT},
    {-1, ControlKind::GroupBox, u"Write Progress", 7, 156, 265, 44, 0},
    {5317, ControlKind::Progress, u"", 15, 168, 249, 12, 0},
    {-1, ControlKind::Static, u"Written / Total:", 15, 185, 60, 8, SS_LEFT},
    {5411, ControlKind::Static, u"", 78, 185, 100, 8, SS_LEFT},
    {-1, ControlKind::Static, u"MB", 180, 185, 20, 8, SS_LEFT},
    {5038, ControlKind::Static, u"", 7, 206, 265, 28, SS_LEFT},
    {35030, ControlKind::PushButton, u"Output to Folder", 7, 242, 66, 14, WS_TABSTOP},
    {35052, ControlKind::PushButton, u"Erase CD-RW", 79, 242, 66, 14, WS_TABSTOP},
    {35027, ControlKind::PushButton, u"Create CD", 151, 242, 66, 14, WS_TABSTOP},
};
// Cancel is the default button, so Enter does not start a lengthy write or an erase; those three
// actions have ids of their own (35030, 35052 and 35027). As in the export dialog, code must keep
// 5144 and 5142 exclusive, and likewise 5141 and 5145; the lossy option 5440 stands apart. Several
// fixed labels, such as 5414, 5415, 5416 and 5426, have ids rather than -1, so code can find them
// and change or hide them along with the values they describe.
inline constexpr DialogTemplate kDialog5453{5453, u"CD Creator", 279, 263, u"MS Shell Dlg", 8, kPopupDialog, kControls5453};

// 5486: "Print Report": the printer, the page range, the copies and the output options of a report.
inline constexpr DialogControl kControls5486[] = {
    {-1, ControlKind::GroupBox, u"Printer", 7, 7, 298, 40, 0},
    {-1, ControlKind::Static, u"&Name:", 14, 21, 36, 8, 0},
    {1139, ControlKind::ComboBox, u"", 52, 19, 180, 120, CBS_DROPDOWNLIST | WS_TABSTOP},
    {1025, ControlKind::PushButton, u"&Properties...", 240, 18, 58, 14, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Print range", 7, 52, 150, 82, 0},
    {5363, ControlKind::RadioButton, u"&All", 14, 64, 60, 10, WS_GROUP | WS_TABSTOP},
    {5364, ControlKind::RadioButton, u"Pa&ges", 14, 79, 38, 10, 0},
    {-1, ControlKind::Static, u"&from:", 54, 80, 20, 8, 0},
    {5376, ControlKind::Edit, u"", 75, 78, 26, 12, ES_NUMBER | WS_TABSTOP},
    {-1, ControlKind::Static, u"&to:", 105, 80, 14, 8, 0},
    {5367, ControlKind::Edit, u"", 120, 78, 26, 12, ES_NUMBER | WS_TABSTOP},
    {5365, ControlKind::RadioButton, u"&Page Selection", 14, 96, 66, 10, 0},
    {5375, ControlKind::Edit, u"", 82, 95, 64, 12, ES_AUTOHSCROLL | WS_TABSTOP},
    {5366, ControlKind::RadioButton, u"&Current Page", 14, 113, 70, 10, 0},
    {-1, ControlKind::GroupBox, u"Copies", 163, 52, 142, 44, 0},
    {-1, ControlKind::Static, u"Number of &copies:", 170, 66, 70, 8, 0},
    {1154, ControlKind::Edit, u"", 245, 64, 30, 12, ES_NUMBER | WS_TABSTOP},
    {1041, ControlKind::CheckBox, u"C&ollate", 170, 80, 60, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Options", 163, 100, 142, 34, 0},
    {5377, ControlKind::CheckBox, u"Print to JPE&G", 170, 114, 62, 10, WS_TABSTOP},
    {5378, ControlKind::CheckBox, u"Print to PD&F", 236, 114, 62, 10, WS_TABSTOP},
    {IDOK, ControlKind::DefPushButton, u"OK", 199, 142, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 255, 142, 50, 14, WS_TABSTOP},
};
// The four range buttons form one group even though labels and edits stand between them: WS_GROUP
// on 5363 opens it, and no control up to 5366 has that style again. Giving it to one of those
// edits would let two ranges be chosen at once. Both page numbers and the copy count take digits
// only, which still permits zero, an empty field or a start beyond the end. Field 5375 accepts
// free text. JPEG and PDF are check boxes, so both can be ticked.
inline constexpr DialogTemplate kDialog5486{5486, u"Print Report", 312, 163, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5486};

// 5480: "Export Image": the folder, name, type, resolution and compression of a report's page pictures.
inline constexpr DialogControl kControls5480[] = {
    {5351, ControlKind::ListView, u"", 0, 0, 1, 1, NOT_VISIBLE},
    {-1, ControlKind::Static, u"Output Folder:", 7, 9, 50, 8, 0},
    {5357, ControlKind::Edit, u"", 60, 7, 170, 14, ES_READONLY | ES_AUTOHSCROLL},
    {5358, ControlKind::PushButton, u"Browse", 235, 7, 50, 14, WS_TABSTOP},
    {-1, ControlKind::Static, u"Filename:", 7, 29, 50, 8, 0},
    {5354, ControlKind::Edit, u"", 60, 27, 225, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Export As:", 7, 49, 50, 8, 0},
    {5355, ControlKind::ComboBox, u"", 60, 47, 60, 60, CBS_DROPDOWNLIST | WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Image Settings", 7, 66, 278, 50, 0},
    {-1, ControlKind::Static, u"Resolution:", 14, 80, 44, 8, 0},
    {5353, ControlKind::ComboBox, u"", 60, 78, 70, 60, CBS_DROPDOWNLIST | WS_TABSTOP},
    {-1, ControlKind::Static, u"Compression:", 14, 98, 44, 8, 0},
    {5349, ControlKind::Slider, u"", 60, 96, 150, 14, TBS_HORZ | WS_TABSTOP},
    {-1, ControlKind::Static, u"Number of Bits:", 140, 80, 50, 8, NOT_VISIBLE},
    {5352, ControlKind::ComboBox, u"", 195, 78, 60, 60, CBS_DROPDOWNLIST | NOT_VISIBLE},
    {5356, ControlKind::ComboBox, u"", 195, 78, 60, 60, CBS_DROPDOWNLIST | NOT_VISIBLE},
    {IDOK, ControlKind::DefPushButton, u"Save", 179, 124, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 235, 124, 50, 14, WS_TABSTOP},
};
// The button labelled "Save" carries IDOK. The combo boxes 5352 and 5356 are hidden and have the
// same rectangle, so at most one of them should be shown at a time. The list 5351 is hidden too
// and one unit in size. The slider's range and start position are not part of the template, so
// they have to be set before its value means anything.
inline constexpr DialogTemplate kDialog5480{5480, u"Export Image", 292, 145, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5480};

// 5485: the page setup of a report page.
inline constexpr DialogControl kControls5485[] = {
    {-1, ControlKind::GroupBox, u"Paper Size", 7, 7, 140, 78, 0},
    {-1, ControlKind::Static, u"Type:", 14, 22, 35, 8, 0},
    {5362, ControlKind::ComboBox, u"", 52, 20, 88, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
    {-1, ControlKind::Static, u"Width:", 14, 42, 35, 8, 0},
    {35114, ControlKind::Edit, u"", 52, 40, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"inch", 106, 42, 30, 8, 0},
    {-1, ControlKind::Static, u"Height:", 14, 62, 35, 8, 0},
    {35110, ControlKind::Edit, u"", 52, 60, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"inch", 106, 62, 30, 8, 0},
    {-1, ControlKind::GroupBox, u"Orientation", 7, 90, 140, 42, 0},
    {5303, ControlKind::RadioButton, u"Portrait", 14, 102, 80, 10, WS_GROUP | WS_TABSTOP},
    {5304, ControlKind::RadioButton, u"Landscape", 14, 116, 80, 10, 0},
    {-1, ControlKind::GroupBox, u"Page Color", 7, 137, 140, 30, 0},
    {-1, ControlKind::Static, u"Color:", 14, 151, 35, 8, 0},
    {5403, ControlKind::PushButton, u"Choose", 52, 148, 50, 14, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Margin (in inch)", 155, 7, 150, 92, 0},
    {-1, ControlKind::Static, u"Left:", 162, 22, 28, 8, 0},
    {5380, ControlKind::Edit, u"", 192, 20, 35, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Top:", 233, 22, 28, 8, 0},
    {5382, ControlKind::Edit, u"", 263, 20, 35, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Right:", 162, 42, 28, 8, 0},
    {5381, ControlKind::Edit, u"", 192, 40, 35, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Bottom:", 233, 42, 28, 8, 0},
    {5379, ControlKind::Edit, u"", 263, 40, 35, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Color:", 162, 63, 28, 8, 0},
    {5334, ControlKind::PushButton, u"Choose", 192, 60, 50, 14, WS_TABSTOP},
    {5335, ControlKind::CheckBox, u"Visible", 162, 81, 60, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Grid Setting", 155, 104, 150, 98, 0},
    {-1, ControlKind::Static, u"Spacing:", 162, 119, 28, 8, 0},
    {5328, ControlKind::Edit, u"", 192, 117, 35, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"inch", 231, 119, 20, 8, 0},
    {-1, ControlKind::Static, u"Color:", 162, 139, 28, 8, 0},
    {5324, ControlKind::PushButton, u"Choose", 192, 136, 50, 14, WS_TABSTOP},
    {5325, ControlKind::RadioButton, u"Solid Line", 162, 156, 70, 10, WS_GROUP | WS_TABSTOP},
    {5326, ControlKind::RadioButton, u"Dashed Line", 162, 170, 70, 10, 0},
    {5327, ControlKind::RadioButton, u"Dots", 162, 184, 70, 10, 0},
    {5329, ControlKind::CheckBox, u"Visible", 237, 156, 62, 10, WS_GROUP | WS_TABSTOP},
    {5339, ControlKind::CheckBox, u"Snap to Grid", 237, 170, 62, 10, WS_TABSTOP},
    {5039, ControlKind::CheckBox, u"Apply to all Pages.", 7, 174, 140, 10, WS_TABSTOP},
    {-1, ControlKind::Static, u"(Uncheck means it only applies to current page)", 7, 187, 145, 20, 0},
    {IDOK, ControlKind::DefPushButton, u"OK", 199, 209, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 255, 209, 50, 14, WS_TABSTOP},
};
// Two separate radio groups live here: 5303 and 5304 for the orientation, and 5325 to 5327 for the
// grid line. WS_GROUP on 5325 starts the second, and the same style on the check box 5329 ends it.
// Several captions repeat and are told apart by id: "Choose" is 5403 for the page, 5334 for the
// margin and 5324 for the grid, while "Visible" is 5335 for the margin and 5329 for the grid. The
// sizes take free text, so decimals are possible and must be checked on reading.
inline constexpr DialogTemplate kDialog5485{5485, u"Page Properties", 312, 230, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5485};

// 5490: the sketch pen of an image container and the removal of its strokes.
inline constexpr DialogControl kControls5490[] = {
    {-1, ControlKind::Static, u"Size:", 10, 12, 30, 8, 0},
    {5388, ControlKind::ComboBox, u"", 42, 10, 40, 100, CBS_DROPDOWNLIST | WS_TABSTOP},
    {-1, ControlKind::Static, u"Color:", 10, 32, 30, 8, 0},
    {5384, ControlKind::PushButton, u"Choose", 42, 29, 50, 14, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Remove", 7, 50, 85, 40, 0},
    {5386, ControlKind::CheckBox, u"Last", 14, 62, 70, 10, WS_TABSTOP},
    {5385, ControlKind::CheckBox, u"All", 14, 75, 70, 10, WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Visibility", 100, 50, 90, 40, 0},
    {5387, ControlKind::CheckBox, u"Show ", 107, 62, 78, 10, WS_TABSTOP},
    {5389, ControlKind::CheckBox, u"Make Transparent", 107, 75, 78, 10, WS_TABSTOP},
    {IDOK, ControlKind::DefPushButton, u"OK", 84, 98, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 140, 98, 50, 14, WS_TABSTOP},
};
// "Last" and "All" are check boxes, not buttons: ticking one only records a wish, which the
// dialog's code has to carry out. The template lets both be ticked together, so that code also
// decides which of them counts. The pen size comes from a fixed drop-down list, so no free number
// has to be checked.
inline constexpr DialogTemplate kDialog5490{5490, u"Sketch Settings", 197, 119, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5490};

// 5479: the report template dialog: the templates of one screen in a folder, with name and comment to load or save.
inline constexpr DialogControl kControls5479[] = {
    {-1, ControlKind::Static, u"Current Folder:", 7, 9, 52, 8, SS_LEFT},
    {5338, ControlKind::Edit, u"", 62, 7, 238, 14, ES_AUTOHSCROLL | ES_READONLY},
    {5321, ControlKind::PushButton, u"Browse", 306, 7, 50, 14, WS_TABSTOP},
    {5323, ControlKind::ListView, u"", 7, 26, 349, 130, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP},
    {-1, ControlKind::Static, u"Filename:", 7, 165, 52, 8, SS_LEFT},
    {5337, ControlKind::Edit, u"", 62, 163, 220, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u".tpl", 286, 165, 20, 8, SS_LEFT},
    {-1, ControlKind::Static, u"Comments:", 7, 183, 52, 8, SS_LEFT},
    {5322, ControlKind::Edit, u"", 62, 181, 220, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {5336, ControlKind::PushButton, u"New", 306, 163, 50, 14, WS_TABSTOP},
    {IDOK, ControlKind::DefPushButton, u"Load", 250, 202, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 306, 202, 50, 14, WS_TABSTOP},
};
// The ending ".tpl" is a fixed label beside the name field, so the user types the bare name and
// the code has to add the ending to build the path. The folder is read-only and changes through
// Browse. The action button carries IDOK under the text "Load"; "New" has its own id, 5336. The
// doubled backslash in the caption is an escape and shows as one.
inline constexpr DialogTemplate kDialog5479{5479, u"File Open\\Save", 363, 223, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5479};

// 5481: the report launcher: its four actions in a list.
inline constexpr DialogControl kControls5481[] = {
    {5361, ControlKind::ListView, u"", 7, 7, 246, 80, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP},
};
// The list is the only control, so a choice arrives as a list notification and no button confirms
// it; the system menu in kPopupDialog remains for leaving without a choice. The four rows are not
// in the template and have to be added when the dialog opens.
inline constexpr DialogTemplate kDialog5481{5481, u"Reports", 260, 94, u"MS Shell Dlg", 8, kPopupDialog, kControls5481};

// 5482: the clinic and patient texts of the reports.
inline constexpr DWORD kFieldEdit = ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL | WS_TABSTOP;
// kFieldEdit is for texts of several lines: ES_WANTRETURN lets Enter start a new line instead of
// pressing the default button, and ES_AUTOHSCROLL makes long lines scroll rather than wrap, so
// line breaks are those the user typed. Phone and e-mail use the plain single-line style. The
// label "Diagnostic\nFindings:" holds a line break and is therefore 16 units high, twice a normal
// label.
inline constexpr DialogControl kControls5482[] = {
    {-1, ControlKind::GroupBox, u"Clinic Information", 7, 7, 280, 112, 0},
    {-1, ControlKind::Static, u"Name:", 14, 22, 50, 8, SS_LEFT},
    {5156, ControlKind::Edit, u"", 70, 20, 210, 24, kFieldEdit},
    {-1, ControlKind::Static, u"Address:", 14, 50, 50, 8, SS_LEFT},
    {5154, ControlKind::Edit, u"", 70, 48, 210, 30, kFieldEdit},
    {-1, ControlKind::Static, u"Phone:", 14, 84, 50, 8, SS_LEFT},
    {5157, ControlKind::Edit, u"", 70, 82, 210, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Email:", 14, 102, 50, 8, SS_LEFT},
    {5155, ControlKind::Edit, u"", 70, 100, 210, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Patient Specific", 7, 124, 280, 150, 0},
    {-1, ControlKind::Static, u"Referred by:", 14, 139, 50, 8, SS_LEFT},
    {5318, ControlKind::Edit, u"", 70, 137, 210, 24, kFieldEdit},
    {-1, ControlKind::Static, u"Diagnostic\nFindings:", 14, 167, 50, 16, SS_LEFT},
    {5182, ControlKind::Edit, u"", 70, 165, 210, 36, kFieldEdit},
    {-1, ControlKind::Static, u"Remarks:", 14, 207, 50, 8, SS_LEFT},
    {5312, ControlKind::Edit, u"", 70, 205, 210, 30, kFieldEdit},
    {-1, ControlKind::Static, u"Notes:", 14, 241, 50, 8, SS_LEFT},
    {5311, ControlKind::Edit, u"", 70, 239, 210, 30, kFieldEdit},
    {IDOK, ControlKind::DefPushButton, u"OK", 180, 280, 50, 14, WS_TABSTOP},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 237, 280, 50, 14, WS_TABSTOP},
};
// The frames end at 119 and 274, and the buttons at 280 + 14 = 294, which with the margin of 7
// gives the height 301. Making one of the fields taller means moving everything below it and
// raising this number by the same amount.
inline constexpr DialogTemplate kDialog5482{5482, u"Edit Fields", 294, 301, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5482};

// 5484: "Image Properties" of a report image (single image, a range, or all visible cross-sections).
inline constexpr DialogControl kControls5484[] = {
    {-1, ControlKind::GroupBox, u"Number of Images", 7, 7, 190, 150, 0},
    {5400, ControlKind::RadioButton, u"Single Image", 14, 19, 80, 10, WS_GROUP | WS_TABSTOP},
    {5288, ControlKind::ComboBox, u"", 96, 17, 95, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {5013, ControlKind::PushButton, u"Browse", 141, 33, 50, 14, WS_DISABLED | WS_TABSTOP},
    {5390, ControlKind::Static, u"Filename:", 14, 52, 40, 8, 0},
    {5350, ControlKind::Edit, u"", 56, 50, 135, 14, ES_READONLY | ES_AUTOHSCROLL},
    {5401, ControlKind::RadioButton, u"Images in Range", 14, 71, 80, 10, 0},
    {5252, ControlKind::Edit, u"", 24, 84, 40, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"to", 70, 86, 10, 8, 0},
    {5195, ControlKind::Edit, u"", 84, 84, 40, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {5297, ControlKind::ComboBox, u"", 130, 84, 61, 80, CBS_DROPDOWNLIST | WS_TABSTOP | NOT_VISIBLE},
    {-1, ControlKind::Static, u"Images per Row:", 24, 104, 60, 8, 0},
    {5299, ControlKind::Edit, u"", 84, 102, 40, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {5393, ControlKind::Static, u"Slice Spacing:", 24, 122, 55, 8, 0},
    {5360, ControlKind::ComboBox, u"", 84, 120, 40, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
    {5391, ControlKind::Static, u"mm", 128, 122, 15, 8, 0},
    {5402, ControlKind::RadioButton, u"All Visible Cross Sections", 14, 140, 110, 10, 0},
    {5010, ControlKind::RadioButton, u"Right Condyle", 130, 130, 62, 10, WS_GROUP | NOT_VISIBLE},
    {5011, ControlKind::RadioButton, u"Left Condyle", 130, 142, 62, 10, NOT_VISIBLE},
    {-1, ControlKind::GroupBox, u"Image Size", 204, 7, 150, 48, 0},
    {5292, ControlKind::RadioButton, u"Life Size", 211, 19, 50, 10, WS_GROUP | WS_TABSTOP},
    {5428, ControlKind::ComboBox, u"", 264, 17, 84, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {5293, ControlKind::RadioButton, u"Fit to Window", 211, 37, 70, 10, 0},
    {-1, ControlKind::GroupBox, u"Image Attributes", 204, 60, 150, 97, 0},
    {-1, ControlKind::Static, u"Overlays:", 211, 73, 40, 8, 0},
    {5301, ControlKind::RadioButton, u"Yes", 256, 72, 30, 10, WS_GROUP | WS_TABSTOP},
    {5302, ControlKind::RadioButton, u"No", 290, 72, 30, 10, 0},
    {-1, ControlKind::Static, u"Window:", 211, 91, 40, 8, 0},
    {5289, ControlKind::Edit, u"", 256, 89, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Level:", 211, 109, 40, 8, 0},
    {5287, ControlKind::Edit, u"", 256, 107, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Ruler:", 211, 127, 40, 8, 0},
    {5395, ControlKind::ComboBox, u"", 256, 125, 92, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {-1, ControlKind::GroupBox, u"Location && Size (inch)", 7, 162, 347, 34, 0},
    {-1, ControlKind::Static, u"Left:", 14, 177, 20, 8, 0},
    {5331, ControlKind::Edit, u"", 36, 175, 40, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Top:", 96, 177, 20, 8, 0},
    {5332, ControlKind::Edit, u"", 118, 175, 40, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Width:", 180, 177, 25, 8, 0},
    {5333, ControlKind::Edit, u"", 206, 175, 40, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {-1, ControlKind::Static, u"Height:", 264, 177, 25, 8, 0},
    {5330, ControlKind::Edit, u"", 292, 175, 40, 14, ES_AUTOHSCROLL | WS_TABSTOP},
    {1, ControlKind::DefPushButton, u"OK", 248, 202, 50, 14, WS_TABSTOP},
    {2, ControlKind::PushButton, u"Cancel", 304, 202, 50, 14, WS_TABSTOP},
};
// WS_GROUP divides the radio buttons into four choices: number of images (5400 to 5402), condyle
// side (5010 and 5011, hidden at first), image size (5292 and 5293) and overlays (5301 and 5302).
// Dropping the style from 5010 would let a click on a condyle side clear the image count. The
// combo box 5297 also starts hidden and Browse starts disabled, so code has to switch them on when
// they apply. The last two controls write the standard ids as plain numbers, 1 for OK and 2 for
// Cancel.
inline constexpr DialogTemplate kDialog5484{5484, u"Image Properties", 361, 223, u"MS Shell Dlg", 8, kPopupDialog,
                                            kControls5484};

// The table holds pointers to the constants above, not copies; these have static storage, so the
// pointers stay valid while the program runs. Forgetting an entry is not a compile error: the
// template simply cannot be found through this table. The order is not sorted (5475 follows 6327),
// so a search by id must go through the entries one by one rather than by halving. Each id should
// appear once, since in such a search a second template with the same id would stay hidden behind
// the first.
inline constexpr const DialogTemplate* kDialogTemplates[] = {
    &kDialog5444, &kDialog5445, &kDialog5446, &kDialog5447, &kDialog5451, &kDialog5456, &kDialog5458,
    &kDialog5459, &kDialog5460, &kDialog5461, &kDialog5463, &kDialog5464, &kDialog5465, &kDialog5492, &kDialog5494,
    &kDialog5495, &kDialog5496, &kDialog5497, &kDialog5499, &kDialog5501, &kDialog6271, &kDialog6289, &kDialog6327,
    &kDialog5475, &kDialog5466, &kDialog5467, &kDialog6309, &kDialog5457,
    &kDialog5487, &kDialog5488, &kDialog5489,
    &kDialog5478,
    &kDialog5453,
    &kDialog5486, &kDialog5480,
    &kDialog5485, &kDialog5490,
    &kDialog5479, &kDialog5481, &kDialog5482,
    &kDialog5484,
};

} // namespace vx::res
