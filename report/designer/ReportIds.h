// The report designer's command, string and resource ids.
#pragma once

#include "platform/WinTypes.h"

namespace vx::report {

// Commands.
inline constexpr UINT ID_REPORT_ADD_IMAGE = 35019;
// The numbers follow no order, so a new command needs a value checked against the whole list: two
// commands with one value could not be told apart in a switch on the id.
inline constexpr UINT ID_REPORT_ADD_PAGE_POPUP = 35020;
inline constexpr UINT ID_REPORT_ADD_TEXT = 35021;
inline constexpr UINT ID_REPORT_DELETE_PAGE = 35044;
inline constexpr UINT ID_REPORT_PAGE_SETUP = 35064;
inline constexpr UINT ID_REPORT_ADD_PAGE = 35091;
// 35090, 35091 and 35092 are insert image, add page and insert text, so this run is no range of
// insert commands.
inline constexpr UINT ID_REPORT_INSERT_IMAGE = 35090;
inline constexpr UINT ID_REPORT_INSERT_TEXT = 35092;
inline constexpr UINT ID_REPORT_ZOOM_COMBO = 35111;
inline constexpr UINT ID_REPORT_PAGE_COMBO = 35112;
inline constexpr UINT ID_REPORT_PAGE_PROPERTIES = 35113;
inline constexpr UINT ID_REPORT_PASTE_CONTAINER = 35115;
inline constexpr UINT ID_REPORT_COPY = 35124;
inline constexpr UINT ID_REPORT_CUT = 35125;
inline constexpr UINT ID_REPORT_PASTE = 35127;
inline constexpr UINT ID_REPORT_SELECT_ALL = 35129;
inline constexpr UINT ID_REPORT_NEXT_PAGE = 35136;
inline constexpr UINT ID_REPORT_PREVIOUS_PAGE = 35137;
inline constexpr UINT ID_REPORT_BRING_TO_FRONT = 35138;
inline constexpr UINT ID_REPORT_SEND_TO_BACK = 35139;
inline constexpr UINT ID_REPORT_FONT_NAME_COMBO = 35141;
inline constexpr UINT ID_REPORT_FONT_SIZE_COMBO = 35142;
// The three style ids lie far apart (35025, 35093, 35179); test them one by one, not as a range.
inline constexpr UINT ID_REPORT_BOLD = 35025;
inline constexpr UINT ID_REPORT_ITALIC = 35093;
inline constexpr UINT ID_REPORT_UNDERLINE = 35179;
// In numeric order the alignments are centre, left, right, so an alignment index cannot be added
// to the left id.
inline constexpr UINT ID_REPORT_ALIGN_LEFT = 35159;
inline constexpr UINT ID_REPORT_ALIGN_CENTER = 35158;
inline constexpr UINT ID_REPORT_ALIGN_RIGHT = 35160;
inline constexpr UINT ID_REPORT_FONT_COLOR = 35140;
// This id and ID_REPORT_PRINT lie outside the 35000 block, so a range test over that block misses
// both.
inline constexpr UINT ID_REPORT_CLOSE = 57602;
inline constexpr UINT ID_REPORT_EXIT = 35057;
inline constexpr UINT ID_REPORT_RUN = 35060;
inline constexpr UINT ID_REPORT_CREATE_NEW = 35062;
inline constexpr UINT ID_REPORT_MODIFY = 35056;
inline constexpr UINT ID_REPORT_SAVE = 35068;
inline constexpr UINT ID_REPORT_SAVE_AS = 35067;
inline constexpr UINT ID_REPORT_PRINT = 57607;
// Separate from ID_REPORT_PRINT: a handler bound to one id does not receive the other.
inline constexpr UINT ID_REPORT_PRINT_BUTTON = 35134;
inline constexpr UINT ID_REPORT_EXPORT_PDF = 35059;
inline constexpr UINT ID_REPORT_EXPORT_IMAGE = 35058;
// Undo is 35130 and redo 35128, with select all between them.
inline constexpr UINT ID_REPORT_UNDO = 35130;
inline constexpr UINT ID_REPORT_REDO = 35128;
inline constexpr UINT ID_REPORT_FIELDS = 35126;
inline constexpr UINT ID_REPORT_DOCUMENT = 35077;
inline constexpr UINT ID_REPORT_SKETCH = 35135;
inline constexpr UINT ID_REPORT_REFRESH = 35181;

// Resources.
inline constexpr UINT IDR_REPORT_MENU = 5605;
// The value is also that of IDS_FAILED_OPENING_TEMPLATE. A toolbar and a string are looked up as
// different kinds of resource, so the two do not collide, but a bare 5606 says nothing without its
// kind.
inline constexpr UINT IDR_REPORT_TOOLBAR = 5606;

// Strings.
inline constexpr UINT IDS_REPORT_WARNING_CAPTION = 5776;
inline constexpr UINT IDS_REPORT_ERROR_CAPTION = 5777;
inline constexpr UINT IDS_DELETE_PAGE_QUESTION = 5869;
inline constexpr UINT IDS_CANNOT_ADD_PAGE = 5880;
inline constexpr UINT IDS_NO_CONTIGUOUS_MEMORY = 5959;
inline constexpr UINT IDS_REPORT_FRAME_TITLE = 5996;
inline constexpr UINT IDS_ZOOM_FULL_PAGE = 6018;
inline constexpr UINT IDS_ZOOM_FULL_WIDTH = 6019;
// The popup texts run from 6081 to 6086 without a gap, while the command ids have no such run, so
// a menu has to pair text and command explicitly.
inline constexpr UINT IDS_POPUP_ADD_IMAGE = 6081;
inline constexpr UINT IDS_POPUP_ADD_TEXT = 6082;
inline constexpr UINT IDS_POPUP_ADD_PAGE = 6083;
inline constexpr UINT IDS_POPUP_DELETE_PAGE = 6084;
inline constexpr UINT IDS_POPUP_PAGE_PROPERTIES = 6085;
inline constexpr UINT IDS_POPUP_PASTE_CONTAINER = 6086;
inline constexpr UINT IDS_PAGE = 6102;
inline constexpr UINT IDS_TIMES_NEW_ROMAN = 6119;
inline constexpr UINT IDS_FAILED_OPENING_TEMPLATE = 5606;
inline constexpr UINT IDS_FAILED_LOADING_TEMPLATE = 5621;
inline constexpr UINT IDS_ERROR_CAPTION = 5782;
// ReportImageWin.cpp defines a constant of the same name and value for itself; change both
// together.
inline constexpr UINT IDS_REPORTS_CAPTION = 5847;
inline constexpr UINT IDS_SAVE_CHANGES_QUESTION = 5877;
inline constexpr UINT IDS_SAVE_CURRENT_QUESTION = 5878;
inline constexpr UINT IDS_REPORT_THERE_QUESTION = 5879;
inline constexpr UINT IDS_UNABLE_TO_SAVE_REPORT = 6013;
inline constexpr UINT IDS_UNABLE_TO_CREATE_FOLDER = 6014;

} // namespace vx::report
