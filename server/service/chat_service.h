#pragma once
// The one place that turns store rows into the client's JSON records and decides
// who may read and post where. REST handlers and the gateway both go through it,
// so an answer and a frame about the same thing always agree.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>

#include "core/result.h"
#include "domain/records.h"
#include "service/posted_message.h"
#include "service/record_cache.h"
#include "store/store.h"

namespace velicor {

class ChatService {
public:
    ChatService(Store& store, MediaUrls urls) : store_(store), urls_(std::move(urls)) {}

    Store& store() { return store_; }
    const MediaUrls& urls() const { return urls_; }
    // Set once the listening address is known (port 0 picks it at start).
    void setUrls(MediaUrls urls) { urls_ = std::move(urls); }
    // Shared by every ChatService of the process (one per storage connection); the
    // gateway's change events empty it. Without one each record is built afresh.
    void useRecordCache(ServerRecordCache* cache) { recordCache_ = cache; }
    ServerRecordCache* recordCache() const { return recordCache_; }

    // ---- Records
    boost::json::object userSummary(const UserRow& user) const { return records::userSummary(user, urls_); }
    std::optional<boost::json::object> userSummary(const std::string& userId);
    boost::json::object server(const ServerData& server) const { return records::server(server, urls_); }
    std::optional<boost::json::object> serverRecord(const std::string& serverId);
    boost::json::array serverRecordsOf(const std::string& userId);  // in his own order
    // The same records serialised (from the cache when there is one), in his own order.
    RecordBytes serverBytes(const std::string& serverId);
    std::vector<RecordBytes> serverBytesOf(const std::string& userId);
    // GET /bootstrap's body, its server records spliced from the cache.
    std::string bootstrapJson(const UserRow& user);
    std::optional<boost::json::object> memberRecord(const std::string& serverId, const std::string& userId);
    boost::json::array dmRecordsOf(const std::string& userId);  // as he sees them, newest first
    std::optional<boost::json::object> dmRecordFor(const std::string& dmId, const std::string& viewerId);
    boost::json::object friendListsRecord(const std::string& userId);
    boost::json::object questListRecord(const std::string& serverId);
    boost::json::object messagePage(const MessagePageRow& page) const { return records::messagePage(page, urls_); }
    boost::json::object banList(const std::vector<BanRow>& bans) const { return records::banList(bans, urls_); }

    // ---- Rules
    // Server text channel member or DM participant.
    bool canReadChannel(const std::string& userId, const std::string& channelId);
    // A chat message (content already trimmed and checked 1..2000). The author must be a
    // member of the channel's server or a participant of the DM; for a DM the other
    // side's unread grows and updatedAt moves. Stored and committed before answering.
    Result<PostedMessage> postMessage(const std::string& authorId, const std::string& channelId,
                                      const std::string& content, Millis now);

private:
    Store& store_;
    MediaUrls urls_;
    ServerRecordCache* recordCache_ = nullptr;
};

}  // namespace velicor
