#pragma once
// This instance's membership in a cluster: it tells the others what its hub's
// connections did and delivers what theirs did to its own connections.
//
// - Events the REST side raises go out through events(); the others replay them
//   on their hubs, which read the stored change themselves.
// - Presence and voice seats: every instance announces changes at once and its
//   whole state every beat (a fifth of the expiry), and keeps that state in Redis
//   under an expiring key. An instance not heard from for the expiry is gone: its
//   users go offline and its seats empty here. A user held by two instances shows
//   while either holds him. A starting instance reads the kept states first.
// - Chat messages keep their channel's database order (ChannelOrder), whichever
//   instance committed them.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "cluster/bus.h"
#include "cluster/channel_order.h"
#include "cluster/event_codec.h"
#include "cluster/shared_events.h"
#include "gateway/hub.h"

namespace velicor::cluster {

struct ClusterOptions {
    std::int64_t expiryMs = 5'000;
    std::int64_t holdBackMs = 250;
};

class Cluster final : public gateway::HubObserver {
public:
    using Millis = std::int64_t;

    // `hub` and `bus` outlive this; everything here runs on `home`, the hub's thread.
    Cluster(Bus& bus, gateway::Hub& hub, boost::asio::any_io_executor home, ClusterOptions options,
            std::string nodeId = {});
    ~Cluster() override;
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // Learns the others' kept state, starts receiving and beating, and watches the hub.
    // `latestMessageSeq` (read once, after this instance listens) numbers the last
    // message stored so far: messages that follow those need not wait for them.
    void start(std::function<std::int64_t()> latestMessageSeq = {});
    // Tells the others this instance is gone (its state empty) and stops.
    void stop();

    // The REST side's notifications: `local` reaches our own hub, the bus the others.
    Events& events(Events& local);

    const std::string& nodeId() const { return nodeId_; }
    std::size_t others() const { return nodes_.size(); }

    // Driven by the bus and the timer; public for tests, which drive time themselves.
    void receive(const std::string& payload, Millis now);
    void tick(Millis now);
    void beat(Millis now);
    void keepSoon();
    void learn(const std::string& nodeId, const std::string& state, Millis now);

    // gateway::HubObserver: what our own connections did.
    void presenceChanged(const std::string& userId, gateway::Presence shownHere) override;
    void seatChanged(const std::string& userId, const gateway::VoiceSeat* seat) override;
    void messagePosted(const PostedMessage& posted, std::function<void()> deliverHere) override;
    void frameForUser(const std::string& userId, std::string_view type, const boost::json::object& payload) override;
    void dmRead(const std::string& dmId, const std::string& userId) override;

private:
    struct Node {
        Millis lastHeard = 0;
        NodeState state;
    };

    void send(EventBody body);
    void apply(const std::string& nodeId, NodeState state);
    void setPresence(const std::string& nodeId, const std::string& userId, gateway::Presence status);
    void setSeat(const std::string& nodeId, const std::string& userId, const std::optional<gateway::VoiceSeat>& seat);
    void releaseSeat(const std::string& nodeId, const std::string& userId);
    gateway::Presence shownElsewhere(const std::string& userId) const;
    void schedule();
    static Millis now();

    Bus& bus_;
    gateway::Hub& hub_;
    boost::asio::any_io_executor home_;
    ClusterOptions options_;
    std::string nodeId_;
    std::atomic<std::uint64_t> number_{0};

    NodeState mine_;                                     // what our connections hold
    std::unordered_map<std::string, Node> nodes_;        // the other instances we hear
    std::unordered_map<std::string, std::string> seatHolder_;  // user -> instance whose seat we show
    ChannelOrder order_;
    Millis lastBeat_ = 0;
    bool warnedMalformed_ = false;
    bool keepPending_ = false;

    std::optional<SharedEvents> events_;
    boost::asio::steady_timer timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool started_ = false;
};

}  // namespace velicor::cluster
