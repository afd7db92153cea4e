#include "host/tray_status.h"

namespace velicor::host {

const char* trayTooltipFor(std::string_view status) {
    if (status == "muted") return "Velicor — mudo";
    if (status == "connected") return "Velicor — em sala";
    return "Velicor";
}

}  // namespace velicor::host
