#include "screens/implant/vPanDialog.h"

// Stands in for the nerve-canal marking's blinking of its instructions window.
void CvPanDialog::BlinkMarkingInstructions(bool on) { (void)on; }

