// What the gateway reads from and writes to storage, and nothing more. The
// production implementation forwards to the chat service (store_data.cpp); tests use a
// small in-memory fake. The hub never calls the reads itself on the network thread: it
// hands a job to `read`, which runs it against the storage side's data (on the storage
// thread in production) and reports back on the network thread.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/result.h"
#include "service/posted_message.h"
#include "service/record_cache.h"

namespace velicor::gateway {

struct Identity {
    std::string id;
    std::string name;
    std::int64_t sessionExpiresAt = 0;  // wall-clock milliseconds; 0 when unknown
};

// What "ready" carries from storage, serialised on the storage side so the network
// thread only splices it.
struct ReadyParts {
    std::string user;                    // UserSummary
    std::vector<std::string> serverIds;  // his servers in his own order
    std::vector<RecordBytes> servers;    // their shared records, same order
    std::string dms;                     // array of DmChannel
    std::string friends;                 // FriendLists
};

class GatewayData {
public:
    virtual ~GatewayData() = default;

    virtual std::optional<Identity> userForToken(const std::string& token) = 0;
    virtual std::optional<Identity> user(const std::string& userId) = 0;
    virtual std::optional<boost::json::object> userSummary(const std::string& userId) = 0;

    virtual std::vector<std::string> serverIdsOf(const std::string& userId) = 0;
    virtual std::vector<std::string> memberIds(const std::string& serverId) = 0;
    virtual bool isMember(const std::string& serverId, const std::string& userId) = 0;
    virtual std::vector<std::string> friendIds(const std::string& userId) = 0;
    virtual std::optional<std::string> serverOfVoiceRoom(const std::string& roomId) = 0;
    virtual std::vector<std::string> dmParticipants(const std::string& dmId) = 0;

    virtual boost::json::array serverRecordsOf(const std::string& userId) = 0;
    virtual std::optional<boost::json::object> serverRecord(const std::string& serverId) = 0;
    virtual std::optional<boost::json::object> memberRecord(const std::string& serverId,
                                                            const std::string& userId) = 0;
    virtual boost::json::array dmRecordsOf(const std::string& userId) = 0;
    virtual std::optional<boost::json::object> dmRecordFor(const std::string& dmId,
                                                           const std::string& viewerId) = 0;
    virtual boost::json::object friendListsRecord(const std::string& userId) = 0;
    virtual boost::json::array questRecords(const std::string& serverId) = 0;

    // Checks the right to write, stores and commits before answering.
    virtual Result<PostedMessage> postMessage(const std::string& authorId,
                                                             const std::string& channelId,
                                                             const std::string& content) = 0;
    virtual void markDmRead(const std::string& dmId, const std::string& userId) = 0;

    // The writes above, as the hub calls them: the production data runs them on the
    // storage thread and calls `done` back on the network thread; by default they run
    // at once. A storage failure arrives as an error Result, never as an exception.
    using PostDone = std::function<void(Result<PostedMessage>)>;
    virtual void postMessageLater(const std::string& authorId, const std::string& channelId,
                                  const std::string& content, PostDone done) {
        std::optional<Result<PostedMessage>> posted;
        try {
            posted.emplace(postMessage(authorId, channelId, content));
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: storage failed: " << e.what() << "\n";
            posted.emplace(apiError(Fault::StorageUnavailable));
        }
        done(std::move(*posted));
    }
    // `done(false)` after a storage failure, so a caller waiting on it is never left hanging.
    virtual void markDmReadLater(const std::string& dmId, const std::string& userId,
                                 std::function<void(bool ok)> done) {
        read([dmId, userId](GatewayData& d) { d.markDmRead(dmId, userId); }, std::move(done));
    }

    // Runs `job` against the storage side's data, then `done` on the network thread with
    // whether it finished. A storage failure is logged here and arrives as false, never
    // as an exception. By default (tests, an in-memory database) both run at once.
    using Job = std::function<void(GatewayData& storage)>;
    virtual void read(Job job, std::function<void(bool ok)> done) {
        bool ok = true;
        try {
            job(*this);
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: storage failed: " << e.what() << "\n";
            ok = false;
        }
        done(ok);
    }

    // The server's record serialised, shared by everyone who sees it; null when it is gone.
    virtual RecordBytes serverBytes(const std::string& serverId) {
        auto record = serverRecord(serverId);
        return record ? std::make_shared<const std::string>(boost::json::serialize(*record)) : nullptr;
    }
    virtual ReadyParts readyParts(const Identity& me) {
        ReadyParts parts;
        auto summary = userSummary(me.id);
        parts.user = boost::json::serialize(
            summary ? *summary : boost::json::object{{"id", me.id}, {"name", me.name}, {"image", nullptr}});
        for (auto& id : serverIdsOf(me.id)) {
            if (auto bytes = serverBytes(id)) {
                parts.serverIds.push_back(std::move(id));
                parts.servers.push_back(std::move(bytes));
            }
        }
        parts.dms = boost::json::serialize(dmRecordsOf(me.id));
        parts.friends = boost::json::serialize(friendListsRecord(me.id));
        return parts;
    }
    // A committed change made the server's shared record stale (called by the hub's events).
    virtual void serverChanged(const std::string& /*serverId*/) {}
};

}  // namespace velicor::gateway
