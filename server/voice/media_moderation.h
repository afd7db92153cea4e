#pragma once
// Moderation that holds in the media server too. Our own client obeys the
// gateway's moderation frames, but a modified one could keep talking after a
// server mute or keep listening after a kick; so each such action is also
// applied through the media server's room API: a mute takes the microphone
// away (its track muted, the right to publish it revoked until unmuted), and a
// disconnect, kick or ban removes the participant from the server's rooms.
//
// It sits in front of the gateway's Events: the REST handlers raise the same
// notifications as always and stay unaware of the media server. Room API calls
// run on the RoomService's executor; a failure is logged and never undoes or
// fails the moderation already stored. The unmute frame is sent once the right
// to publish is back, so our own client's microphone is not refused.
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "store/store.h"
#include "voice/room_service.h"

namespace velicor {

// The participant permission for someone server-muted or not, as the room API takes it.
boost::json::object mediaPermission(bool mayUseMicrophone);

class MediaModeration final : public Events {
public:
    // `store` is read on the thread that raises the events (the handlers' own).
    MediaModeration(Events& inner, Store& store, RoomService& rooms);

    void serverCreated(const std::string& serverId, const std::string& forUserId) override;
    void serverUpdated(const std::string& serverId) override;
    void memberJoined(const std::string& serverId, const std::string& userId) override;
    void memberRemoved(const std::string& serverId, const std::string& userId) override;
    void friendsChanged(const std::string& userA, const std::string& userB) override;
    void questsChanged(const std::string& serverId) override;
    void dmChannelChanged(const std::string& dmId) override;
    void moderation(const std::string& serverId, const std::string& targetId, const std::string& action,
                    const std::optional<std::string>& roomId, const std::string& byName) override;
    void userChanged(const std::string& userId) override;
    void sessionsRevoked(const std::string& userId) override;

private:
    Events& inner_;
    Store& store_;
    RoomService& rooms_;
};

// What a moderation action asks of the media server, if anything.
enum class MediaAction { None, Mute, Unmute, Remove };
MediaAction mediaActionFor(const std::string& action);

}  // namespace velicor
