#include "service/chat_service.h"

#include <boost/json/serialize.hpp>

#include "core/errors.h"

namespace json = boost::json;

namespace velicor {

std::optional<json::object> ChatService::userSummary(const std::string& userId) {
    auto u = store_.user(userId);
    if (!u) return std::nullopt;
    return userSummary(*u);
}

std::optional<json::object> ChatService::serverRecord(const std::string& serverId) {
    auto s = store_.server(serverId);
    if (!s) return std::nullopt;
    return server(*s);
}

json::array ChatService::serverRecordsOf(const std::string& userId) {
    json::array list;
    for (const auto& s : store_.serversOfUser(userId)) list.emplace_back(server(s));
    return list;
}

RecordBytes ChatService::serverBytes(const std::string& serverId) {
    auto build = [&]() -> std::optional<std::string> {
        auto record = serverRecord(serverId);
        if (!record) return std::nullopt;
        return json::serialize(*record);
    };
    if (recordCache_) return recordCache_->get(serverId, build);
    auto built = build();
    return built ? std::make_shared<const std::string>(std::move(*built)) : nullptr;
}

std::vector<RecordBytes> ChatService::serverBytesOf(const std::string& userId) {
    std::vector<RecordBytes> list;
    for (const auto& id : store_.serverIdsOfUser(userId))
        if (auto bytes = serverBytes(id)) list.push_back(std::move(bytes));
    return list;
}

std::string ChatService::bootstrapJson(const UserRow& user) {
    std::string out = R"({"user":)";
    out += json::serialize(userSummary(user));
    out += R"(,"servers":)";
    out += spliceArray(serverBytesOf(user.id));
    out += R"(,"dms":)";
    out += json::serialize(dmRecordsOf(user.id));
    out += R"(,"friends":)";
    out += json::serialize(friendListsRecord(user.id));
    out += '}';
    return out;
}

std::optional<json::object> ChatService::memberRecord(const std::string& serverId, const std::string& userId) {
    auto s = store_.server(serverId);
    if (!s) return std::nullopt;
    const MemberRow* m = s->member(userId);
    if (!m) return std::nullopt;
    return records::member(*m, urls_);
}

json::array ChatService::dmRecordsOf(const std::string& userId) {
    json::array list;
    for (const auto& d : store_.dmsOfUser(userId)) list.emplace_back(records::dmChannel(d, urls_));
    return list;
}

std::optional<json::object> ChatService::dmRecordFor(const std::string& dmId, const std::string& viewerId) {
    auto d = store_.dm(dmId, viewerId);
    if (!d) return std::nullopt;
    return records::dmChannel(*d, urls_);
}

json::object ChatService::friendListsRecord(const std::string& userId) {
    return records::friendLists(store_.friendLists(userId), urls_);
}

json::object ChatService::questListRecord(const std::string& serverId) {
    return records::questList(store_.quests(serverId));
}

bool ChatService::canReadChannel(const std::string& userId, const std::string& channelId) {
    if (auto serverId = store_.serverOfTextChannel(channelId)) return store_.isMember(*serverId, userId);
    for (const auto& p : store_.dmParticipants(channelId))
        if (p == userId) return true;
    return false;
}

Result<PostedMessage> ChatService::postMessage(const std::string& authorId, const std::string& channelId,
                                               const std::string& content, Millis now) {
    auto author = store_.user(authorId);
    if (!author) return apiError(Fault::Unauthorized);
    auto serverId = store_.serverOfTextChannel(channelId);
    const bool isDm = !serverId && canReadChannel(authorId, channelId);
    if (serverId ? !store_.isMember(*serverId, authorId) : !isDm) return apiError(Fault::CannotWriteHere);
    Transaction tx(store_);
    MessageRow row = store_.addMessage(channelId, *author, content, now);
    if (isDm) store_.dmMessageAdded(channelId, authorId, now);
    tx.commit();
    PostedMessage posted{records::message(row, urls_), serverId, std::nullopt, row.seq, row.prevSeq};
    if (isDm) posted.dmId = channelId;
    return posted;
}

}  // namespace velicor
