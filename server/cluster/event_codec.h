#pragma once
// What instances tell each other on the bus, and its JSON form. Every envelope
// names its sender, so an instance skips its own, and carries the sender's
// running number, so a gap shows a lost stretch.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gateway/hub.h"
#include "service/posted_message.h"

namespace velicor::cluster {

// A call of velicor::Events made by the REST side of the sender; the receiver
// makes the same call on its own hub. The optional argument is moderation's room.
struct EventCall {
    std::string method;
    std::vector<std::string> args;
    std::optional<std::string> room;
};

// A chat message the sender committed: `seq` is its place in the database and
// `prev` that of the channel's message before it (0 for the first).
struct MessageEvent {
    std::string channelId;
    std::int64_t seq = 0;
    std::int64_t prev = 0;
    PostedMessage posted;
};

// The sender's own view of one user: online or dnd while it holds a connection of
// his that shows him, offline otherwise.
struct PresenceEvent {
    std::string userId;
    gateway::Presence status = gateway::Presence::Offline;
};

// A voice seat held through the sender (empty: he has none there any more).
struct SeatEvent {
    std::string userId;
    std::optional<gateway::VoiceSeat> seat;
};

// One frame for the connections a user has on other instances (stream viewers).
struct UserFrameEvent {
    std::string userId;
    std::string type;
    boost::json::object payload;
};

// He read a direct conversation: his connections elsewhere update its unread count.
struct DmReadEvent {
    std::string dmId;
    std::string userId;
};

// Everything the sender holds, sent every beat: a receiver that missed an event
// (or just started) is right again within one beat.
struct NodeState {
    std::map<std::string, gateway::Presence> presence;
    std::map<std::string, gateway::VoiceSeat> seats;
};

using EventBody = std::variant<EventCall, MessageEvent, PresenceEvent, SeatEvent, UserFrameEvent, DmReadEvent, NodeState>;

struct Envelope {
    std::string node;
    std::uint64_t number = 0;
    EventBody body;
};

std::string encode(const Envelope& e);
// Empty for anything malformed: a broken or foreign publication is skipped, never trusted in part.
std::optional<Envelope> decode(std::string_view text);

// The node state alone, as kept in Redis under the node's key.
std::string encodeState(const NodeState& s);
std::optional<NodeState> decodeState(std::string_view text);

}  // namespace velicor::cluster
