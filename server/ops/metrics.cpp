#include "ops/metrics.h"

#include <cstdio>

namespace velicor {
namespace {

void line(std::string& out, const char* name, const char* type, const char* help, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " + buf + "\n";
}

}  // namespace

void LatencyHistogram::render(std::string& out, const char* name, const char* help) const {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " histogram\n";
    char buf[128];
    for (std::size_t i = 0; i < kBoundsMs.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s_bucket{le=\"%g\"} %llu\n", name, kBoundsMs[i] / 1000.0,
                      static_cast<unsigned long long>(buckets_[i].load()));
        out += buf;
    }
    const auto count = static_cast<unsigned long long>(count_.load());
    std::snprintf(buf, sizeof buf, "%s_bucket{le=\"+Inf\"} %llu\n%s_sum %.6f\n%s_count %llu\n", name, count, name,
                  static_cast<double>(sumMicros_.load()) / 1e6, name, count);
    out += buf;
}

std::string Metrics::render() const {
    std::string out;
    line(out, "velicor_http_connections", "gauge", "Open HTTP connections (gateway sockets included).",
         static_cast<double>(httpConnections.load()));
    line(out, "velicor_gateway_connections", "gauge", "Open gateway connections.",
         static_cast<double>(gatewayConnections.load()));
    line(out, "velicor_http_requests_total", "counter", "HTTP requests answered.",
         static_cast<double>(httpRequests.load()));
    line(out, "velicor_http_server_errors_total", "counter", "HTTP answers with a 5xx status.",
         static_cast<double>(httpServerErrors.load()));
    line(out, "velicor_limit_refusals_total", "counter", "Connections and requests refused by a limit.",
         static_cast<double>(limitRefusals.load()));
    line(out, "velicor_gateway_frames_received_total", "counter", "Gateway frames received from clients.",
         static_cast<double>(gatewayFramesIn.load()));
    line(out, "velicor_gateway_deliveries_total", "counter", "Gateway frames queued to clients.",
         static_cast<double>(gatewayDeliveries.load()));
    line(out, "velicor_gateway_errors_total", "counter", "Gateway error frames sent.",
         static_cast<double>(gatewayErrors.load()));
    line(out, "velicor_storage_failures_total", "counter", "Actions that failed on a storage error.",
         static_cast<double>(storageFailures.load()));
    line(out, "velicor_accept_backoffs_total", "counter", "Pauses of the accept loop for want of descriptors.",
         static_cast<double>(acceptBackoffs.load()));
    requestLatency.render(out, "velicor_http_request_duration_seconds", "Time to answer an HTTP request.");
    storageLatency.render(out, "velicor_storage_job_duration_seconds", "Time a storage job ran.");
    return out;
}

}  // namespace velicor
