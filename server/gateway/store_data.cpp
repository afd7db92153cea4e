// GatewayData on top of the chat service (records and the posting rule) and its store.
#include <utility>

#include "core/crypto.h"
#include "gateway/gateway.h"
#include "service/chat_service.h"

namespace velicor::gateway {
namespace json = boost::json;

namespace {

class StoreData final : public GatewayData {
public:
    explicit StoreData(ChatService& chat) : chat_(chat), store_(chat.store()) {}

    std::optional<Identity> userForToken(const std::string& token) override {
        auto u = store_.userForToken(token, nowMillis());
        if (!u) return std::nullopt;
        return Identity{u->id, u->name};
    }
    std::optional<Identity> user(const std::string& userId) override {
        auto u = store_.user(userId);
        if (!u) return std::nullopt;
        return Identity{u->id, u->name};
    }
    std::optional<json::object> userSummary(const std::string& userId) override { return chat_.userSummary(userId); }
    std::vector<std::string> serverIdsOf(const std::string& userId) override {
        std::vector<std::string> ids;
        for (auto& s : store_.serversOfUser(userId)) ids.push_back(std::move(s.id));
        return ids;
    }
    std::vector<std::string> memberIds(const std::string& serverId) override { return store_.memberIds(serverId); }
    bool isMember(const std::string& serverId, const std::string& userId) override {
        return store_.isMember(serverId, userId);
    }
    std::vector<std::string> friendIds(const std::string& userId) override { return store_.friendIds(userId); }
    std::optional<std::string> serverOfVoiceRoom(const std::string& roomId) override {
        return store_.serverOfVoiceRoom(roomId);
    }
    std::vector<std::string> dmParticipants(const std::string& dmId) override {
        return store_.dmParticipants(dmId);
    }
    json::array serverRecordsOf(const std::string& userId) override { return chat_.serverRecordsOf(userId); }
    std::optional<json::object> serverRecord(const std::string& serverId) override {
        return chat_.serverRecord(serverId);
    }
    std::optional<json::object> memberRecord(const std::string& serverId, const std::string& userId) override {
        return chat_.memberRecord(serverId, userId);
    }
    json::array dmRecordsOf(const std::string& userId) override { return chat_.dmRecordsOf(userId); }
    std::optional<json::object> dmRecordFor(const std::string& dmId, const std::string& viewerId) override {
        return chat_.dmRecordFor(dmId, viewerId);
    }
    json::object friendListsRecord(const std::string& userId) override { return chat_.friendListsRecord(userId); }
    json::array questRecords(const std::string& serverId) override {
        json::object list = chat_.questListRecord(serverId);
        if (auto* quests = list.if_contains("quests"); quests && quests->is_array()) {
            return std::move(quests->get_array());
        }
        return {};
    }
    Result<PostedMessage> postMessage(const std::string& authorId, const std::string& channelId,
                                      const std::string& content) override {
        return chat_.postMessage(authorId, channelId, content, nowMillis());
    }
    void markDmRead(const std::string& dmId, const std::string& userId) override {
        store_.markDmRead(dmId, userId);
    }

private:
    ChatService& chat_;
    Store& store_;
};

}  // namespace

std::unique_ptr<GatewayData> storeData(ChatService& chat) { return std::make_unique<StoreData>(chat); }

}  // namespace velicor::gateway
