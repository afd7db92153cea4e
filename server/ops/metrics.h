#pragma once
// Counters for the /metrics endpoint (Prometheus text format). Plain atomics:
// the network thread and the storage thread both add to them.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace velicor {

// Request or job durations in fixed buckets (milliseconds), cumulative when rendered.
class LatencyHistogram {
public:
    static constexpr std::array<double, 10> kBoundsMs{1, 5, 10, 25, 50, 100, 250, 500, 1000, 5000};
    void observe(double ms) {
        for (std::size_t i = 0; i < kBoundsMs.size(); ++i)
            if (ms <= kBoundsMs[i]) buckets_[i].fetch_add(1, std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_relaxed);
        sumMicros_.fetch_add(static_cast<std::uint64_t>(ms * 1000), std::memory_order_relaxed);
    }
    void render(std::string& out, const char* name, const char* help) const;

private:
    std::array<std::atomic<std::uint64_t>, kBoundsMs.size()> buckets_{};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::uint64_t> sumMicros_{0};
};

struct Metrics {
    std::atomic<std::int64_t> httpConnections{0};
    std::atomic<std::int64_t> gatewayConnections{0};
    std::atomic<std::uint64_t> httpRequests{0};
    std::atomic<std::uint64_t> httpServerErrors{0};     // answers with a 5xx status
    std::atomic<std::uint64_t> limitRefusals{0};        // connections or requests refused by a limit
    std::atomic<std::uint64_t> gatewayFramesIn{0};
    std::atomic<std::uint64_t> gatewayDeliveries{0};    // frames queued to a connection
    std::atomic<std::uint64_t> gatewayErrors{0};        // "error" frames sent
    std::atomic<std::uint64_t> storageFailures{0};      // actions that failed on a storage error
    std::atomic<std::uint64_t> acceptBackoffs{0};       // accept loop pauses for want of descriptors
    LatencyHistogram requestLatency;
    LatencyHistogram storageLatency;

    std::string render() const;
};

}  // namespace velicor
