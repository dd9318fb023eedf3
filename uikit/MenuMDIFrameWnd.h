// The toolkit's multiple-document frame: the platform frame with the toolkit's menu bar and system menu.
#pragma once

#include "platform/ui/MDIFrame.h"
#include "uikit/DialogEx.h"

using CMenuMDIFrameWnd = CNewFrame<CMDIFrameWnd>;
