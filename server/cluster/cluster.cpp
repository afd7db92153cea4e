#include "cluster/cluster.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <iostream>

#include "core/crypto.h"
#include "core/overloaded.h"

namespace velicor::cluster {
using gateway::Presence;
using gateway::VoiceSeat;

namespace {

bool sameSeat(const VoiceSeat& a, const VoiceSeat& b) {
    return a.roomId == b.roomId && a.serverId == b.serverId && a.muted == b.muted && a.deafened == b.deafened &&
           a.sharing == b.sharing;
}

std::string channelOf(const PostedMessage& p) {
    const auto* c = p.message.if_contains("channelId");
    return c && c->is_string() ? std::string(c->get_string()) : std::string();
}

}  // namespace

Cluster::Cluster(Bus& bus, gateway::Hub& hub, boost::asio::any_io_executor home, ClusterOptions options,
                 std::string nodeId)
    : bus_(bus),
      hub_(hub),
      home_(home),
      options_(options),
      nodeId_(nodeId.empty() ? newId() : std::move(nodeId)),
      order_(options.holdBackMs),
      timer_(home) {}

Cluster::~Cluster() {
    *alive_ = false;
    if (started_) hub_.observe(nullptr);
}

Cluster::Millis Cluster::now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Events& Cluster::events(Events& local) {
    if (!events_) events_.emplace(local, [this](EventCall call) { send(std::move(call)); });
    return *events_;
}

void Cluster::start(std::function<std::int64_t()> latestMessageSeq) {
    // Listen first, then read what the others kept: a change published in between
    // arrives after the kept state is applied (the network thread runs it later),
    // so nothing falls in a gap.
    bus_.start([this, alive = alive_](std::string payload) {
        if (*alive) receive(payload, now());
    });
    const Millis t = now();
    if (latestMessageSeq) {
        // Without it a channel's first message here waits out the hold-back for a
        // predecessor that may be long stored; with it only one stored just now may.
        try {
            const std::int64_t latest = latestMessageSeq();
            order_.history(latest, now());
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: could not read the latest message number (" << e.what()
                      << "); each channel's first message waits out the hold-back\n";
        }
    }
    for (const auto& [id, state] : bus_.loadStates())
        if (id != nodeId_) learn(id, state, t);
    hub_.observe(this);
    started_ = true;
    beat(t);
    schedule();
}

void Cluster::stop() {
    if (!started_) return;
    timer_.cancel();
    const auto& counts = order_.counts();
    std::cout << "cluster: " << counts.heldOut << " of " << counts.ordered
              << " channel messages waited out the hold-back for their predecessor" << std::endl;
    hub_.observe(nullptr);
    started_ = false;
    // Whatever our connections held goes with us, without waiting for the expiry.
    mine_ = {};
    send(mine_);
    bus_.keepState(nodeId_, {}, 0);
    bus_.stop();
}

void Cluster::schedule() {
    // A message held for a predecessor that never comes goes at most a fifth of the
    // hold-back late; beats every fifth of the expiry.
    const Millis step = std::max<Millis>(5, std::min(options_.holdBackMs / 5, options_.expiryMs / 5));
    timer_.expires_after(std::chrono::milliseconds(step));
    timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
        if (ec || !*alive || !started_) return;
        tick(now());
        schedule();
    });
}

void Cluster::tick(Millis t) {
    order_.expire(t);
    if (t - lastBeat_ >= options_.expiryMs / 5) beat(t);
    std::vector<std::string> gone;
    for (const auto& [id, node] : nodes_)
        if (t - node.lastHeard > options_.expiryMs) gone.push_back(id);
    for (const auto& id : gone) {
        std::cerr << "velicor-server: instance " << id << " silent for " << options_.expiryMs
                  << " ms: its users and voice seats are gone\n";
        apply(id, {});
        nodes_.erase(id);
    }
}

void Cluster::beat(Millis t) {
    lastBeat_ = t;
    send(mine_);
    bus_.keepState(nodeId_, encodeState(mine_), options_.expiryMs);
}

void Cluster::keepSoon() {
    // An instance starting now reads the kept state rather than waiting for our
    // next beat, so it is rewritten after each change (once per burst of them).
    if (keepPending_) return;
    keepPending_ = true;
    boost::asio::post(home_, [this, alive = alive_] {
        if (!*alive) return;
        keepPending_ = false;
        if (started_) bus_.keepState(nodeId_, encodeState(mine_), options_.expiryMs);
    });
}

void Cluster::learn(const std::string& id, const std::string& state, Millis t) {
    auto s = decodeState(state);
    if (!s) return;
    nodes_[id].lastHeard = t;
    apply(id, std::move(*s));
}

void Cluster::send(EventBody body) {
    bus_.publish(encode(Envelope{nodeId_, ++number_, std::move(body)}));
}

// ---- What arrives from the others

void Cluster::receive(const std::string& payload, Millis t) {
    auto envelope = decode(payload);
    if (!envelope) {
        if (!warnedMalformed_) std::cerr << "velicor-server: skipped a malformed publication on the cluster bus\n";
        warnedMalformed_ = true;
        return;
    }
    const std::string& from = envelope->node;
    if (from == nodeId_) return;
    nodes_[from].lastHeard = t;
    std::visit(overloaded{
                   [&](EventCall& c) {
                       if (!replay(c, hub_)) std::cerr << "velicor-server: skipped unknown cluster event " << c.method << "\n";
                   },
                   [&](MessageEvent& m) {
                       auto deliver = [this, alive = alive_, p = std::move(m.posted)]() mutable {
                           if (*alive) hub_.remoteMessage(std::move(p));
                       };
                       if (m.seq <= 0) return deliver();
                       order_.arrive(m.channelId, m.seq, m.prev, std::move(deliver), t);
                   },
                   [&](PresenceEvent& p) { setPresence(from, p.userId, p.status); },
                   [&](SeatEvent& s) { setSeat(from, s.userId, s.seat); },
                   [&](UserFrameEvent& f) { hub_.remoteFrame(f.userId, f.type, f.payload); },
                   [&](DmReadEvent& d) { hub_.remoteDmRead(d.dmId, d.userId); },
                   [&](NodeState& s) { apply(from, std::move(s)); },
               },
               envelope->body);
}

Presence Cluster::shownElsewhere(const std::string& userId) const {
    Presence best = Presence::Offline;
    for (const auto& [id, node] : nodes_) {
        auto it = node.state.presence.find(userId);
        if (it == node.state.presence.end()) continue;
        if (it->second == Presence::Online) return Presence::Online;
        best = it->second;
    }
    return best;
}

void Cluster::setPresence(const std::string& nodeId, const std::string& userId, Presence status) {
    auto& presence = nodes_[nodeId].state.presence;
    if (status == Presence::Offline) {
        presence.erase(userId);
    } else {
        presence[userId] = status;
    }
    hub_.remotePresence(userId, shownElsewhere(userId));
}

void Cluster::setSeat(const std::string& nodeId, const std::string& userId, const std::optional<VoiceSeat>& seat) {
    auto& seats = nodes_[nodeId].state.seats;
    if (!seat) {
        if (seats.erase(userId) == 0) return;
        return releaseSeat(nodeId, userId);
    }
    seats[userId] = *seat;
    seatHolder_[userId] = nodeId;
    hub_.remoteSeat(userId, *seat);
}

void Cluster::releaseSeat(const std::string& nodeId, const std::string& userId) {
    auto holder = seatHolder_.find(userId);
    if (holder == seatHolder_.end() || holder->second != nodeId) return;  // he sits elsewhere now
    seatHolder_.erase(holder);
    for (const auto& [id, node] : nodes_) {
        if (id == nodeId) continue;
        if (auto other = node.state.seats.find(userId); other != node.state.seats.end()) {
            seatHolder_[userId] = id;
            return hub_.remoteSeat(userId, other->second);
        }
    }
    hub_.remoteSeat(userId, std::nullopt);
}

void Cluster::apply(const std::string& nodeId, NodeState state) {
    NodeState old = std::move(nodes_[nodeId].state);
    nodes_[nodeId].state = state;
    for (const auto& [user, status] : old.presence) {
        auto now = state.presence.find(user);
        if (now == state.presence.end() || now->second != status) hub_.remotePresence(user, shownElsewhere(user));
    }
    for (const auto& [user, status] : state.presence)
        if (!old.presence.count(user)) hub_.remotePresence(user, shownElsewhere(user));
    for (const auto& [user, seat] : old.seats)
        if (!state.seats.count(user)) releaseSeat(nodeId, user);
    for (const auto& [user, seat] : state.seats) {
        auto before = old.seats.find(user);
        if (before != old.seats.end() && sameSeat(before->second, seat)) continue;
        seatHolder_[user] = nodeId;
        hub_.remoteSeat(user, seat);
    }
}

// ---- What our own connections did

void Cluster::presenceChanged(const std::string& userId, Presence shownHere) {
    auto current = mine_.presence.find(userId);
    if (shownHere == Presence::Offline) {
        if (current == mine_.presence.end()) return;
        mine_.presence.erase(current);
    } else {
        if (current != mine_.presence.end() && current->second == shownHere) return;
        mine_.presence[userId] = shownHere;
    }
    send(PresenceEvent{userId, shownHere});
    keepSoon();
}

void Cluster::seatChanged(const std::string& userId, const VoiceSeat* seat) {
    if (!seat) {
        if (mine_.seats.erase(userId) == 0) return;  // not ours: its holder says when it goes
        send(SeatEvent{userId, std::nullopt});
        return keepSoon();
    }
    VoiceSeat held = *seat;
    held.remote = false;
    mine_.seats[userId] = held;
    seatHolder_.erase(userId);  // ours now, whatever another instance said before
    send(SeatEvent{userId, held});
    keepSoon();
}

void Cluster::messagePosted(const PostedMessage& posted, std::function<void()> deliverHere) {
    const std::string channel = channelOf(posted);
    send(MessageEvent{channel, posted.seq, posted.prev, posted});
    if (posted.seq <= 0 || channel.empty()) return deliverHere();
    order_.arrive(channel, posted.seq, posted.prev, std::move(deliverHere), now());
}

void Cluster::frameForUser(const std::string& userId, std::string_view type, const boost::json::object& payload) {
    send(UserFrameEvent{userId, std::string(type), payload});
}

void Cluster::dmRead(const std::string& dmId, const std::string& userId) { send(DmReadEvent{dmId, userId}); }

}  // namespace velicor::cluster
