// What the gateway reads from and writes to storage, and nothing more. The
// production implementation forwards to the chat service (store_data.cpp); tests use a
// small in-memory fake. Every call happens on the network thread.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "service/posted_message.h"

namespace velicor::gateway {

struct Identity {
    std::string id;
    std::string name;
    std::int64_t sessionExpiresAt = 0;  // wall-clock milliseconds; 0 when unknown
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
        done(postMessage(authorId, channelId, content));
    }
    virtual void markDmReadLater(const std::string& dmId, const std::string& userId, std::function<void()> done) {
        markDmRead(dmId, userId);
        done();
    }
};

}  // namespace velicor::gateway
