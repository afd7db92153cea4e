#pragma once
// The media server's room API (LiveKit's RoomService, JSON over Twirp): what the
// backend uses to make moderation hold for clients that ignore our frames.
// Every call runs asynchronously on the given executor; none blocks a thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velicor {

struct RoomServiceReply {
    std::optional<boost::json::value> body;  // set on success
    std::string error;                       // why not, for the log
    bool notFound = false;                   // the room or participant is not there: nothing to do
};

// A published track of a participant, as far as moderation cares.
struct PublishedTrack {
    std::string sid;
    std::string source;  // "MICROPHONE", "CAMERA", ...
};

struct RoomParticipant {
    std::string identity;
    std::vector<PublishedTrack> tracks;
};

class RoomService {
public:
    // `httpUrl` is the media server's own address (http://host:port); an empty
    // key or secret, or an address this client cannot reach, leaves it disabled.
    RoomService(boost::asio::any_io_executor ex, const std::string& httpUrl, std::string apiKey,
                std::string apiSecret);

    bool enabled() const { return !host_.empty(); }
    // Why it is disabled, for the start-up log; empty when enabled.
    const std::string& disabledReason() const { return disabledReason_; }
    boost::asio::any_io_executor executor() const { return ex_; }

    boost::asio::awaitable<RoomServiceReply> call(std::string method, std::string room, boost::json::object body);

    // Who is in the room (none when the room does not exist); nullopt, logged, when the call failed.
    boost::asio::awaitable<std::optional<std::vector<RoomParticipant>>> listParticipants(std::string room);

private:
    boost::asio::any_io_executor ex_;
    std::string host_;
    std::string port_;
    std::string basePath_;
    std::string apiKey_;
    std::string apiSecret_;
    std::string disabledReason_;
    std::chrono::milliseconds timeout_{5000};
};

// The address of the room API for the address handed to clients: same host and
// port, ws becomes http.
std::string roomServiceUrlFor(const std::string& livekitUrl);

}  // namespace velicor
