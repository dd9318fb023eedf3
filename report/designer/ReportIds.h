// The report designer's command, string and resource ids.
#pragma once

#include "platform/WinTypes.h"

namespace vx::report {

// Commands.
inline constexpr UINT ID_REPORT_ADD_IMAGE = 35019;
inline constexpr UINT ID_REPORT_ADD_PAGE_POPUP = 35020;
inline constexpr UINT ID_REPORT_ADD_TEXT = 35021;
inline constexpr UINT ID_REPORT_DELETE_PAGE = 35044;
inline constexpr UINT ID_REPORT_PAGE_SETUP = 35064;
inline constexpr UINT ID_REPORT_ADD_PAGE = 35091;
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
inline constexpr UINT ID_REPORT_BOLD = 35025;
inline constexpr UINT ID_REPORT_ITALIC = 35093;
inline constexpr UINT ID_REPORT_UNDERLINE = 35179;
inline constexpr UINT ID_REPORT_ALIGN_LEFT = 35159;
inline constexpr UINT ID_REPORT_ALIGN_CENTER = 35158;
inline constexpr UINT ID_REPORT_ALIGN_RIGHT = 35160;
inline constexpr UINT ID_REPORT_FONT_COLOR = 35140;
inline constexpr UINT ID_REPORT_CLOSE = 57602;
inline constexpr UINT ID_REPORT_EXIT = 35057;

// Resources.
inline constexpr UINT IDR_REPORT_MENU = 5605;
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
inline constexpr UINT IDS_POPUP_ADD_IMAGE = 6081;
inline constexpr UINT IDS_POPUP_ADD_TEXT = 6082;
inline constexpr UINT IDS_POPUP_ADD_PAGE = 6083;
inline constexpr UINT IDS_POPUP_DELETE_PAGE = 6084;
inline constexpr UINT IDS_POPUP_PAGE_PROPERTIES = 6085;
inline constexpr UINT IDS_POPUP_PASTE_CONTAINER = 6086;
inline constexpr UINT IDS_PAGE = 6102;
inline constexpr UINT IDS_TIMES_NEW_ROMAN = 6119;

} // namespace vx::report
