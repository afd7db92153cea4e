// The gateway's state and rules, free of any networking: who is connected as
// whom, presence, voice seats, and which connections each event reaches.
// Everything runs on the network thread, so nothing here is locked. Storage is
// never read here directly: reads go to GatewayData::read and continue when their
// answer is posted back, or come from the lookups the change events keep true.
#pragma once

#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/events.h"
#include "gateway/data.h"
#include "gateway/frames.h"
#include "gateway/lookups.h"
#include "gateway/rate.h"
#include "gateway/wire_frame.h"
#include "ops/metrics.h"

namespace velicor::gateway {

using Millis = std::int64_t;
// Buffer (gateway/wire_frame.h): one encoded frame, shared by every recipient's queue.

// The sending side of one connection. Implementations never call back into
// the hub from these functions; the end of a connection is reported later
// through Hub::closed.
class Peer {
public:
    virtual ~Peer() = default;
    virtual void deliver(const Buffer& frame) = 0;
    virtual void terminate(std::uint16_t closeCode) = 0;
};

struct Options {
    Millis heartbeatMs = 30'000;
    Millis helloTimeoutMs = 10'000;
    Millis idleTimeoutMs = 75'000;  // two heartbeats plus the client's own pong deadline
    Millis voiceGraceMs = 5'000;
    Millis sweepMs = 1'000;
    std::size_t maxFrameBytes = 16 * 1024;
    std::size_t maxQueueFrames = 4096;
    std::size_t maxQueueBytes = 8 * 1024 * 1024;
    double framesPerSecond = 20, frameBurst = 60;
    double messagesPerSecond = 5, messageBurst = 10;
    int droppedFramesBeforeClose = 200;
    std::size_t maxPerUser = 10;             // signed-in connections of one user
    std::size_t maxUnauthenticated = 256;    // connections that have not said hello yet
};

// WebSocket close codes the gateway uses.
inline constexpr std::uint16_t kClosePolicy = 1008;
inline constexpr std::uint16_t kCloseTooBig = 1009;
inline constexpr std::uint16_t kCloseGoingAway = 1001;
inline constexpr std::uint16_t kCloseTryLater = 1013;

enum class Presence { Online, Dnd, Offline };
const char* presenceName(Presence p);

struct VoiceSeat {
    std::string roomId;
    std::string serverId;
    bool muted = false;
    bool deafened = false;
    bool sharing = false;
    bool remote = false;  // held through another instance (cluster/), which tells us when it goes
};

// What the hub tells the other instances of a cluster (cluster/), when there are
// any: changes its own connections made. Called on the network thread.
class HubObserver {
public:
    virtual ~HubObserver() = default;
    // Whether this instance shows the user (online, dnd) or no longer holds him (offline).
    virtual void presenceChanged(const std::string& userId, Presence shownHere) = 0;
    // A seat taken, changed or given up here (nullptr: gone).
    virtual void seatChanged(const std::string& userId, const VoiceSeat* seat) = 0;
    // A message committed here: `deliverHere` runs once its channel's earlier messages were delivered.
    virtual void messagePosted(const PostedMessage& posted, std::function<void()> deliverHere) = 0;
    // A frame for the user's connections, wherever they are.
    virtual void frameForUser(const std::string& userId, std::string_view type, const boost::json::object& payload) = 0;
    virtual void dmRead(const std::string& dmId, const std::string& userId) = 0;
};

class Hub final : public velicor::Events {
public:
    using ConnId = std::uint64_t;

    Hub(GatewayData& data, Options options, Metrics* metrics = nullptr);

    const Options& options() const { return options_; }

    // Connection life, driven by the network layer.
    ConnId open(Peer& peer, Millis now);
    void receive(ConnId id, std::string_view text, Millis now);
    void closed(ConnId id, Millis now);
    // Ends connections that never said hello or went quiet, and frees voice
    // seats whose grace period ran out. Called periodically.
    void sweep(Millis now);
    // Server shutdown: every connection is closed with "going away".
    void shutdown();

    // Events raised by the REST handlers after a committed change.
    void serverCreated(const std::string& serverId, const std::string& forUserId) override;
    void serverUpdated(const std::string& serverId) override;
    void memberJoined(const std::string& serverId, const std::string& userId) override;
    void memberRemoved(const std::string& serverId, const std::string& userId) override;
    void friendsChanged(const std::string& userA, const std::string& userB) override;
    void questsChanged(const std::string& serverId) override;
    void dmChannelChanged(const std::string& dmId) override;
    void moderation(const std::string& serverId, const std::string& targetId, const std::string& action,
                    const std::optional<std::string>& roomId, const std::string& byName) override;
    void userChanged(const std::string& userId) override;
    void sessionsRevoked(const std::string& userId) override;

    // Read-only views for tests and the benchmark.
    std::size_t connectionCount() const { return conns_.size(); }
    Presence presenceOf(const std::string& userId) const;
    std::optional<VoiceSeat> seatOf(const std::string& userId) const;

    // Other instances of a cluster (cluster/, hub_cluster.cpp). Their REST changes
    // come through the Events methods above, like ours; these carry what their
    // gateways did, and reach only our own connections.
    void observe(HubObserver* observer) { observer_ = observer; }
    void remotePresence(const std::string& userId, Presence shownElsewhere);
    void remoteSeat(const std::string& userId, const std::optional<VoiceSeat>& seat);
    void remoteMessage(PostedMessage posted);
    void remoteFrame(const std::string& userId, std::string_view type, const boost::json::object& payload);
    void remoteDmRead(const std::string& dmId, const std::string& userId) { sendDmChannel(dmId, userId); }

private:
    struct Conn {
        Peer* peer;
        Millis openedAt;
        Millis lastSeen;
        TokenBucket frames;
        TokenBucket messages;
        std::string userId;  // empty until "hello" succeeded
        int dropped = 0;
        bool terminating = false;
        std::string token;           // kept to re-check the session when one of his is revoked
        Millis sessionExpiresAt = 0;  // wall clock; the connection ends with its session
        // While one of its frames waits on storage, the connection's later frames wait
        // behind it, so they are handled in the order they arrived.
        bool waiting = false;
        // A list, not a deque: nearly every connection holds nothing, and an empty deque
        // still allocates its first block.
        std::list<std::pair<ClientFrame, Millis>> held;
        // Between the session check and "ready": whom it signs in as, and what was sent
        // to him meanwhile, delivered after "ready" so nothing falls between the two.
        std::string pendingUser;
        std::vector<Buffer> early;
    };
    struct User {
        std::string name;
        std::vector<ConnId> conns;
        OwnStatus chosen = OwnStatus::Online;
        Millis voiceGraceUntil = 0;  // set while in voice with no connection left
    };

    using Ids = std::vector<std::string>;
    // Who sees a user's presence, each once; the names live in the lookups' lists,
    // kept alive for as long as the callback that gets this runs.
    using Audience = std::vector<const std::string*>;

    void run(Conn& conn, ConnId id, const ClientFrame& frame, Millis now);
    void resume(ConnId id);
    void handle(Conn& conn, ConnId id, const ClientFrame& frame, Millis now);
    void hello(Conn& conn, ConnId id, const Hello& frame, Millis now);
    void signingIn(ConnId id, const Identity& me, const std::string& token, Millis now);
    void signIn(ConnId id, const Identity& me, const std::string& token, const ReadyParts& parts,
                const Audience& audience, Millis now);
    void dropPending(Conn& conn, ConnId id);
    Buffer readyFrame(const std::string& userId, const ReadyParts& parts, const Audience& audience) const;
    void sendMessage(Conn& conn, ConnId id, const MessageSend& frame, Millis now);
    void joinVoice(ConnId id, const std::string& userId, const std::string& roomId);
    void takeSeat(const std::string& userId, const std::string& roomId, const std::string& serverId);
    void leaveVoice(const std::string& userId);
    void setVoiceState(const std::string& userId, const VoiceStateSet& frame);
    void watchStream(const std::string& userId, const StreamWatch& frame);
    void readChannel(ConnId id, const std::string& userId, const std::string& channelId);
    void setPresence(const std::string& userId, OwnStatus status);

    void refuse(ConnId id, const std::string& code, const std::string& message,
                const std::optional<std::string>& nonce = std::nullopt);
    void refuse(ConnId id, Fault fault, const std::optional<std::string>& nonce = std::nullopt);
    void deliverPosted(ConnId id, const std::string& author, const std::string& nonce, PostedMessage& posted);
    void close(Conn& conn, std::uint16_t code);
    void sendTo(ConnId id, const Buffer& frame);
    void sendToUser(const std::string& userId, const Buffer& frame);
    void sendToUsers(const std::vector<std::string>& userIds, const Buffer& frame);
    void sendToMembers(const std::string& serverId, const Buffer& frame);
    void sendDmChannel(const std::string& dmId, const std::string& viewerId);
    void broadcastPresence(const std::string& userId, Presence status);
    void broadcastSeat(const std::string& userId, const std::string& serverId, const VoiceSeat* seat);
    // Storage reads: `read` runs on the storage side; `use` gets its result on the
    // network thread, or nullptr when storage failed.
    template <class T, class Read, class Use>
    void fetch(Read read, Use use) {
        auto slot = std::make_shared<std::optional<T>>();
        data_.read([slot, read = std::move(read)](GatewayData& d) { slot->emplace(read(d)); },
                   [slot, use = std::move(use)](bool ok) mutable { use(ok && *slot ? &**slot : nullptr); });
    }
    void withAudience(const std::string& userId, const Ids& serverIds, std::function<void(const Audience*)> use);
    void withPresenceAudience(const std::string& userId, std::function<void(const Audience*)> use);
    void sendFriendLists(const std::string& userId);
    void sendServerRecord(const std::string& serverId, std::string_view type, const std::string* toUser);
    // A committed change reached us: what we remembered about it is stale.
    void forgetServer(const std::string& serverId);
    void forgetMembership(const std::string& serverId, const std::string& userId);
    void introduce(const std::string& serverId, const std::string& userId, const Ids& members, const Buffer& joined);
    static Buffer presenceFrame(const std::string& userId, Presence status);
    Presence visible(const std::string& userId) const;
    bool connected(const std::string& userId) const;

    GatewayData& data_;
    Options options_;
    Metrics* metrics_;
    ConnId nextId_ = 1;
    std::unordered_map<ConnId, Conn> conns_;
    std::unordered_map<std::string, User> users_;
    std::unordered_map<std::string, VoiceSeat> seats_;
    HubObserver* observer_ = nullptr;
    std::unordered_map<std::string, Presence> shownElsewhere_;  // users other instances show

    std::unordered_map<std::string, std::vector<ConnId>> pending_;  // user -> connections signing in as him
    Lookup<Ids> members_;       // server -> member ids
    Lookup<Ids> friends_;       // user -> friend ids
    Lookup<Ids> userServers_;   // user -> his server ids
    Lookup<Ids> dmPeople_;      // conversation -> participants
    Lookup<std::string> roomServer_;  // voice room -> its server ("" when there is none)
};

// Serialises {"t": type, "d": payload} and its WebSocket header once for sharing among recipients.
Buffer makeFrame(std::string_view type, const boost::json::object& payload);
boost::json::object seatRecord(const std::string& userId, const VoiceSeat* seat);

}  // namespace velicor::gateway
