#include "store/store.h"

#include "core/crypto.h"

namespace velicor {

std::optional<UserRow> Store::userForToken(const std::string& bearerToken, Millis now) {
    if (bearerToken.empty()) return std::nullopt;
    auto session = sessionByTokenHash(sha256Hex(bearerToken), now);
    if (!session) return std::nullopt;
    return user(session->userId);
}

std::optional<std::string> Store::serverOfVoiceRoom(const std::string& roomId) {
    auto c = channel(roomId);
    if (!c || c->kind != ChannelKind::Voice) return std::nullopt;
    return c->serverId;
}

std::optional<std::string> Store::serverOfTextChannel(const std::string& channelId) {
    auto c = channel(channelId);
    if (!c || c->kind != ChannelKind::Text) return std::nullopt;
    return c->serverId;
}

}  // namespace velicor
