/*
 * Turns a received EventCall back into a method call on an Events object by looking its name up in
 * a table. The names and the order of the arguments must match what SharedEvents publishes. The
 * target should be the local receiver: a SharedEvents passed here would publish the call again.
 */
#include "cluster/shared_events.h"

#include <string_view>

namespace velicor::cluster {
namespace {

// The room of a moderation call travels in its own field, so that row counts four arguments for a
// method with five parameters.
struct Replay {
    std::string_view method;
    std::size_t args;
    void (*call)(Events&, const EventCall&);
};

// One row per Events method; the argument count is checked before the call.
constexpr Replay kReplays[] = {
    {"serverCreated", 2, [](Events& e, const EventCall& c) { e.serverCreated(c.args[0], c.args[1]); }},
    {"serverUpdated", 1, [](Events& e, const EventCall& c) { e.serverUpdated(c.args[0]); }},
    {"memberJoined", 2, [](Events& e, const EventCall& c) { e.memberJoined(c.args[0], c.args[1]); }},
    {"memberRemoved", 2, [](Events& e, const EventCall& c) { e.memberRemoved(c.args[0], c.args[1]); }},
    {"friendsChanged", 2, [](Events& e, const EventCall& c) { e.friendsChanged(c.args[0], c.args[1]); }},
    {"questsChanged", 1, [](Events& e, const EventCall& c) { e.questsChanged(c.args[0]); }},
    {"dmChannelChanged", 1, [](Events& e, const EventCall& c) { e.dmChannelChanged(c.args[0]); }},
    {"moderation", 4,
     [](Events& e, const EventCall& c) { e.moderation(c.args[0], c.args[1], c.args[2], c.room, c.args[3]); }},
    {"userChanged", 1, [](Events& e, const EventCall& c) { e.userChanged(c.args[0]); }},
    {"sessionsRevoked", 1, [](Events& e, const EventCall& c) { e.sessionsRevoked(c.args[0]); }},
};

}  // namespace

bool replay(const EventCall& call, Events& target) {
    for (const auto& r : kReplays) {
        if (r.method != call.method) continue;
        // The rows index args without checking, so a wrong count must stop here.
        if (call.args.size() != r.args) return false;
        r.call(target, call);
        return true;
    }
    return false;
}

}  // namespace velicor::cluster
