#pragma once
// Live notifications raised by the REST handlers after every successful change.
// The gateway implements this to push frames to connected clients; the REST side
// never knows who is connected.
#include <optional>
#include <string>

namespace velicor {

class Events {
public:
    virtual ~Events() = default;
    // Created or joined: that user gets "server:created".
    virtual void serverCreated(const std::string& serverId, const std::string& forUserId) = 0;
    // Every change of a server: its members get the complete record.
    virtual void serverUpdated(const std::string& serverId) = 0;
    virtual void memberJoined(const std::string& serverId, const std::string& userId) = 0;
    // Leave, kick, ban: the user stops getting that server's events and his voice seat there is cleared.
    virtual void memberRemoved(const std::string& serverId, const std::string& userId) = 0;
    virtual void friendsChanged(const std::string& userA, const std::string& userB) = 0;
    virtual void questsChanged(const std::string& serverId) = 0;
    virtual void dmChannelChanged(const std::string& dmId) = 0;
    // Addressed to the target. "kick" is sent before memberRemoved.
    virtual void moderation(const std::string& serverId, const std::string& targetId, const std::string& action,
                            const std::optional<std::string>& roomId, const std::string& byName) = 0;
    // Name or avatar changed.
    virtual void userChanged(const std::string& userId) = 0;
    // Some of the user's sessions ended (sign-out, revoke others): their live connections go too.
    virtual void sessionsRevoked(const std::string& /*userId*/) {}
};

class NullEvents final : public Events {
public:
    void serverCreated(const std::string&, const std::string&) override {}
    void serverUpdated(const std::string&) override {}
    void memberJoined(const std::string&, const std::string&) override {}
    void memberRemoved(const std::string&, const std::string&) override {}
    void friendsChanged(const std::string&, const std::string&) override {}
    void questsChanged(const std::string&) override {}
    void dmChannelChanged(const std::string&) override {}
    void moderation(const std::string&, const std::string&, const std::string&, const std::optional<std::string>&,
                    const std::string&) override {}
    void userChanged(const std::string&) override {}
};

}  // namespace velicor
