#pragma once
#include <optional>
#include <vector>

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

struct LogicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where the missions overlay opens: near the top-right corner of the primary
// monitor, never off its left edge. No monitor -> no position (the window
// manager places it).
std::optional<LogicalPoint> overlayPosition(std::optional<MonitorInfo> primary);

// Where a new overlay opens when the user moved an earlier one: that spot,
// as long as enough of its header lies on one of `screens` to grab it and
// drag it back; otherwise (a monitor unplugged, a smaller desktop) the
// default place above.
std::optional<LogicalPoint> overlayPlacement(std::optional<LogicalPoint> saved, const std::vector<LogicalRect>& screens,
                                             std::optional<MonitorInfo> primary);

}  // namespace velicor::host
