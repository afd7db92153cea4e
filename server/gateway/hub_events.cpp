// The hub's side of the REST handlers' notifications: each committed change
// becomes frames for exactly the users who may see it.
#include <algorithm>

#include "gateway/hub.h"

namespace velicor::gateway {
namespace json = boost::json;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Moderation actions the target's client acts on; bans look like kicks to him.
std::optional<std::string> targetAction(const std::string& action) {
    if (action == "move" || action == "disconnect" || action == "mute" || action == "unmute" || action == "kick") {
        return action;
    }
    if (action == "ban") return std::string("kick");
    return std::nullopt;
}

}  // namespace

void Hub::serverCreated(const std::string& serverId, const std::string& forUserId) {
    if (!connected(forUserId)) return;
    auto record = data_.serverRecord(serverId);
    if (!record) return;
    sendToUser(forUserId, makeFrame("server:created", json::object{{"server", std::move(*record)}}));
}

void Hub::serverUpdated(const std::string& serverId) {
    auto record = data_.serverRecord(serverId);
    if (!record) return;
    sendToMembers(serverId, makeFrame("server:updated", json::object{{"server", std::move(*record)}}));
}

void Hub::memberJoined(const std::string& serverId, const std::string& userId) {
    auto member = data_.memberRecord(serverId, userId);
    if (!member) return;
    json::object d;
    d["serverId"] = serverId;
    d["member"] = std::move(*member);
    std::vector<std::string> members = data_.memberIds(serverId);
    sendToUsers(members, makeFrame("server:member_joined", d));

    // The newcomer and the members now see each other.
    Presence mine = visible(userId);
    if (mine != Presence::Offline) {
        Buffer frame = presenceFrame(userId, mine);
        for (const auto& m : members) {
            if (m != userId) sendToUser(m, frame);
        }
    }
    if (!connected(userId)) return;
    for (const auto& m : members) {
        Presence p = visible(m);
        if (m != userId && p != Presence::Offline) {
            sendToUser(userId, presenceFrame(m, p));
        }
    }
    for (const auto& [seatUser, seat] : seats_) {
        if (seat.serverId == serverId) sendToUser(userId, makeFrame("voice:state", seatRecord(seatUser, &seat)));
    }
}

void Hub::memberRemoved(const std::string& serverId, const std::string& userId) {
    auto it = seats_.find(userId);
    if (it == seats_.end() || it->second.serverId != serverId) return;
    seats_.erase(it);
    if (observer_) observer_->seatChanged(userId, nullptr);
    // The remaining members see the seat empty; so does he, who is no longer among them.
    Buffer frame = makeFrame("voice:state", seatRecord(userId, nullptr));
    sendToMembers(serverId, frame);
    sendToUser(userId, frame);
}

void Hub::friendsChanged(const std::string& userA, const std::string& userB) {
    for (const auto* u : {&userA, &userB}) {
        if (connected(*u)) sendToUser(*u, makeFrame("friends:update", data_.friendListsRecord(*u)));
    }
    if (!contains(data_.friendIds(userA), userB)) return;
    for (const auto& [from, to] : {std::pair{&userA, &userB}, std::pair{&userB, &userA}}) {
        Presence p = visible(*from);
        if (p != Presence::Offline) {
            sendToUser(*to, presenceFrame(*from, p));
        }
    }
}

void Hub::questsChanged(const std::string& serverId) {
    json::object d;
    d["serverId"] = serverId;
    d["quests"] = data_.questRecords(serverId);
    sendToMembers(serverId, makeFrame("quests:update", d));
}

void Hub::dmChannelChanged(const std::string& dmId) {
    for (const auto& userId : data_.dmParticipants(dmId)) sendDmChannel(dmId, userId);
}

void Hub::moderation(const std::string& serverId, const std::string& targetId, const std::string& action,
                     const std::optional<std::string>& roomId, const std::string& byName) {
    std::optional<std::string> sent = targetAction(action);
    if (!sent) return;
    json::object d;
    d["serverId"] = serverId;
    d["action"] = *sent;
    if (roomId && *sent == "move") d["roomId"] = *roomId;
    d["byName"] = byName;
    sendToUser(targetId, makeFrame("moderation", d));
    // A disconnect takes effect here at once instead of trusting the target's client to comply.
    if (*sent == "disconnect") {
        auto it = seats_.find(targetId);
        if (it != seats_.end() && it->second.serverId == serverId) leaveVoice(targetId);
    }
}

void Hub::userChanged(const std::string& userId) {
    if (auto me = data_.user(userId)) {
        auto it = users_.find(userId);
        if (it != users_.end()) it->second.name = me->name;
    }
    for (const auto& serverId : data_.serverIdsOf(userId)) serverUpdated(serverId);
    if (connected(userId)) sendToUser(userId, makeFrame("friends:update", data_.friendListsRecord(userId)));
    for (const auto& f : data_.friendIds(userId)) {
        if (connected(f)) sendToUser(f, makeFrame("friends:update", data_.friendListsRecord(f)));
    }
    for (const auto& dm : data_.dmRecordsOf(userId)) {
        const auto* id = dm.as_object().if_contains("id");
        if (!id || !id->is_string()) continue;
        std::string dmId(id->get_string());
        for (const auto& p : data_.dmParticipants(dmId)) {
            if (p != userId) sendDmChannel(dmId, p);
        }
    }
}

}  // namespace velicor::gateway
