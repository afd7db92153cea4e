#include "gateway/hub.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <type_traits>

#include "core/errors.h"
#include "core/overloaded.h"

namespace velicor::gateway {
namespace json = boost::json;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

namespace {

// A lookup's reads, run on the storage side.
template <class V, class Read>
typename Lookup<V>::Fetch readWith(GatewayData& data, Read read) {
    return [&data, read](const std::string& key, std::function<void(std::optional<V>)> got) {
        auto slot = std::make_shared<std::optional<V>>();
        data.read([slot, read, key](GatewayData& d) { slot->emplace(read(d, key)); },
                  [slot, got = std::move(got)](bool ok) { got(ok ? std::move(*slot) : std::nullopt); });
    };
}

// Frames whose handling waits on storage are held per connection; the frame rate
// limit keeps this short, the cap keeps a stalled store from holding much memory.
constexpr std::size_t kMaxHeldFrames = 256;

}  // namespace

Hub::Hub(GatewayData& data, Options options, Metrics* metrics)
    : data_(data),
      options_(options),
      metrics_(metrics),
      members_(readWith<Ids>(data, [](GatewayData& d, const std::string& k) { return d.memberIds(k); })),
      friends_(readWith<Ids>(data, [](GatewayData& d, const std::string& k) { return d.friendIds(k); })),
      userServers_(readWith<Ids>(data, [](GatewayData& d, const std::string& k) { return d.serverIdsOf(k); })),
      dmPeople_(readWith<Ids>(data, [](GatewayData& d, const std::string& k) { return d.dmParticipants(k); })),
      roomServer_(readWith<std::string>(
          data, [](GatewayData& d, const std::string& k) { return d.serverOfVoiceRoom(k).value_or(std::string()); })) {}

namespace {

Millis wallNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- Connection life

Hub::ConnId Hub::open(Peer& peer, Millis now) {
    ConnId id = nextId_++;
    std::size_t waiting = 0;
    for (const auto& [other, conn] : conns_) waiting += conn.userId.empty() && !conn.terminating ? 1 : 0;
    auto& conn = conns_.emplace(id, Conn{&peer, now, now, TokenBucket(options_.framesPerSecond, options_.frameBurst),
                                         TokenBucket(options_.messagesPerSecond, options_.messageBurst), {}, 0, false,
                                         {}, 0, false, {}, {}, {}})
                     .first->second;
    if (waiting >= options_.maxUnauthenticated) {
        // Sockets that never sign in cost a descriptor each; past the cap new ones wait their turn.
        if (metrics_) metrics_->limitRefusals++;
        close(conn, kCloseTryLater);
    }
    if (metrics_) metrics_->gatewayConnections = static_cast<std::int64_t>(conns_.size());
    return id;
}

void Hub::close(Conn& conn, std::uint16_t code) {
    conn.terminating = true;
    conn.peer->terminate(code);
}

void Hub::receive(ConnId id, std::string_view text, Millis now) {
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second.terminating) return;
    Conn& conn = it->second;
    if (text.size() > options_.maxFrameBytes) {
        conn.terminating = true;
        conn.peer->terminate(kCloseTooBig);
        return;
    }
    if (!conn.frames.take(now)) {
        // A client that keeps flooding after being throttled is cut off.
        if (++conn.dropped >= options_.droppedFramesBeforeClose) {
            conn.terminating = true;
            conn.peer->terminate(kClosePolicy);
        }
        return;
    }
    conn.dropped = 0;
    conn.lastSeen = now;
    DecodeResult decoded = decodeClientFrame(text);
    if (auto* refusal = std::get_if<FrameRefusal>(&decoded)) {
        // Before sign-in only a failed hello gets an answer (and the door).
        if (conn.userId.empty()) {
            if (refusal->code == "unauthorized") {
                refuse(id, refusal->fault);
                conn.terminating = true;
                conn.peer->terminate(kClosePolicy);
            }
            return;
        }
        refuse(id, refusal->fault, refusal->nonce);
        return;
    }
    if (metrics_) metrics_->gatewayFramesIn++;
    const ClientFrame& frame = std::get<ClientFrame>(decoded);
    // A ping only proves the socket alive and changes nothing, so it is answered even
    // while an earlier frame of this connection waits on storage.
    const bool ping = std::holds_alternative<Ping>(frame) && !conn.userId.empty();
    if (conn.waiting && !ping) {
        if (conn.held.size() >= kMaxHeldFrames) {
            close(conn, kCloseTryLater);
            return;
        }
        conn.held.emplace_back(frame, now);
        return;
    }
    run(conn, id, frame, now);
}

void Hub::run(Conn& conn, ConnId id, const ClientFrame& frame, Millis now) {
    try {
        handle(conn, id, frame, now);
    } catch (const std::exception& e) {
        // A storage failure ends this one action with an error, never the connection or the process.
        std::cerr << "velicor-server: gateway frame failed: " << e.what() << "\n";
        if (metrics_) metrics_->storageFailures++;
        const auto* send = std::get_if<MessageSend>(&frame);
        refuse(id, Fault::StorageUnavailable, send ? std::optional<std::string>(send->nonce) : std::nullopt);
        // Whatever the frame was waiting for will not answer now: its followers go on.
        if (auto it = conns_.find(id); it != conns_.end() && it->second.waiting) resume(id);
    }
}

// The frame that held this connection's later ones is done: handle those in order
// until one of them has to wait in turn.
void Hub::resume(ConnId id) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    it->second.waiting = false;
    while (it != conns_.end() && !it->second.waiting && !it->second.terminating && !it->second.held.empty()) {
        auto [frame, at] = std::move(it->second.held.front());
        it->second.held.pop_front();
        run(it->second, id, frame, at);
        it = conns_.find(id);
    }
}

void Hub::closed(ConnId id, Millis now) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    dropPending(it->second, id);
    std::string userId = std::move(it->second.userId);
    conns_.erase(it);
    if (metrics_) metrics_->gatewayConnections = static_cast<std::int64_t>(conns_.size());
    if (userId.empty()) return;
    auto u = users_.find(userId);
    if (u == users_.end()) return;
    auto& list = u->second.conns;
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    if (!list.empty()) return;
    if (observer_) observer_->presenceChanged(userId, Presence::Offline);
    if (u->second.chosen != OwnStatus::Invisible) broadcastPresence(userId, visible(userId));
    if (seats_.count(userId)) {
        u->second.voiceGraceUntil = now + options_.voiceGraceMs;
    } else if (u->second.chosen == OwnStatus::Online) {
        users_.erase(u);  // nothing left to remember about him
    }
}

void Hub::sweep(Millis now) {
    const Millis wall = wallNow();
    for (auto& [id, conn] : conns_) {
        if (conn.terminating) continue;
        if (conn.sessionExpiresAt != 0 && wall >= conn.sessionExpiresAt) {
            refuse(id, Fault::GatewaySessionInvalid);
            close(conn, kClosePolicy);
            continue;
        }
        bool helloLate = conn.userId.empty() && now - conn.openedAt >= options_.helloTimeoutMs;
        bool quiet = !conn.userId.empty() && now - conn.lastSeen >= options_.idleTimeoutMs;
        if (helloLate || quiet) {
            conn.terminating = true;
            conn.peer->terminate(helloLate ? kClosePolicy : kCloseGoingAway);
        }
    }
    std::vector<std::string> expired;
    for (auto& [userId, user] : users_) {
        if (user.conns.empty() && user.voiceGraceUntil != 0 && now >= user.voiceGraceUntil) {
            expired.push_back(userId);
        }
    }
    for (const auto& userId : expired) {
        users_[userId].voiceGraceUntil = 0;
        leaveVoice(userId);
    }
}

void Hub::shutdown() {
    for (auto& [id, conn] : conns_)
        if (!conn.terminating) close(conn, kCloseGoingAway);
}

void Hub::sessionsRevoked(const std::string& userId) {
    auto u = users_.find(userId);
    if (u == users_.end()) return;
    for (ConnId id : std::vector<ConnId>(u->second.conns)) {
        auto it = conns_.find(id);
        if (it == conns_.end() || it->second.terminating) continue;
        fetch<bool>([token = it->second.token](GatewayData& d) { return d.userForToken(token).has_value(); },
                    [this, id](const bool* valid) {
                        auto conn = conns_.find(id);
                        // Unknown (storage failed) keeps the connection: the periodic expiry check remains.
                        if (!valid || *valid || conn == conns_.end() || conn->second.terminating) return;
                        refuse(id, Fault::GatewaySessionInvalid);
                        close(conn->second, kClosePolicy);
                    });
    }
}

// ---- Client frames

void Hub::handle(Conn& conn, ConnId id, const ClientFrame& frame, Millis now) {
    if (conn.userId.empty()) {
        if (auto* h = std::get_if<Hello>(&frame)) hello(conn, id, *h, now);
        return;  // nothing else counts before sign-in
    }
    const std::string userId = conn.userId;
    // One handler per frame type and no catch-all: a new frame type without a
    // handler here does not compile.
    std::visit(overloaded{
                   [](const Hello&) {},  // already signed in on this connection
                   [&](const Ping& f) {
                       json::object d;
                       d["t"] = f.t;
                       sendTo(id, makeFrame("pong", d));
                   },
                   [&](const MessageSend& f) { sendMessage(conn, id, f, now); },
                   [&](const VoiceJoin& f) { joinVoice(id, userId, f.roomId); },
                   [&](const VoiceLeave&) { leaveVoice(userId); },
                   [&](const VoiceStateSet& f) { setVoiceState(userId, f); },
                   [&](const StreamWatch& f) { watchStream(userId, f); },
                   [&](const ChannelRead& f) { readChannel(id, userId, f.channelId); },
                   [&](const PresenceSet& f) { setPresence(userId, f.status); },
               },
               frame);
}

void Hub::sendMessage(Conn& conn, ConnId id, const MessageSend& frame, Millis now) {
    if (!conn.messages.take(now)) {
        refuse(id, Fault::MessageRateLimited, frame.nonce);
        return;
    }
    const std::string author = conn.userId;
    conn.waiting = true;
    data_.postMessageLater(author, frame.channelId, frame.content,
                           [this, id, author, nonce = frame.nonce](Result<PostedMessage> posted) {
                               if (!posted) {
                                   refuse(id, posted.error().code, posted.error().message, nonce);
                               } else if (!observer_) {
                                   deliverPosted(id, author, nonce, posted.value());
                               } else {
                                   observer_->messagePosted(posted.value(), [this, id, author, nonce, p = posted.value()]() mutable {
                                       deliverPosted(id, author, nonce, p);
                                   });
                               }
                               // Always: the connection's next frames wait for this.
                               resume(id);
                           });
}

void Hub::deliverPosted(ConnId, const std::string& author, const std::string& nonce, PostedMessage& p) {
    json::object d;
    d["message"] = std::move(p.message);
    Buffer plain = makeFrame("message:new", d);
    d["nonce"] = nonce;
    Buffer confirmation = makeFrame("message:new", d);
    auto deliver = [this, author, plain, confirmation, dmId = p.dmId](const Ids* audience) {
        if (!audience) {
            // Stored but its audience unreadable: the author still learns it was kept.
            std::cerr << "velicor-server: message stored, its audience could not be read\n";
            sendToUser(author, confirmation);
            return;
        }
        for (const auto& userId : *audience) sendToUser(userId, userId == author ? confirmation : plain);
        if (dmId) {
            for (const auto& userId : *audience) sendDmChannel(*dmId, userId);
        }
    };
    if (p.serverId) {
        members_.with(*p.serverId, std::move(deliver));
    } else if (p.dmId) {
        dmPeople_.with(*p.dmId, std::move(deliver));
    }
}

void Hub::joinVoice(ConnId id, const std::string& userId, const std::string& roomId) {
    conns_.at(id).waiting = true;
    roomServer_.with(roomId, [this, id, userId, roomId](const std::string* serverId) {
        if (!serverId || serverId->empty()) {
            refuse(id, serverId ? Fault::VoiceRoomRefused : Fault::StorageUnavailable);
            return resume(id);
        }
        members_.with(*serverId, [this, id, userId, roomId, serverId = *serverId](const Ids* members) {
            if (!members || !contains(*members, userId)) {
                refuse(id, members ? Fault::VoiceRoomRefused : Fault::StorageUnavailable);
            } else if (auto conn = conns_.find(id); conn != conns_.end() && !conn->second.terminating) {
                takeSeat(userId, roomId, serverId);
            }
            resume(id);
        });
    });
}

void Hub::takeSeat(const std::string& userId, const std::string& roomId, const std::string& serverId) {
    auto it = seats_.find(userId);
    if (it != seats_.end() && it->second.roomId == roomId && !it->second.remote) return;  // re-announce after a reconnection
    VoiceSeat seat{roomId, serverId, false, false, false};
    if (it != seats_.end()) {
        seat.muted = it->second.muted;
        seat.deafened = it->second.deafened;
        // The same room's seat taken over from an instance that went away: the
        // stream did not stop, so its viewers must not see it end and begin again.
        if (it->second.roomId == roomId) seat.sharing = it->second.sharing;
        std::string oldServer = it->second.serverId;
        seats_.erase(it);
        if (oldServer != serverId) broadcastSeat(userId, oldServer, nullptr);
    }
    auto& stored = seats_[userId] = seat;
    broadcastSeat(userId, stored.serverId, &stored);
}

void Hub::leaveVoice(const std::string& userId) {
    auto it = seats_.find(userId);
    if (it == seats_.end()) return;
    std::string serverId = it->second.serverId;
    seats_.erase(it);
    broadcastSeat(userId, serverId, nullptr);
}

void Hub::setVoiceState(const std::string& userId, const VoiceStateSet& frame) {
    auto it = seats_.find(userId);
    if (it == seats_.end()) return;
    it->second.muted = frame.muted;
    it->second.deafened = frame.deafened;
    it->second.sharing = frame.sharing;
    broadcastSeat(userId, it->second.serverId, &it->second);
}

void Hub::watchStream(const std::string& userId, const StreamWatch& frame) {
    auto sharer = seats_.find(frame.sharerId);
    if (sharer == seats_.end() || frame.sharerId == userId) return;
    auto viewer = seats_.find(userId);
    bool sameRoom = viewer != seats_.end() && viewer->second.roomId == sharer->second.roomId;
    auto u = users_.find(userId);
    json::object d;
    d["viewerId"] = userId;
    d["viewerName"] = u != users_.end() ? u->second.name : std::string();
    d["sharerId"] = frame.sharerId;
    d["watching"] = frame.watching;
    Buffer told = makeFrame("stream:viewer", d);
    if (observer_) observer_->frameForUser(frame.sharerId, "stream:viewer", d);
    if (sameRoom) return sendToUser(frame.sharerId, told);
    // Stopping may come just after the viewer left the room; starting may not.
    if (frame.watching) return;
    members_.with(sharer->second.serverId, [this, userId, sharerId = frame.sharerId, told](const Ids* members) {
        if (members && contains(*members, userId)) sendToUser(sharerId, told);
    });
}

void Hub::readChannel(ConnId id, const std::string& userId, const std::string& channelId) {
    conns_.at(id).waiting = true;
    dmPeople_.with(channelId, [this, id, userId, channelId](const Ids* people) {
        if (!people || !contains(*people, userId)) return resume(id);
        data_.markDmReadLater(channelId, userId, [this, id, channelId, userId](bool ok) {
            if (ok) sendDmChannel(channelId, userId);
            if (ok && observer_) observer_->dmRead(channelId, userId);
            resume(id);
        });
    });
}

void Hub::setPresence(const std::string& userId, OwnStatus status) {
    User& user = users_[userId];
    Presence before = visible(userId);
    user.chosen = status;
    Presence after = visible(userId);
    if (observer_) observer_->presenceChanged(userId, after);
    if (before != after) broadcastPresence(userId, after);
}

}  // namespace velicor::gateway
