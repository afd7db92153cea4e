#pragma once
// The road between instances: publications every instance receives (its own
// included) and a short-lived state record per instance. Redis in production
// (redis_bus.h); tests drive a Cluster without one.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velicor::cluster {

class Bus {
public:
    virtual ~Bus() = default;
    using Receive = std::function<void(std::string payload)>;

    // Publications from now on reach `receive` on the executor the bus was given;
    // returns once listening (or after a short wait when the bus is unreachable).
    virtual void start(Receive receive) = 0;
    // Sends what is still queued (briefly), then stops receiving.
    virtual void stop() = 0;

    // From any thread, never blocking: queued in order for the bus's own thread.
    virtual void publish(std::string payload) = 0;
    // The instance's state, kept for `ttlMs` unless renewed; empty `state` removes it.
    virtual void keepState(const std::string& nodeId, std::string state, std::int64_t ttlMs) = 0;

    // Blocking, at start-up: the states other instances keep, by instance id.
    virtual std::vector<std::pair<std::string, std::string>> loadStates() = 0;
};

}  // namespace velicor::cluster
