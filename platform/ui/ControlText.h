// Text and check state of any control, whatever Qt widget stands for it (labels, buttons, edits, combo boxes...),
// with the conventions of the program's code: '&' marks a mnemonic in labels ("&&" is a plain '&'), multi-line edits
// give their lines with CR LF.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class QWidget;

namespace vx::ui {

// Widget properties the layer keeps on controls.
inline constexpr const char* kCtrlIdProperty = "vxCtrlId";   // control id (int)
inline constexpr const char* kBuiltProperty = "vxBuilt";     // made by the template builder (deleted with the dialog)
inline constexpr const char* kRawTextProperty = "vxText";    // a label's text as set, '&' included
inline constexpr const char* kNoPrefixProperty = "vxNoPrefix";
inline constexpr const char* kPaintRectProperty = "vxPaintRect";   // the rectangle of the paint under way (QRect)

void SetControlText(QWidget* w, const QString& text);
QString ControlText(const QWidget* w);
// The text as shown: single '&' removed, "&&" shown as '&'.
QString WithoutPrefix(const QString& text);

// BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE of a check box or radio button (0 for anything else).
void SetButtonCheck(QWidget* w, UINT check);
UINT ButtonCheck(const QWidget* w);

} // namespace vx::ui
