#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/body.h"
#include "api/guard.h"
#include "api/handlers.h"
#include "core/crypto.h"
#include "media/images.h"
#include "voice/livekit_token.h"

namespace json = boost::json;

namespace velicor::api {

Reply uploadAvatar(Services& s, Request& req) {
    VELICOR_TRY(name, storeImage(s.config.mediaDir, req.body, s.config.maxUploadBody));
    const auto previous = req.me().image;
    s.store.setUserImage(req.me().id, name);
    removeStoredImage(s.config.mediaDir, previous);
    s.events.userChanged(req.me().id);
    return Reply::json(json::object{{"image", *s.chat.urls().url(name)}});
}

Reply uploadServerIcon(Services& s, Request& req) {
    VELICOR_TRY(server, serverWithPermission(s, req.param(0), req.me().id, perm::MANAGE_SERVER));
    VELICOR_TRY(name, storeImage(s.config.mediaDir, req.body, s.config.maxUploadBody));
    s.store.setServerImage(server.id, name);
    removeStoredImage(s.config.mediaDir, server.image);
    return serverChanged(s, server.id);
}

Reply mediaFile(Services& s, Request& req) {
    const std::string& name = req.param(0);
    auto type = mediaTypeOfStoredName(name);
    if (!type) return Reply::error(Fault::FileNotFound);
    std::ifstream in(std::filesystem::path(s.config.mediaDir) / name, std::ios::binary);
    if (!in) return Reply::error(Fault::FileNotFound);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Reply r{200, *type, bytes.str(), {}};
    // Names are random and never reused, so a copy never goes stale.
    r.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
}

Reply voiceToken(Services& s, Request& req) {
    auto room = s.store.channel(req.param(0));
    if (!room || room->kind != ChannelKind::Voice) return Reply::error(Fault::RoomNotFound);
    auto server = s.store.server(room->serverId);
    const MemberRow* member = server ? server->member(req.me().id) : nullptr;
    if (!member) return Reply::error(Fault::NotServerMember);
    if (s.config.livekitKey.empty() || s.config.livekitSecret.empty())
        return Reply::error(Fault::VoiceUnavailable);
    LiveKitGrant grant{s.config.livekitKey, s.config.livekitSecret, req.me().id, req.me().name, room->id,
                       nowMillis() / 1000};
    // The media server itself refuses the microphone of someone muted server-wide.
    grant.canPublishMicrophone = !member->voiceMuted;
    return Reply::json(json::object{{"livekitUrl", s.config.livekitUrl}, {"token", makeLiveKitToken(grant)}});
}

}  // namespace velicor::api
