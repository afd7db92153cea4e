#pragma once
#include <string_view>

namespace velicor::host {

// Tray tooltip for a voice status; anything but the exact known values reads
// as idle.
const char* trayTooltipFor(std::string_view status);

}  // namespace velicor::host
