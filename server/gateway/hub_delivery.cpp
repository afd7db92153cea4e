// How the hub's frames reach connections: serialising once, refusals, and the
// audiences (a user, a server's members, whoever may see someone's presence).
#include <boost/json/serialize.hpp>

#include <array>

#include "core/errors.h"
#include "gateway/hub.h"

namespace velicor::gateway {
namespace json = boost::json;

const char* presenceName(Presence p) {
    switch (p) {
        case Presence::Online: return "online";
        case Presence::Dnd: return "dnd";
        case Presence::Offline: return "offline";
    }
    // Reached only by a value outside the enum; with no default case in the switch, a compiler can
    // warn when a new Presence lacks its name.
    return "offline";
}

// The payload is copied into the envelope, so the caller's object stays usable. That cost falls
// once per frame, however many connections then share the Buffer.
Buffer makeFrame(std::string_view type, const json::object& payload) {
    json::object frame;
    frame.reserve(2);
    frame.emplace("t", type);
    frame.emplace("d", payload);
    return wireFrame(json::serialize(frame));
}

// Both branches write the same five keys, so clients read one shape: a null roomId means the user
// holds no seat.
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

// ---- Delivery

void Hub::refuse(ConnId id, const std::string& code, const std::string& message,
                 const std::optional<std::string>& nonce) {
    // The nonce is echoed only when the refused request carried one, letting the client match the
    // error to what it sent.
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
        // Casting the index back to Fault relies on the enumerators running from 0 without gaps up
        // to Count_, which has to stay last. The lookup by fault below uses the same numbering.
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const FaultInfo& f = faultInfo(static_cast<Fault>(i));
            frames[i] = makeFrame("error", json::object{{"code", f.code}, {"message", f.message}});
        }
        return frames;
    }();
    if (metrics_) metrics_->gatewayErrors++;
    sendTo(id, fixed[static_cast<std::size_t>(fault)]);
}

// Takes an id, not a Conn reference, because callers often arrive here after a storage read, when
// the connection may be gone. The delivery count rises only for frames really handed to a peer.
void Hub::sendTo(ConnId id, const Buffer& frame) {
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second.terminating) return;
    if (metrics_) metrics_->gatewayDeliveries++;
    it->second.peer->deliver(frame);
}

// Reaches two groups: connections still signing in, whose frames are parked in `early` until
// "ready" is out, and signed-in ones, which are sent to directly.
void Hub::sendToUser(const std::string& userId, const Buffer& frame) {
    if (!pending_.empty()) {
        if (auto p = pending_.find(userId); p != pending_.end()) {
            for (ConnId id : p->second) {
                auto it = conns_.find(id);
                if (it == conns_.end() || it->second.terminating) continue;
                // As with a full send queue: a client that cannot keep up comes back later.
                if (it->second.early.size() >= options_.maxQueueFrames) close(it->second, kCloseTryLater);
                else it->second.early.push_back(frame);
            }
        }
    }
    auto u = users_.find(userId);
    if (u == users_.end()) return;
    // Peer::deliver never calls back into the hub, so this list cannot change under the loop.
    for (ConnId id : u->second.conns) sendTo(id, frame);
}

void Hub::sendToUsers(const std::vector<std::string>& userIds, const Buffer& frame) {
    for (const auto& userId : userIds) sendToUser(userId, frame);
}

void Hub::sendToMembers(const std::string& serverId, const Buffer& frame) {
    // The frame is captured by value because the member list may arrive after this function has
    // returned. If the list cannot be had, nobody gets the frame.
    members_.with(serverId, [this, frame](const Ids* members) {
        if (members) sendToUsers(*members, frame);
    });
}

void Hub::sendDmChannel(const std::string& dmId, const std::string& viewerId) {
    // Spares a storage read whose result would reach nobody.
    if (!connected(viewerId)) return;
    fetch<std::optional<json::object>>(
        [dmId, viewerId](GatewayData& d) { return d.dmRecordFor(dmId, viewerId); },
        [this, viewerId](std::optional<json::object>* record) {
            // Two different misses: a null pointer means storage failed, an empty optional means
            // there is no record for this viewer.
            if (!record || !*record) return;
            sendToUser(viewerId, makeFrame("dm:channel", json::object{{"channel", std::move(**record)}}));
        });
}

Buffer Hub::presenceFrame(const std::string& userId, Presence status) {
    return makeFrame("presence:update", json::object{{"userId", userId}, {"status", presenceName(status)}});
}

void Hub::broadcastPresence(const std::string& userId, Presence status) {
    // Built before the lookup, so the frame carries the status passed in even if it changes while
    // the audience is being gathered.
    Buffer frame = presenceFrame(userId, status);
    withPresenceAudience(userId, [this, frame](const Audience* audience) {
        if (!audience) return;
        for (const auto* other : *audience) sendToUser(*other, frame);
    });
}

void Hub::broadcastSeat(const std::string& userId, const std::string& serverId, const VoiceSeat* seat) {
    if (observer_) observer_->seatChanged(userId, seat);
    // The seat is serialised before the member lookup starts, so the pointer need not outlive this
    // call. The server is passed separately because a null seat cannot name it.
    sendToMembers(serverId, makeFrame("voice:state", seatRecord(userId, seat)));
}

// Everyone who sees the user's presence: the members of his servers and his friends.
// A thousand-member list is the common case, so one list is taken as it stands and
// only several are merged (by view, without copying a name).
void Hub::withAudience(const std::string& userId, const Ids& serverIds, std::function<void(const Audience*)> use) {
    struct Gathering {
        std::vector<std::shared_ptr<const Ids>> parts;
        // Answers still awaited: one per server plus one for the friend list, so 4 for a user in
        // three servers. It is set in full before any lookup starts, since one that answers at
        // once would otherwise bring it to zero too early.
        std::size_t missing;
        bool failed = false;
        std::function<void(const Audience*)> use;
    };
    auto g = std::make_shared<Gathering>(Gathering{{}, serverIds.size() + 1, false, std::move(use)});
    auto add = [g, userId](std::shared_ptr<const Ids> ids) {
        // A failed list does not end the gathering: the remaining answers are still awaited, so
        // `use` runs once, with nullptr. Empty lists are dropped, which lets a friendless user in
        // one server take the single-list path.
        if (!ids) g->failed = true;
        else if (!ids->empty()) g->parts.push_back(std::move(ids));
        if (--g->missing > 0) return;
        if (g->failed) return g->use(nullptr);
        Audience audience;
        // No duplicate check here: this path relies on a single list not repeating an id.
        if (g->parts.size() == 1) {
            audience.reserve(g->parts.front()->size());
            for (const auto& id : *g->parts.front())
                if (id != userId) audience.push_back(&id);
        } else {
            // Servers {me, a, b} and {me, b, c} with friend a give a total of 7, an upper bound
            // for the reserves, and an audience of a, b, c. With no lists left the audience is
            // empty, not null.
            std::size_t total = 0;
            for (const auto& part : g->parts) total += part->size();
            std::unordered_set<std::string_view> seen;
            seen.reserve(total);
            audience.reserve(total);
            for (const auto& part : g->parts)
                for (const auto& id : *part)
                    if (id != userId && seen.insert(id).second) audience.push_back(&id);
        }
        // The audience points at strings inside the lists `g` holds, so `use` must not keep those
        // pointers after it returns.
        g->use(&audience);
    };
    for (const auto& serverId : serverIds) members_.withShared(serverId, add);
    friends_.withShared(userId, add);
}

void Hub::withPresenceAudience(const std::string& userId, std::function<void(const Audience*)> use) {
    userServers_.with(userId, [this, userId, use = std::move(use)](const Ids* serverIds) mutable {
        if (!serverIds) return use(nullptr);
        withAudience(userId, *serverIds, std::move(use));
    });
}

void Hub::forgetServer(const std::string& serverId) {
    data_.serverChanged(serverId);
    // The map is keyed by room, so one server's entries cannot be picked out, and a remembered ""
    // may now be a real room.
    roomServer_.clear();  // rooms may have been added or removed
}

void Hub::forgetMembership(const std::string& serverId, const std::string& userId) {
    forgetServer(serverId);
    // Membership is remembered from both sides, and forgetting only one would leave the two
    // disagreeing.
    members_.forget(serverId);
    userServers_.forget(userId);
}

// Connections here outrank what other instances show: someone invisible here is Offline even if
// shown Online elsewhere. The other instances' word counts only when he has no signed-in
// connection here.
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

// Signed in, or signing in (what he is sent meanwhile follows his "ready").
bool Hub::connected(const std::string& userId) const {
    auto it = users_.find(userId);
    // A users_ entry alone proves nothing, since it can outlast the last connection during the
    // voice grace period.
    return (it != users_.end() && !it->second.conns.empty()) || pending_.count(userId);
}

Presence Hub::presenceOf(const std::string& userId) const { return visible(userId); }

std::optional<VoiceSeat> Hub::seatOf(const std::string& userId) const {
    auto it = seats_.find(userId);
    if (it == seats_.end()) return std::nullopt;
    return it->second;
}

}  // namespace velicor::gateway
