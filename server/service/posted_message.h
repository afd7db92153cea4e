#pragma once
// A chat message just stored, as the gateway delivers it. Kept apart from the
// service so the gateway's frame code needs no storage headers.
#include <boost/json/object.hpp>
#include <optional>
#include <string>

namespace velicor {

struct PostedMessage {
    boost::json::object message;          // the Message record
    std::optional<std::string> serverId;  // set for a server text channel
    std::optional<std::string> dmId;      // set for a direct conversation
};

}  // namespace velicor
