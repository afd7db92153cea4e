// The hub's side of a cluster: what other instances' gateways did, delivered to
// our own connections only. Their REST changes arrive through the Events methods
// (hub_events.cpp) like ours.
#include "gateway/hub.h"

namespace velicor::gateway {

void Hub::remotePresence(const std::string& userId, Presence shownElsewhere) {
    const Presence before = visible(userId);
    if (shownElsewhere == Presence::Offline) {
        shownElsewhere_.erase(userId);
    } else {
        shownElsewhere_[userId] = shownElsewhere;
    }
    const Presence after = visible(userId);
    if (before != after) broadcastPresence(userId, after);
}

void Hub::remoteSeat(const std::string& userId, const std::optional<VoiceSeat>& seat) {
    auto it = seats_.find(userId);
    if (!seat) {
        // Ours stays: only the instance holding a seat gives it up.
        if (it == seats_.end() || !it->second.remote) return;
        const std::string serverId = it->second.serverId;
        seats_.erase(it);
        sendToMembers(serverId, makeFrame("voice:state", seatRecord(userId, nullptr)));
        return;
    }
    if (it != seats_.end()) {
        // He took his seat through another instance: the one he had here is no longer ours to keep.
        if (!it->second.remote && observer_) observer_->seatChanged(userId, nullptr);
        if (it->second.serverId != seat->serverId)
            sendToMembers(it->second.serverId, makeFrame("voice:state", seatRecord(userId, nullptr)));
    }
    // Nor ours to free when his last connection here ends.
    if (auto u = users_.find(userId); u != users_.end()) u->second.voiceGraceUntil = 0;
    VoiceSeat& stored = seats_[userId] = *seat;
    stored.remote = true;
    sendToMembers(stored.serverId, makeFrame("voice:state", seatRecord(userId, &stored)));
}

void Hub::remoteMessage(PostedMessage posted) {
    // Nobody here sent it: every member connected here gets the plain frame.
    deliverPosted(0, std::string(), std::string(), posted);
}

void Hub::remoteFrame(const std::string& userId, std::string_view type, const boost::json::object& payload) {
    sendToUser(userId, makeFrame(type, payload));
}

}  // namespace velicor::gateway
