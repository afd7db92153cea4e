#include "host/overlay_geometry.h"

#include <algorithm>
#include <cmath>

#include "host/identity.h"

namespace velicor::host {

namespace {
constexpr int kRightMargin = 16;
constexpr int kTop = 64;
// The part of the overlay's header a pointer must reach to move it.
constexpr int kHeaderHeight = 28;
constexpr int kGrabWidth = 40;
constexpr int kGrabHeight = 20;

long long overlap(long long a0, long long a1, long long b0, long long b1) {
    return std::max(0LL, std::min(a1, b1) - std::max(a0, b0));
}
}  // namespace

std::optional<LogicalPoint> overlayPosition(std::optional<MonitorInfo> primary) {
    if (!primary || primary->physicalWidth <= 0) return std::nullopt;
    // A broken scale factor must not turn the position into garbage.
    const double scale = (std::isfinite(primary->scaleFactor) && primary->scaleFactor > 0) ? primary->scaleFactor : 1.0;
    const double logicalWidth = primary->physicalWidth / scale;
    const double x = std::max(0.0, logicalWidth - kOverlayWidth - kRightMargin);
    return LogicalPoint{static_cast<int>(std::floor(x)), kTop};
}

std::optional<LogicalPoint> overlayPlacement(std::optional<LogicalPoint> saved, const std::vector<LogicalRect>& screens,
                                             std::optional<MonitorInfo> primary) {
    if (saved) {
        // In 64 bits: a stored position may be anything a file can hold.
        const long long x0 = saved->x, y0 = saved->y;
        const long long x1 = x0 + kOverlayWidth, y1 = y0 + kHeaderHeight;
        for (const LogicalRect& s : screens) {
            const long long w = overlap(x0, x1, s.x, static_cast<long long>(s.x) + s.width);
            const long long h = overlap(y0, y1, s.y, static_cast<long long>(s.y) + s.height);
            if (w >= kGrabWidth && h >= kGrabHeight) return saved;
        }
    }
    return overlayPosition(primary);
}

}  // namespace velicor::host
