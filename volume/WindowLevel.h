// The window/level rule that turns 16-bit samples into display greys: a window (width) W and a level (centre) L pick
// the band of sample values spread over the 256 grey steps.
//   base = L - W/2 (W/2 truncated toward zero, the difference held as a 16-bit value);
//   g = trunc((v - base) x 256.0 / W) in double precision, then 255 at most and 0 at least;
//   grey = lookup table[g], written into the pixel's first three bytes (blue, green, red) and, with 4 bytes per
//   pixel, into the fourth as well.
// So a sample equal to base gives 0, each grey step covers W/256 sample units, base + W and above give 255. Callers
// hold positive windows; a window of 0 (the rule would divide by zero) gives 0 up to base and 255 above it, and a
// negative window an inverted ramp by the same formula.
#pragma once

#include "platform/WinTypes.h"

#include <functional>

struct ViewModeRecord;
struct ViewWindowLevel;

// base = L - W/2 as a 16-bit value.
short WindowLevelBase(short window, short level);

// The grey step 0..255 of one sample (before the lookup table).
int WindowLevelStep(short sample, short window, short level);

// The grey of every sample value through `lookupTable` (256 bytes; the identity ramp when null), indexed by
// sample + 32768.
void BuildWindowLevelTable(short window, short level, const BYTE* lookupTable, BYTE table[65536]);

// Converts width x height samples into display pixels of `bytesPerPixel` (3 or 4) bytes, rows without gaps. Nothing
// is converted (FALSE) without a source or a display buffer, with a size that is not positive or another pixel size.
bool ApplyWindowLevel(const short* source, int width, int height, BYTE* display, int bytesPerPixel, short window,
                      short level, const BYTE* lookupTable);

// The form the main window's Preview panes use, with the application's tables (m_aWindowLevel, m_aViewMode): the pair
// of view slot `slot` for the mode and jaw of its view-mode record. A window below 2 is first put back to the view's
// preset by `resetWindowLevel(slot)` (the main window's "Reset Window/Level" for that slot), and the reset pair is
// used. FALSE (nothing converted) for a slot outside the tables, a mode or jaw that names no pair, or as above.
bool ApplyViewWindowLevel(ViewWindowLevel* windowLevels, const ViewModeRecord* viewModes, int slot,
                          const short* source, int width, int height, BYTE* display, int bytesPerPixel,
                          const BYTE* lookupTable, const std::function<void(int slot)>& resetWindowLevel);
