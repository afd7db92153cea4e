#include "store/store.h"

#include "core/crypto.h"

namespace json = boost::json;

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

json::array Store::serverRecordsOfUser(const std::string& userId) {
    json::array list;
    for (const auto& s : serversOfUser(userId)) list.emplace_back(records::server(s, urls_));
    return list;
}

std::optional<json::object> Store::serverRecord(const std::string& serverId) {
    auto s = server(serverId);
    if (!s) return std::nullopt;
    return records::server(*s, urls_);
}

std::optional<json::object> Store::memberRecord(const std::string& serverId, const std::string& userId) {
    auto s = server(serverId);
    if (!s) return std::nullopt;
    const MemberRow* m = s->member(userId);
    if (!m) return std::nullopt;
    return records::member(*m, urls_);
}

json::array Store::dmRecordsOfUser(const std::string& userId) {
    json::array list;
    for (const auto& d : dmsOfUser(userId)) list.emplace_back(records::dmChannel(d, urls_));
    return list;
}

std::optional<json::object> Store::dmRecordFor(const std::string& dmId, const std::string& viewerId) {
    auto d = dm(dmId, viewerId);
    if (!d) return std::nullopt;
    return records::dmChannel(*d, urls_);
}

json::object Store::friendListsRecord(const std::string& userId) {
    return records::friendLists(friendLists(userId), urls_);
}

json::object Store::questListRecord(const std::string& serverId) { return records::questList(quests(serverId)); }

std::optional<json::object> Store::userSummaryRecord(const std::string& userId) {
    auto u = user(userId);
    if (!u) return std::nullopt;
    return records::userSummary(*u, urls_);
}

bool Store::canReadChannel(const std::string& userId, const std::string& channelId) {
    if (auto serverId = serverOfTextChannel(channelId)) return isMember(*serverId, userId);
    for (const auto& p : dmParticipants(channelId))
        if (p == userId) return true;
    return false;
}

Result<Store::PostedMessage> Store::postMessage(const std::string& authorId, const std::string& channelId,
                                                const std::string& content, Millis now) {
    auto author = user(authorId);
    if (!author) return ApiError{401, "unauthorized", "Sessão expirada. Entre de novo."};
    auto serverId = serverOfTextChannel(channelId);
    const bool isDm = !serverId && canReadChannel(authorId, channelId);
    if (serverId ? !isMember(*serverId, authorId) : !isDm)
        return ApiError{403, "forbidden", "Você não pode escrever aqui."};
    Transaction tx(*this);
    MessageRow row = addMessage(channelId, *author, content, now);
    if (isDm) dmMessageAdded(channelId, authorId, now);
    tx.commit();
    PostedMessage posted{records::message(row, urls_), std::nullopt, serverId};
    if (isDm) posted.dmId = channelId;
    return posted;
}

}  // namespace velicor
