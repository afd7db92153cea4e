#include "gateway/hub.h"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <array>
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

const char* presenceName(Presence p) {
    switch (p) {
        case Presence::Online: return "online";
        case Presence::Dnd: return "dnd";
        case Presence::Offline: return "offline";
    }
    return "offline";
}

Buffer makeFrame(std::string_view type, const json::object& payload) {
    json::object frame;
    frame.reserve(2);
    frame.emplace("t", type);
    frame.emplace("d", payload);
    return std::make_shared<const std::string>(json::serialize(frame));
}

json::object seatRecord(const std::string& userId, const VoiceSeat* seat) {
    json::object o;
    o["userId"] = userId;
    if (seat) {
        o["roomId"] = seat->roomId;
        o["muted"] = seat->muted;
        o["deafened"] = seat->deafened;
        o["sharing"] = seat->sharing;
    } else {
        o["roomId"] = nullptr;
        o["muted"] = false;
        o["deafened"] = false;
        o["sharing"] = false;
    }
    return o;
}

Hub::Hub(GatewayData& data, Options options, Metrics* metrics) : data_(data), options_(options), metrics_(metrics) {}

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
                                         {}, 0})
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
    try {
        handle(conn, id, frame, now);
    } catch (const std::exception& e) {
        // A storage failure ends this one action with an error, never the connection or the process.
        std::cerr << "velicor-server: gateway frame failed: " << e.what() << "\n";
        if (metrics_) metrics_->storageFailures++;
        const auto* send = std::get_if<MessageSend>(&frame);
        refuse(id, Fault::StorageUnavailable, send ? std::optional<std::string>(send->nonce) : std::nullopt);
    }
}

void Hub::closed(ConnId id, Millis now) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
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
    if (u->second.chosen != OwnStatus::Invisible) {
        try {
            broadcastPresence(userId, visible(userId));
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: presence update failed: " << e.what() << "\n";
        }
    }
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
        if (data_.userForToken(it->second.token)) continue;  // this session is still valid
        refuse(id, Fault::GatewaySessionInvalid);
        close(it->second, kClosePolicy);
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
                   [&](const ChannelRead& f) { readChannel(userId, f.channelId); },
                   [&](const PresenceSet& f) { setPresence(userId, f.status); },
               },
               frame);
}

void Hub::hello(Conn& conn, ConnId id, const Hello& frame, Millis now) {
    std::optional<Identity> me = data_.userForToken(frame.token);
    if (!me) {
        refuse(id, Fault::GatewaySessionInvalid);
        conn.terminating = true;
        conn.peer->terminate(kClosePolicy);
        return;
    }
    if (auto known = users_.find(me->id);
        known != users_.end() && known->second.conns.size() >= options_.maxPerUser) {
        if (metrics_) metrics_->limitRefusals++;
        refuse(id, Fault::TooManyConnections);
        close(conn, kCloseTryLater);
        return;
    }
    conn.userId = me->id;
    conn.lastSeen = now;
    conn.token = frame.token;
    conn.sessionExpiresAt = me->sessionExpiresAt;
    User& user = users_[me->id];
    user.name = me->name;
    user.voiceGraceUntil = 0;
    bool first = user.conns.empty();
    user.conns.push_back(id);
    if (first && observer_) observer_->presenceChanged(me->id, visible(me->id));

    // One read of his servers serves the presence audience and the ready payload.
    json::array servers = data_.serverRecordsOf(me->id);
    std::vector<std::string> serverIds;
    for (const auto& s : servers) {
        const json::value* sid = s.is_object() ? s.get_object().if_contains("id") : nullptr;
        if (sid && sid->is_string()) serverIds.emplace_back(sid->get_string());
    }
    std::unordered_set<std::string> audience = presenceAudience(me->id, serverIds);
    if (first && user.chosen != OwnStatus::Invisible) {
        Buffer update = presenceFrame(me->id, visible(me->id));
        for (const auto& other : audience) sendToUser(other, update);
    }

    json::object d;
    auto summary = data_.userSummary(me->id);
    if (summary) {
        d["user"] = std::move(*summary);
    } else {
        d["user"] = json::object{{"id", me->id}, {"name", me->name}, {"image", nullptr}};
    }
    d["servers"] = std::move(servers);
    json::object presence;
    for (const auto& other : audience) {
        Presence p = visible(other);
        if (p != Presence::Offline) presence[other] = presenceName(p);
    }
    d["presence"] = std::move(presence);
    json::array voiceStates;
    for (const auto& [seatUser, seat] : seats_) {
        if (contains(serverIds, seat.serverId)) voiceStates.emplace_back(seatRecord(seatUser, &seat));
    }
    d["voiceStates"] = std::move(voiceStates);
    d["dms"] = data_.dmRecordsOf(me->id);
    d["friends"] = data_.friendListsRecord(me->id);
    d["heartbeatIntervalMs"] = options_.heartbeatMs;
    sendTo(id, makeFrame("ready", d));
}

void Hub::sendMessage(Conn& conn, ConnId id, const MessageSend& frame, Millis now) {
    if (!conn.messages.take(now)) {
        refuse(id, Fault::MessageRateLimited, frame.nonce);
        return;
    }
    const std::string author = conn.userId;
    data_.postMessageLater(author, frame.channelId, frame.content,
                           [this, id, author, nonce = frame.nonce](Result<PostedMessage> posted) {
                               if (!posted) {
                                   refuse(id, posted.error().code, posted.error().message, nonce);
                                   return;
                               }
                               if (!observer_) return deliverPosted(id, author, nonce, posted.value());
                               observer_->messagePosted(posted.value(), [this, id, author, nonce, p = posted.value()]() mutable {
                                   deliverPosted(id, author, nonce, p);
                               });
                           });
}

void Hub::deliverPosted(ConnId, const std::string& author, const std::string& nonce, PostedMessage& p) {
    std::vector<std::string> audience =
        p.serverId ? data_.memberIds(*p.serverId) : (p.dmId ? data_.dmParticipants(*p.dmId) : std::vector<std::string>{});
    json::object d;
    d["message"] = std::move(p.message);
    Buffer plain = makeFrame("message:new", d);
    d["nonce"] = nonce;
    Buffer confirmation = makeFrame("message:new", d);
    for (const auto& userId : audience) sendToUser(userId, userId == author ? confirmation : plain);
    if (p.dmId) {
        for (const auto& userId : audience) sendDmChannel(*p.dmId, userId);
    }
}

void Hub::joinVoice(ConnId id, const std::string& userId, const std::string& roomId) {
    auto serverId = data_.serverOfVoiceRoom(roomId);
    if (!serverId || !data_.isMember(*serverId, userId)) {
        refuse(id, Fault::VoiceRoomRefused);
        return;
    }
    auto it = seats_.find(userId);
    if (it != seats_.end() && it->second.roomId == roomId && !it->second.remote) return;  // re-announce after a reconnection
    VoiceSeat seat{roomId, *serverId, false, false, false};
    if (it != seats_.end()) {
        seat.muted = it->second.muted;
        seat.deafened = it->second.deafened;
        // The same room's seat taken over from an instance that went away: the
        // stream did not stop, so its viewers must not see it end and begin again.
        if (it->second.roomId == roomId) seat.sharing = it->second.sharing;
        std::string oldServer = it->second.serverId;
        seats_.erase(it);
        if (oldServer != *serverId) broadcastSeat(userId, oldServer, nullptr);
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
    // Stopping may come just after the viewer left the room; starting may not.
    if (!sameRoom && (frame.watching || !data_.isMember(sharer->second.serverId, userId))) return;
    auto u = users_.find(userId);
    json::object d;
    d["viewerId"] = userId;
    d["viewerName"] = u != users_.end() ? u->second.name : std::string();
    d["sharerId"] = frame.sharerId;
    d["watching"] = frame.watching;
    sendToUser(frame.sharerId, makeFrame("stream:viewer", d));
    if (observer_) observer_->frameForUser(frame.sharerId, "stream:viewer", d);
}

void Hub::readChannel(const std::string& userId, const std::string& channelId) {
    if (!contains(data_.dmParticipants(channelId), userId)) return;
    data_.markDmReadLater(channelId, userId, [this, channelId, userId] {
        sendDmChannel(channelId, userId);
        if (observer_) observer_->dmRead(channelId, userId);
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

// ---- Delivery

void Hub::refuse(ConnId id, const std::string& code, const std::string& message,
                 const std::optional<std::string>& nonce) {
    json::object d;
    d["code"] = code;
    d["message"] = message;
    if (nonce) d["nonce"] = *nonce;
    if (metrics_) metrics_->gatewayErrors++;
    sendTo(id, makeFrame("error", d));
}

void Hub::refuse(ConnId id, Fault fault, const std::optional<std::string>& nonce) {
    const FaultInfo& info = faultInfo(fault);
    if (nonce) {
        refuse(id, info.code, info.message, nonce);
        return;
    }
    // Without a nonce an error frame depends on the fault alone, and garbage
    // from a client is refused once per frame: each one is serialised once,
    // by the same makeFrame as any other refusal, and shared.
    static const std::array<Buffer, static_cast<std::size_t>(Fault::Count_)> fixed = [] {
        std::array<Buffer, static_cast<std::size_t>(Fault::Count_)> frames;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const FaultInfo& f = faultInfo(static_cast<Fault>(i));
            frames[i] = makeFrame("error", json::object{{"code", f.code}, {"message", f.message}});
        }
        return frames;
    }();
    if (metrics_) metrics_->gatewayErrors++;
    sendTo(id, fixed[static_cast<std::size_t>(fault)]);
}

void Hub::sendTo(ConnId id, const Buffer& frame) {
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second.terminating) return;
    if (metrics_) metrics_->gatewayDeliveries++;
    it->second.peer->deliver(frame);
}

void Hub::sendToUser(const std::string& userId, const Buffer& frame) {
    auto u = users_.find(userId);
    if (u == users_.end()) return;
    for (ConnId id : u->second.conns) sendTo(id, frame);
}

void Hub::sendToUsers(const std::vector<std::string>& userIds, const Buffer& frame) {
    for (const auto& userId : userIds) sendToUser(userId, frame);
}

void Hub::sendToMembers(const std::string& serverId, const Buffer& frame) {
    sendToUsers(data_.memberIds(serverId), frame);
}

void Hub::sendDmChannel(const std::string& dmId, const std::string& viewerId) {
    if (!connected(viewerId)) return;
    auto record = data_.dmRecordFor(dmId, viewerId);
    if (!record) return;
    sendToUser(viewerId, makeFrame("dm:channel", json::object{{"channel", std::move(*record)}}));
}

Buffer Hub::presenceFrame(const std::string& userId, Presence status) {
    return makeFrame("presence:update", json::object{{"userId", userId}, {"status", presenceName(status)}});
}

void Hub::broadcastPresence(const std::string& userId, Presence status) {
    Buffer frame = presenceFrame(userId, status);
    for (const auto& other : presenceAudience(userId, data_.serverIdsOf(userId))) sendToUser(other, frame);
}

void Hub::broadcastSeat(const std::string& userId, const std::string& serverId, const VoiceSeat* seat) {
    if (observer_) observer_->seatChanged(userId, seat);
    sendToMembers(serverId, makeFrame("voice:state", seatRecord(userId, seat)));
}

std::unordered_set<std::string> Hub::presenceAudience(const std::string& userId,
                                                      const std::vector<std::string>& serverIds) {
    std::unordered_set<std::string> audience;
    for (const auto& serverId : serverIds) {
        for (auto& m : data_.memberIds(serverId)) audience.insert(std::move(m));
    }
    for (auto& f : data_.friendIds(userId)) audience.insert(std::move(f));
    audience.erase(userId);
    return audience;
}

Presence Hub::visible(const std::string& userId) const {
    auto it = users_.find(userId);
    if (it == users_.end() || it->second.conns.empty()) {
        auto elsewhere = shownElsewhere_.find(userId);
        return elsewhere == shownElsewhere_.end() ? Presence::Offline : elsewhere->second;
    }
    switch (it->second.chosen) {
        case OwnStatus::Online: return Presence::Online;
        case OwnStatus::Dnd: return Presence::Dnd;
        case OwnStatus::Invisible: return Presence::Offline;
    }
    return Presence::Offline;
}

bool Hub::connected(const std::string& userId) const {
    auto it = users_.find(userId);
    return it != users_.end() && !it->second.conns.empty();
}

Presence Hub::presenceOf(const std::string& userId) const { return visible(userId); }

std::optional<VoiceSeat> Hub::seatOf(const std::string& userId) const {
    auto it = seats_.find(userId);
    if (it == seats_.end()) return std::nullopt;
    return it->second;
}

}  // namespace velicor::gateway
