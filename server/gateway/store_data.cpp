// GatewayData on top of the chat service (records and the posting rule) and its store.
#include <boost/asio/post.hpp>

#include <chrono>
#include <iostream>
#include <utility>

#include "core/crypto.h"
#include "core/errors.h"
#include "gateway/gateway.h"
#include "service/chat_service.h"

namespace velicor::gateway {
namespace json = boost::json;

namespace {

class StoreData final : public GatewayData {
public:
    explicit StoreData(ChatService& chat) : chat_(chat), store_(chat.store()) {}
    StoreData(ChatService& chat, StorageThread thread)
        : chat_(chat),
          store_(chat.store()),
          thread_(std::move(thread)),
          storage_(thread_.chat ? std::make_shared<StoreData>(*thread_.chat) : nullptr) {}

    std::optional<Identity> userForToken(const std::string& token) override {
        if (token.empty()) return std::nullopt;
        auto session = store_.sessionByTokenHash(sha256Hex(token), nowMillis());
        if (!session) return std::nullopt;
        auto u = store_.user(session->userId);
        if (!u) return std::nullopt;
        return Identity{u->id, u->name, session->expiresAt};
    }
    std::optional<Identity> user(const std::string& userId) override {
        auto u = store_.user(userId);
        if (!u) return std::nullopt;
        return Identity{u->id, u->name};
    }
    std::optional<json::object> userSummary(const std::string& userId) override { return chat_.userSummary(userId); }
    std::vector<std::string> serverIdsOf(const std::string& userId) override { return store_.serverIdsOfUser(userId); }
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

    void postMessageLater(const std::string& authorId, const std::string& channelId, const std::string& content,
                          PostDone done) override {
        if (!thread_.chat) return GatewayData::postMessageLater(authorId, channelId, content, std::move(done));
        later(
            [chat = thread_.chat, authorId, channelId, content] {
                return chat->postMessage(authorId, channelId, content, nowMillis());
            },
            std::move(done));
    }
    void read(Job job, std::function<void(bool ok)> done) override {
        if (!storage_) return GatewayData::read(std::move(job), std::move(done));
        later(
            [job = std::move(job), storage = storage_]() -> Result<Ok> {
                job(*storage);
                return Ok{};
            },
            [done = std::move(done)](Result<Ok> r) { done(static_cast<bool>(r)); });
    }

    RecordBytes serverBytes(const std::string& serverId) override { return chat_.serverBytes(serverId); }
    void serverChanged(const std::string& serverId) override {
        if (auto* cache = chat_.recordCache()) cache->invalidate(serverId);
    }

private:
    // Runs `job` on the storage thread and `done` with its Result back on the network
    // thread. A storage failure becomes an error Result, logged once here.
    template <class Job, class Done>
    void later(Job job, Done done) {
        boost::asio::post(thread_.worker, [job = std::move(job), done = std::move(done), home = thread_.home,
                                           metrics = thread_.metrics]() mutable {
            using R = decltype(job());
            const auto started = std::chrono::steady_clock::now();
            std::optional<R> result;
            try {
                result.emplace(job());
            } catch (const std::exception& e) {
                std::cerr << "velicor-server: storage failed: " << e.what() << "\n";
                if (metrics) metrics->storageFailures++;
                result.emplace(apiError(Fault::StorageUnavailable));
            }
            if (metrics)
                metrics->storageLatency.observe(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            boost::asio::post(home, [done = std::move(done), result = std::move(*result)]() mutable {
                try {
                    done(std::move(result));
                } catch (const std::exception& e) {
                    std::cerr << "velicor-server: gateway delivery failed: " << e.what() << "\n";
                }
            });
        });
    }

    ChatService& chat_;
    Store& store_;
    StorageThread thread_;
    // The storage thread's side, used only from there; its jobs share it, so one still
    // queued when the gateway goes away finds it alive.
    std::shared_ptr<StoreData> storage_;
};

}  // namespace

std::unique_ptr<GatewayData> storeData(ChatService& chat) { return std::make_unique<StoreData>(chat); }

std::unique_ptr<GatewayData> storeData(ChatService& chat, StorageThread thread) {
    return std::make_unique<StoreData>(chat, std::move(thread));
}

}  // namespace velicor::gateway
