// The hub's side of the committed-change notifications (from our REST handlers or
// another instance): each one first forgets what it made stale, then becomes frames
// for exactly the users who may see it.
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
    // The words listed here pass through unchanged. An action that is neither here nor "ban" gives
    // nullopt, and moderation() then sends nothing.
    if (action == "move" || action == "disconnect" || action == "mute" || action == "unmute" || action == "kick") {
        return action;
    }
    if (action == "ban") return std::string("kick");
    return std::nullopt;
}

}  // namespace

// The stale membership is dropped even when the user has no connection here, since later lookups
// depend on it; only the frame needs a connection.
void Hub::serverCreated(const std::string& serverId, const std::string& forUserId) {
    forgetMembership(serverId, forUserId);
    if (!connected(forUserId)) return;
    sendServerRecord(serverId, "server:created", &forUserId);
}

void Hub::serverUpdated(const std::string& serverId) {
    // Has to come before the send, so that neither the record nor the list of receivers is taken
    // from what was known before the change.
    forgetServer(serverId);
    sendServerRecord(serverId, "server:updated", nullptr);
}

void Hub::memberJoined(const std::string& serverId, const std::string& userId) {
    forgetMembership(serverId, userId);
    fetch<std::optional<json::object>>(
        [serverId, userId](GatewayData& d) { return d.memberRecord(serverId, userId); },
        [this, serverId, userId](std::optional<json::object>* member) {
            // A null pointer means the read failed, an empty optional that there is no such member
            // record. Neither announces anyone.
            if (!member || !*member) return;
            json::object d;
            d["serverId"] = serverId;
            d["member"] = std::move(**member);
            Buffer joined = makeFrame("server:member_joined", d);
            // The lookup may run this callback long after the current one has returned, so ids and
            // frame are captured by value.
            members_.with(serverId, [this, serverId, userId, joined](const Ids* members) {
                if (members) introduce(serverId, userId, *members, joined);
            });
        });
}

// The newcomer and the members now see each other.
void Hub::introduce(const std::string& serverId, const std::string& userId, const Ids& members, const Buffer& joined) {
    sendToUsers(members, joined);
    Presence mine = visible(userId);
    // Offline is never sent as a presence here; as in readyFrame(), a user nobody mentions counts
    // as offline.
    if (mine != Presence::Offline) {
        Buffer frame = presenceFrame(userId, mine);
        for (const auto& m : members) {
            if (m != userId) sendToUser(m, frame);
        }
    }
    // What follows is for the newcomer alone, so without a connection the walk over members and
    // seats is spared.
    if (!connected(userId)) return;
    for (const auto& m : members) {
        Presence p = visible(m);
        if (m != userId && p != Presence::Offline) {
            sendToUser(userId, presenceFrame(m, p));
        }
    }
    // Seats are keyed by user across all servers, hence the filter on the server.
    for (const auto& [seatUser, seat] : seats_) {
        if (seat.serverId == serverId) sendToUser(userId, makeFrame("voice:state", seatRecord(seatUser, &seat)));
    }
}

void Hub::memberRemoved(const std::string& serverId, const std::string& userId) {
    forgetMembership(serverId, userId);
    auto it = seats_.find(userId);
    // A user holds at most one seat. If it is in another server, losing this membership must not
    // empty it.
    if (it == seats_.end() || it->second.serverId != serverId) return;
    seats_.erase(it);
    if (observer_) observer_->seatChanged(userId, nullptr);
    // The remaining members see the seat empty; so does he, who is no longer among them.
    Buffer frame = makeFrame("voice:state", seatRecord(userId, nullptr));
    sendToMembers(serverId, frame);
    sendToUser(userId, frame);
}

void Hub::friendsChanged(const std::string& userA, const std::string& userB) {
    friends_.forget(userA);
    friends_.forget(userB);
    sendFriendLists(userA);
    sendFriendLists(userB);
    // The event does not say whether a friendship began or ended. The list, forgotten above and
    // read again, decides: if userB is not in it, no presence is exchanged.
    friends_.with(userA, [this, userA, userB](const Ids* friends) {
        if (!friends || !contains(*friends, userB)) return;
        // Two passes: userA's presence goes to userB, then userB's to userA. The pointers refer to
        // the ids captured by this callback, which outlive the loop.
        for (const auto& [from, to] : {std::pair{&userA, &userB}, std::pair{&userB, &userA}}) {
            Presence p = visible(*from);
            if (p != Presence::Offline) {
                sendToUser(*to, presenceFrame(*from, p));
            }
        }
    });
}

void Hub::questsChanged(const std::string& serverId) {
    fetch<json::array>([serverId](GatewayData& d) { return d.questRecords(serverId); },
                       [this, serverId](json::array* quests) {
                           // Only a failed read stops here. An empty array is still sent, so
                           // clients learn that no quests are left.
                           if (!quests) return;
                           json::object d;
                           d["serverId"] = serverId;
                           d["quests"] = std::move(*quests);
                           sendToMembers(serverId, makeFrame("quests:update", d));
                       });
}

void Hub::dmChannelChanged(const std::string& dmId) {
    // Without this, with() would answer at once from memory and the frames would go to the old
    // participants.
    dmPeople_.forget(dmId);
    dmPeople_.with(dmId, [this, dmId](const Ids* people) {
        if (!people) return;
        for (const auto& userId : *people) sendDmChannel(dmId, userId);
    });
}

void Hub::moderation(const std::string& serverId, const std::string& targetId, const std::string& action,
                     const std::optional<std::string>& roomId, const std::string& byName) {
    std::optional<std::string> sent = targetAction(action);
    if (!sent) return;
    json::object d;
    d["serverId"] = serverId;
    d["action"] = *sent;
    // A room only means something for a move; one passed along with, say, "mute" is left out.
    if (roomId && *sent == "move") d["roomId"] = *roomId;
    d["byName"] = byName;
    sendToUser(targetId, makeFrame("moderation", d));
    // A disconnect takes effect here at once instead of trusting the target's client to comply.
    if (*sent == "disconnect") {
        auto it = seats_.find(targetId);
        // He may be sitting in another server's room by now, and that seat stays. A kick or ban
        // does not touch the seat here; memberRemoved() empties it.
        if (it != seats_.end() && it->second.serverId == serverId) leaveVoice(targetId);
    }
}

// Everything is gathered in one storage read, then fanned out on return. With 2 servers, 3 friends
// and one conversation of 3 people, that makes 2 serverUpdated() calls, 1 + 3 friend lists and 2
// conversation records, his own being skipped.
void Hub::userChanged(const std::string& userId) {
    struct Found {
        std::optional<Identity> me;
        Ids serverIds, friendIds;
        std::vector<std::pair<std::string, Ids>> dms;  // his conversations and their participants
    };
    fetch<Found>(
        [userId](GatewayData& d) {
            Found found{d.user(userId), d.serverIdsOf(userId), d.friendIds(userId), {}};
            for (const auto& dm : d.dmRecordsOf(userId)) {
                const auto* id = dm.as_object().if_contains("id");
                if (!id || !id->is_string()) continue;
                std::string dmId(id->get_string());
                found.dms.emplace_back(dmId, d.dmParticipants(dmId));
            }
            return found;
        },
        [this, userId](Found* found) {
            if (!found) return;
            // The name is kept only for users known to this hub, and stays as it was when storage
            // no longer finds the user.
            if (auto it = users_.find(userId); it != users_.end() && found->me) it->second.name = found->me->name;
            // His name and picture are part of every server record he is in.
            for (const auto& serverId : found->serverIds) serverUpdated(serverId);
            sendFriendLists(userId);
            for (const auto& f : found->friendIds) sendFriendLists(f);
            for (const auto& [dmId, people] : found->dms) {
                for (const auto& p : people) {
                    if (p != userId) sendDmChannel(dmId, p);
                }
            }
        });
}

}  // namespace velicor::gateway
