#pragma once
// A chat message just stored, as the gateway delivers it. Kept apart from the
// service so the gateway's frame code needs no storage headers.
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace velicor {

struct PostedMessage {
    boost::json::object message;          // the Message record
    std::optional<std::string> serverId;  // set for a server text channel
    std::optional<std::string> dmId;      // set for a direct conversation
    // Its place in the database and that of the channel's message before it (0:
    // none), so instances of a cluster deliver a channel in one order.
    std::int64_t seq = 0;
    std::int64_t prev = 0;
};

}  // namespace velicor
