#include "host/overlay_geometry.h"

#include <algorithm>
#include <cmath>

#include "host/identity.h"

namespace velicor::host {

namespace {
constexpr int kRightMargin = 16;
constexpr int kTop = 64;
}  // namespace

std::optional<LogicalPoint> overlayPosition(std::optional<MonitorInfo> primary) {
    if (!primary || primary->physicalWidth <= 0) return std::nullopt;
    // A broken scale factor must not turn the position into garbage.
    const double scale = (std::isfinite(primary->scaleFactor) && primary->scaleFactor > 0) ? primary->scaleFactor : 1.0;
    const double logicalWidth = primary->physicalWidth / scale;
    const double x = std::max(0.0, logicalWidth - kOverlayWidth - kRightMargin);
    return LogicalPoint{static_cast<int>(std::floor(x)), kTop};
}

}  // namespace velicor::host
