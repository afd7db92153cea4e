// Signing a connection in: the session and everything "ready" carries are read on the
// storage side (server records come serialised from the shared cache), the presence
// audience from the lookups; the network thread only decides and splices.
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "gateway/hub.h"

namespace velicor::gateway {
namespace json = boost::json;

namespace {

// A JSON string; ids need no escaping, anything else goes through the serialiser.
void appendQuoted(std::string& out, const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7f) {
            out += json::serialize(json::value(text));
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

}  // namespace

// Sign-in takes two reads. The session first; then, with the connection already
// receiving (into its early queue) whatever is sent to that user, everything "ready"
// carries. A change committed before the second read is in it; one whose event comes
// after the first reaches the early queue, which follows "ready". Either way the client
// ends up current, with server records spliced from the shared cache.
void Hub::hello(Conn& conn, ConnId id, const Hello& frame, Millis now) {
    conn.waiting = true;
    fetch<std::optional<Identity>>(
        [token = frame.token](GatewayData& d) { return d.userForToken(token); },
        [this, id, token = frame.token, now](std::optional<Identity>* me) {
            auto it = conns_.find(id);
            if (it == conns_.end() || it->second.terminating) return;
            if (!me || !*me) {
                // Storage failing is not the client's fault: he may try again shortly.
                refuse(id, me ? Fault::GatewaySessionInvalid : Fault::StorageUnavailable);
                close(it->second, me ? kClosePolicy : kCloseTryLater);
                return;
            }
            signingIn(id, **me, token, now);
        });
}

void Hub::signingIn(ConnId id, const Identity& me, const std::string& token, Millis now) {
    Conn& conn = conns_.at(id);
    conn.pendingUser = me.id;
    pending_[me.id].push_back(id);
    fetch<ReadyParts>([me](GatewayData& d) { return d.readyParts(me); },
                      [this, id, me, token, now](ReadyParts* found) {
                          auto it = conns_.find(id);
                          if (it == conns_.end() || it->second.terminating) return;
                          if (!found) {
                              dropPending(it->second, id);
                              refuse(id, Fault::StorageUnavailable);
                              close(it->second, kCloseTryLater);
                              return;
                          }
                          auto parts = std::make_shared<const ReadyParts>(std::move(*found));
                          withAudience(me.id, parts->serverIds,
                                       [this, id, me, token, parts, now](const Audience* audience) {
                                           auto live = conns_.find(id);
                                           if (live == conns_.end() || live->second.terminating) return;
                                           dropPending(live->second, id);
                                           if (!audience) {
                                               refuse(id, Fault::StorageUnavailable);
                                               close(live->second, kCloseTryLater);
                                               return;
                                           }
                                           signIn(id, me, token, *parts, *audience, now);
                                           resume(id);
                                       });
                      });
}

void Hub::dropPending(Conn& conn, ConnId id) {
    if (conn.pendingUser.empty()) return;
    if (auto p = pending_.find(conn.pendingUser); p != pending_.end()) {
        auto& list = p->second;
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        if (list.empty()) pending_.erase(p);
    }
    conn.pendingUser.clear();
}

// Registration, the presence announcement and "ready" happen in one step, so no other
// frame can reach the connection before its "ready".
void Hub::signIn(ConnId id, const Identity& me, const std::string& token, const ReadyParts& parts,
                 const Audience& audience, Millis now) {
    Conn& conn = conns_.at(id);
    if (auto known = users_.find(me.id); known != users_.end() && known->second.conns.size() >= options_.maxPerUser) {
        if (metrics_) metrics_->limitRefusals++;
        refuse(id, Fault::TooManyConnections);
        close(conn, kCloseTryLater);
        return;
    }
    conn.userId = me.id;
    conn.lastSeen = now;
    conn.token = token;
    conn.sessionExpiresAt = me.sessionExpiresAt;
    User& user = users_[me.id];
    user.name = me.name;
    user.voiceGraceUntil = 0;
    bool first = user.conns.empty();
    user.conns.push_back(id);
    if (first && observer_) observer_->presenceChanged(me.id, visible(me.id));
    if (first && user.chosen != OwnStatus::Invisible) {
        Buffer update = presenceFrame(me.id, visible(me.id));
        for (const auto* other : audience) sendToUser(*other, update);
    }
    sendTo(id, readyFrame(me.id, parts, audience));
    for (const auto& frame : std::exchange(conn.early, {})) sendTo(id, frame);
}

Buffer Hub::readyFrame(const std::string& /*userId*/, const ReadyParts& parts, const Audience& audience) const {
    // Written straight into the text: with a thousand members online this map is most of
    // what the network thread builds per sign-in.
    std::string presence = "{";
    for (const auto* other : audience) {
        Presence p = visible(*other);
        if (p == Presence::Offline) continue;
        if (presence.size() > 1) presence += ',';
        appendQuoted(presence, *other);
        presence += ":\"";
        presence += presenceName(p);
        presence += '"';
    }
    presence += '}';
    const std::unordered_set<std::string_view> mine(parts.serverIds.begin(), parts.serverIds.end());
    json::array voiceStates;
    for (const auto& [seatUser, seat] : seats_) {
        if (mine.count(seat.serverId)) voiceStates.emplace_back(seatRecord(seatUser, &seat));
    }
    std::string out = R"({"t":"ready","d":{"user":)";
    out += parts.user;
    out += R"(,"servers":)";
    out += spliceArray(parts.servers);
    out += R"(,"presence":)";
    out += presence;
    out += R"(,"voiceStates":)";
    out += json::serialize(voiceStates);
    out += R"(,"dms":)";
    out += parts.dms;
    out += R"(,"friends":)";
    out += parts.friends;
    out += R"(,"heartbeatIntervalMs":)";
    out += std::to_string(options_.heartbeatMs);
    out += "}}";
    return std::make_shared<Buffer::element_type>(out);
}

// ---- Records the events send

void Hub::sendFriendLists(const std::string& userId) {
    if (!connected(userId)) return;
    fetch<json::object>([userId](GatewayData& d) { return d.friendListsRecord(userId); },
                        [this, userId](json::object* lists) {
                            if (lists) sendToUser(userId, makeFrame("friends:update", *lists));
                        });
}

void Hub::sendServerRecord(const std::string& serverId, std::string_view type, const std::string* toUser) {
    std::optional<std::string> to = toUser ? std::optional<std::string>(*toUser) : std::nullopt;
    fetch<RecordBytes>([serverId](GatewayData& d) { return d.serverBytes(serverId); },
                       [this, serverId, type = std::string(type), to](RecordBytes* bytes) {
                           if (!bytes || !*bytes) return;
                           std::string text = R"({"t":")";
                           text += type;
                           text += R"(","d":{"server":)";
                           text += **bytes;
                           text += "}}";
                           Buffer frame = std::make_shared<Buffer::element_type>(text);
                           if (to) return sendToUser(*to, frame);
                           sendToMembers(serverId, frame);
                       });
}

}  // namespace velicor::gateway
