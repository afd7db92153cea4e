#include "voice/room_service.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <iostream>

#include "core/crypto.h"
#include "voice/livekit_token.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;

namespace velicor {

std::string roomServiceUrlFor(const std::string& livekitUrl) {
    if (livekitUrl.rfind("wss://", 0) == 0) return "https://" + livekitUrl.substr(6);
    if (livekitUrl.rfind("ws://", 0) == 0) return "http://" + livekitUrl.substr(5);
    return livekitUrl;
}

RoomService::RoomService(asio::any_io_executor ex, const std::string& httpUrl, std::string apiKey,
                         std::string apiSecret)
    : ex_(std::move(ex)), apiKey_(std::move(apiKey)), apiSecret_(std::move(apiSecret)) {
    if (apiKey_.empty() || apiSecret_.empty()) {
        disabledReason_ = "no LiveKit key/secret";
        return;
    }
    auto url = boost::urls::parse_absolute_uri(httpUrl);
    if (!url || url->scheme() != "http" || url->host().empty()) {
        // The backend talks to the media server next to it; TLS there belongs to the
        // reverse proxy in front of both.
        disabledReason_ = "its room API address must be http://host:port (--livekit-api-url), not \"" + httpUrl + "\"";
        return;
    }
    host_ = url->host();
    port_ = url->has_port() ? std::string(url->port()) : "80";
    basePath_ = std::string(url->path());
    while (!basePath_.empty() && basePath_.back() == '/') basePath_.pop_back();
}

asio::awaitable<RoomServiceReply> RoomService::call(std::string method, std::string room, json::object body) {
    RoomServiceReply out;
    if (!enabled()) {
        out.error = "media server API disabled: " + disabledReason_;
        co_return out;
    }
    try {
        beast::tcp_stream stream(ex_);
        stream.expires_after(timeout_);
        asio::ip::tcp::resolver resolver(ex_);
        const auto endpoints = co_await resolver.async_resolve(host_, port_, asio::use_awaitable);
        co_await stream.async_connect(endpoints, asio::use_awaitable);

        http::request<http::string_body> req{http::verb::post, basePath_ + "/twirp/livekit.RoomService/" + method,
                                             11};
        req.set(http::field::host, host_ + ":" + port_);
        req.set(http::field::content_type, "application/json");
        req.set(http::field::authorization,
                "Bearer " + makeRoomAdminToken(apiKey_, apiSecret_, room, nowMillis() / 1000));
        body["room"] = room;
        req.body() = json::serialize(body);
        req.prepare_payload();
        co_await http::async_write(stream, req, asio::use_awaitable);

        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(4 * 1024 * 1024);
        co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
        beast::error_code ignored;
        stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);

        const auto& res = parser.get();
        boost::system::error_code parseError;
        auto parsed = json::parse(res.body(), parseError);
        if (res.result_int() == 200 && !parseError) {
            out.body = std::move(parsed);
            co_return out;
        }
        // Twirp errors: {"code": "not_found", "msg": "..."}.
        std::string code, msg;
        if (!parseError && parsed.is_object()) {
            if (auto* c = parsed.as_object().if_contains("code"); c && c->is_string()) code = c->as_string();
            if (auto* m = parsed.as_object().if_contains("msg"); m && m->is_string()) msg = m->as_string();
        }
        out.notFound = code == "not_found";
        out.error = "HTTP " + std::to_string(res.result_int()) + (code.empty() ? "" : " " + code) +
                    (msg.empty() ? "" : ": " + msg);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    co_return out;
}

asio::awaitable<std::optional<std::vector<RoomParticipant>>> RoomService::listParticipants(std::string room) {
    auto reply = co_await call("ListParticipants", room, {});
    if (!reply.body) {
        // A room nobody has entered yet does not exist on the media server.
        if (reply.notFound) co_return std::vector<RoomParticipant>{};
        std::cerr << "velicor-server: media server: ListParticipants in room " << room << " failed: " << reply.error
                  << std::endl;
        co_return std::nullopt;
    }
    std::vector<RoomParticipant> out;
    const auto* list = reply.body->is_object() ? reply.body->as_object().if_contains("participants") : nullptr;
    if (!list || !list->is_array()) co_return out;
    for (const auto& p : list->as_array()) {
        if (!p.is_object()) continue;
        RoomParticipant participant;
        if (auto* id = p.as_object().if_contains("identity"); id && id->is_string())
            participant.identity = id->as_string();
        if (auto* tracks = p.as_object().if_contains("tracks"); tracks && tracks->is_array()) {
            for (const auto& t : tracks->as_array()) {
                if (!t.is_object()) continue;
                PublishedTrack track;
                if (auto* sid = t.as_object().if_contains("sid"); sid && sid->is_string()) track.sid = sid->as_string();
                if (auto* src = t.as_object().if_contains("source"); src && src->is_string())
                    track.source = src->as_string();
                participant.tracks.push_back(std::move(track));
            }
        }
        out.push_back(std::move(participant));
    }
    co_return out;
}

}  // namespace velicor
