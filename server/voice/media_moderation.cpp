#include "voice/media_moderation.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/array.hpp>
#include <iostream>

namespace asio = boost::asio;
namespace json = boost::json;

namespace velicor {
namespace {

void logFailure(const std::string& what, const std::string& room, const std::string& error) {
    std::cerr << "velicor-server: media server: " << what << " in room " << room << " failed: " << error
              << std::endl;
}

// Request bodies are built outside the coroutine: GCC 12 miscompiles brace-initialised
// string literals inside one.
json::object removeBody(const std::string& identity) { return json::object{{"identity", identity}}; }
json::object muteBody(const std::string& identity, const std::string& trackSid) {
    return json::object{{"identity", identity}, {"track_sid", trackSid}, {"muted", true}};
}
json::object permissionBody(const std::string& identity, bool mayUseMicrophone) {
    return json::object{{"identity", identity}, {"permission", mediaPermission(mayUseMicrophone)}};
}
const std::string kRemove = "RemoveParticipant";
const std::string kMute = "MutePublishedTrack";
const std::string kUpdate = "UpdateParticipant";
const std::string kMicrophone = "MICROPHONE";

asio::awaitable<void> enforce(RoomService& rooms, std::vector<std::string> roomIds, std::string identity,
                              MediaAction action) {
    for (const auto& room : roomIds) {
        auto present = co_await rooms.listParticipants(room);
        if (!present) continue;  // logged with its cause
        const RoomParticipant* target = nullptr;
        for (const auto& p : *present)
            if (p.identity == identity) target = &p;
        if (!target) continue;

        if (action == MediaAction::Remove) {
            auto r = co_await rooms.call(kRemove, room, removeBody(identity));
            if (!r.body && !r.notFound) logFailure(kRemove + " " + identity, room, r.error);
            continue;
        }
        const bool mute = action == MediaAction::Mute;
        if (mute) {
            // Silence what is already flowing at once; the permission below keeps it from coming back.
            for (const auto& track : target->tracks) {
                if (track.source != kMicrophone) continue;
                auto r = co_await rooms.call(kMute, room, muteBody(identity, track.sid));
                if (!r.body && !r.notFound) logFailure(kMute + " " + identity, room, r.error);
            }
        }
        auto r = co_await rooms.call(kUpdate, room, permissionBody(identity, !mute));
        if (!r.body && !r.notFound) logFailure(kUpdate + " " + identity, room, r.error);
    }
}

}  // namespace

json::object mediaPermission(bool mayUseMicrophone) {
    json::object p{{"can_subscribe", true}, {"can_publish", true}, {"can_publish_data", true}};
    // An empty list allows every source.
    p["can_publish_sources"] =
        mayUseMicrophone ? json::array{} : json::array{"CAMERA", "SCREEN_SHARE", "SCREEN_SHARE_AUDIO"};
    return p;
}

MediaAction mediaActionFor(const std::string& action) {
    if (action == "mute") return MediaAction::Mute;
    if (action == "unmute") return MediaAction::Unmute;
    // A ban reaches the gateway as a kick.
    if (action == "disconnect" || action == "kick" || action == "ban") return MediaAction::Remove;
    return MediaAction::None;
}

MediaModeration::MediaModeration(Events& inner, Store& store, RoomService& rooms)
    : inner_(inner), store_(store), rooms_(rooms) {}

void MediaModeration::moderation(const std::string& serverId, const std::string& targetId, const std::string& action,
                                 const std::optional<std::string>& roomId, const std::string& byName) {
    const MediaAction wanted = mediaActionFor(action);
    std::vector<std::string> roomIds;
    if (wanted != MediaAction::None && rooms_.enabled()) {
        try {
            if (auto server = store_.server(serverId))
                for (const auto& room : server->voiceRooms) roomIds.push_back(room.id);
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: media server: rooms of server " << serverId << " unreadable: " << e.what()
                      << std::endl;
        }
    }
    if (roomIds.empty()) {
        inner_.moderation(serverId, targetId, action, roomId, byName);
        return;
    }
    // An unmuted client turns its microphone back on when the frame arrives, which
    // the media server refuses until the right is back: the frame waits for the
    // room API (bounded by its timeout). Every other action reaches the target at once.
    const bool frameAfter = wanted == MediaAction::Unmute;
    if (!frameAfter) inner_.moderation(serverId, targetId, action, roomId, byName);
    asio::co_spawn(rooms_.executor(), enforce(rooms_, std::move(roomIds), targetId, wanted),
                   [this, frameAfter, serverId, targetId, action, roomId, byName](std::exception_ptr e) {
                       if (e) {
                           try {
                               std::rethrow_exception(e);
                           } catch (const std::exception& ex) {
                               std::cerr << "velicor-server: media server: " << ex.what() << std::endl;
                           }
                       }
                       if (frameAfter) inner_.moderation(serverId, targetId, action, roomId, byName);
                   });
}

void MediaModeration::serverCreated(const std::string& serverId, const std::string& forUserId) {
    inner_.serverCreated(serverId, forUserId);
}
void MediaModeration::serverUpdated(const std::string& serverId) { inner_.serverUpdated(serverId); }
void MediaModeration::memberJoined(const std::string& serverId, const std::string& userId) {
    inner_.memberJoined(serverId, userId);
}
void MediaModeration::memberRemoved(const std::string& serverId, const std::string& userId) {
    inner_.memberRemoved(serverId, userId);
}
void MediaModeration::friendsChanged(const std::string& userA, const std::string& userB) {
    inner_.friendsChanged(userA, userB);
}
void MediaModeration::questsChanged(const std::string& serverId) { inner_.questsChanged(serverId); }
void MediaModeration::dmChannelChanged(const std::string& dmId) { inner_.dmChannelChanged(dmId); }
void MediaModeration::userChanged(const std::string& userId) { inner_.userChanged(userId); }
void MediaModeration::sessionsRevoked(const std::string& userId) { inner_.sessionsRevoked(userId); }

}  // namespace velicor
