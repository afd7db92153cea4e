// Elsewhere the toolkit's flags are enough: on Windows a tool window stays
// out of the taskbar, "does not accept focus" never activates it, and
// "stays on top" makes it topmost.
#include "host/overlay_window.h"

namespace velicor::host {

bool applyOverlayNativeHints(QWidget*) { return false; }

}  // namespace velicor::host
