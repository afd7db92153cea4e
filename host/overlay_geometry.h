#pragma once
#include <optional>

namespace velicor::host {

struct MonitorInfo {
    int physicalWidth = 0;  // pixels
    double scaleFactor = 1.0;
};

struct LogicalPoint {
    int x = 0;
    int y = 0;
    bool operator==(const LogicalPoint&) const = default;
};

// Where the missions overlay opens: near the top-right corner of the primary
// monitor, never off its left edge. No monitor -> no position (the window
// manager places it).
std::optional<LogicalPoint> overlayPosition(std::optional<MonitorInfo> primary);

}  // namespace velicor::host
