// Image keys: the short texts that name one pane of one screen, with an index, a window/level pair and a zoom, by
// which Save as JPEG, the report designer and plug-ins ask the main window for a pane's picture. A key is
// "%c%c%c%03ld%06i%06i%02.2f": screen letter, view letter, overlay flag ("Y": with the pane's annotations), index,
// window, level, scale; the fields are taken by position.
#pragma once

#include <QString>

#include <optional>

namespace vx::preview {

// Screen numbers of the key's first letter.
enum KeyScreen : int { kKeyPreview = 1, kKeyTMJ = 2, kKeyImplant = 3, kKeyMPR = 4, kKeyCeph = 5 };

inline constexpr int kKeyNoView = 24;       // the key view "none"
inline constexpr int kKeyCondyles = 32;     // the TMJ condyle windows share this view's window/level
inline constexpr double kKeyMinScale = 0.1;
inline constexpr double kKeyMaxScale = 8.0;
// Keys made by the format are 22 or 23 characters; nothing shorter or longer than this is read.
inline constexpr int kKeyMinLength = 22;
inline constexpr int kKeyMaxLength = 34;

struct ImageKey {
    int screen = 0;            // KeyScreen
    char16_t viewLetter = 0;
    int viewSlot = kKeyNoView; // the view the letter names ("P" and "H" give the panoramic slot 29 or 46 by mode)
    bool overlays = false;
    int index = 0;
    short window = -1;         // below 2: the pane's own window
    short level = -1;          // -1: the pane's own level
    double scale = -1.0;       // -1: the pane's own zoom, else 0.1 to 8.0
    bool OwnZoom() const { return scale == -1.0; }
};

// The key parsed. Empty for a length outside 22..34, a screen or view letter outside the tables,
// an index that is not three digits, a window or level that is not a sign or digit followed by digits (six
// characters, within 16 bits), or a scale that is not a plain decimal number. `zcfMode` selects the Zavrin
// panoramic view for "P".
std::optional<ImageKey> ParseImageKey(const QString& key, bool zcfMode);

// The key for a pane as Save as JPEG makes it (overlays on); empty for a screen prefix of the view name other than
// "PRE", "IMP", "TMJ", "CEPH" and "MPR" or a view without a letter.
QString MakeImageKey(const QString& viewName, char16_t viewLetter, int index, int window, int level, double scale);

// The view letter of a view slot (the 3D pane gives "3"), 0 for none.
char16_t KeyLetterOfSlot(int viewSlot);

} // namespace vx::preview
