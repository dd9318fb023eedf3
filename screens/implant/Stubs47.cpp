#include "screens/implant/vPanDialog.h"


