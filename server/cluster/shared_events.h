#pragma once
// The REST side's notifications in a cluster: each goes to our own hub (through
// `local`, which may hop threads) and to every other instance, whose hub makes the
// same call. Media-server moderation wraps this, so it is enforced once, here.
#include <functional>
#include <utility>

#include "cluster/event_codec.h"
#include "core/events.h"

namespace velicor::cluster {

class SharedEvents final : public Events {
public:
    using Publish = std::function<void(EventCall)>;  // any thread
    SharedEvents(Events& local, Publish publish) : local_(local), publish_(std::move(publish)) {}

    void serverCreated(const std::string& s, const std::string& u) override {
        local_.serverCreated(s, u);
        share("serverCreated", {s, u});
    }
    void serverUpdated(const std::string& s) override {
        local_.serverUpdated(s);
        share("serverUpdated", {s});
    }
    void memberJoined(const std::string& s, const std::string& u) override {
        local_.memberJoined(s, u);
        share("memberJoined", {s, u});
    }
    void memberRemoved(const std::string& s, const std::string& u) override {
        local_.memberRemoved(s, u);
        share("memberRemoved", {s, u});
    }
    void friendsChanged(const std::string& a, const std::string& b) override {
        local_.friendsChanged(a, b);
        share("friendsChanged", {a, b});
    }
    void questsChanged(const std::string& s) override {
        local_.questsChanged(s);
        share("questsChanged", {s});
    }
    void dmChannelChanged(const std::string& d) override {
        local_.dmChannelChanged(d);
        share("dmChannelChanged", {d});
    }
    void moderation(const std::string& s, const std::string& target, const std::string& action,
                    const std::optional<std::string>& room, const std::string& by) override {
        local_.moderation(s, target, action, room, by);
        publish_(EventCall{"moderation", {s, target, action, by}, room});
    }
    void userChanged(const std::string& u) override {
        local_.userChanged(u);
        share("userChanged", {u});
    }
    void sessionsRevoked(const std::string& u) override {
        local_.sessionsRevoked(u);
        share("sessionsRevoked", {u});
    }

private:
    void share(const char* method, std::vector<std::string> args) {
        publish_(EventCall{method, std::move(args), std::nullopt});
    }

    Events& local_;
    Publish publish_;
};

// Makes on `target` the call another instance's REST side made; false for a call
// this version does not know (a newer instance during an upgrade), which is skipped.
bool replay(const EventCall& call, Events& target);

}  // namespace velicor::cluster
