#include "http/server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse.hpp>
#include <array>
#include <chrono>
#include <iostream>

#include "api/router.h"
#include "domain/records.h"
#include "http/static_files.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace velicor {
namespace {

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

HttpResponse toResponse(const Reply& r, unsigned version) {
    HttpResponse res{static_cast<http::status>(r.status), version};
    if (!r.contentType.empty()) res.set(http::field::content_type, r.contentType);
    bool cacheSet = false;
    for (const auto& [k, v] : r.headers) {
        res.set(k, v);
        cacheSet = cacheSet || beast::iequals(k, "Cache-Control");
    }
    if (!cacheSet) res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = r.body;
    return res;
}

std::string requestOrigin(const HttpRequest& req) {
    auto it = req.find(http::field::origin);
    return it == req.end() ? std::string() : std::string(it->value());
}

}  // namespace

HttpServer::HttpServer(asio::io_context& io, Services& services, WebSocketUpgrade upgrade)
    : io_(io), services_(services), upgrade_(std::move(upgrade)), acceptor_(io) {
    for (const auto& o : services.config.corsOrigins) origins_.insert(o);
}

tcp::endpoint HttpServer::listen(const std::string& host, std::uint16_t port) {
    tcp::endpoint ep{asio::ip::make_address(host), port};
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    return acceptor_.local_endpoint();
}

void HttpServer::start() { asio::co_spawn(io_, acceptLoop(), asio::detached); }

asio::awaitable<void> HttpServer::acceptLoop() {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) continue;  // e.g. out of descriptors: keep serving the others
        // A connection that fails unexpectedly ends alone; the server goes on.
        asio::co_spawn(io_, session(std::move(socket)), [](std::exception_ptr error) {
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::cerr << "velicor-server: connection failed: " << e.what() << "\n";
            } catch (...) {
                std::cerr << "velicor-server: connection failed\n";
            }
        });
    }
}

// Answers 413 and closes gently: the client is usually still sending, so the rest is
// read and dropped for a moment, otherwise the kernel resets the connection and the
// client never sees the answer.
static asio::awaitable<void> refuseTooLarge(beast::tcp_stream& stream) {
    Reply tooLarge = Reply::error(Fault::TooLarge);
    HttpResponse res = toResponse(tooLarge, 11);
    res.keep_alive(false);
    res.prepare_payload();
    beast::error_code ec;
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 16 * 1024> sink{};
    std::size_t drained = 0;
    stream.expires_after(std::chrono::seconds(2));
    while (!ec && drained < 16 * 1024 * 1024)
        drained += co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> HttpServer::session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    std::string remote;
    {
        beast::error_code ec;
        auto ep = stream.socket().remote_endpoint(ec);
        if (!ec) remote = ep.address().to_string();
    }
    const auto timeout = std::chrono::seconds(services_.config.requestTimeoutSeconds);
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        parser.body_limit(services_.config.maxUploadBody);
        stream.expires_after(timeout);
        beast::error_code ec;
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec && parser.content_length() && *parser.content_length() > services_.config.maxUploadBody)
            ec = http::error::body_limit;
        if (!ec && !parser.is_done())
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::body_limit) {
            co_await refuseTooLarge(stream);
            co_return;
        }
        if (ec) break;  // closed, timed out or malformed: nothing sensible to answer
        HttpRequest req = parser.release();

        if (beast::websocket::is_upgrade(req)) {
            auto url = boost::urls::parse_origin_form(req.target());
            if (upgrade_ && url && url->path() == "/gateway") {
                stream.expires_never();
                upgrade_(std::move(stream), std::move(req));
                co_return;
            }
        }

        const bool head = req.method() == http::verb::head;
        HttpResponse res;
        try {
            res = co_await respond(req, remote);
        } catch (const std::exception& e) {
            // Handlers have their own catch site; this one covers the page files and parsing.
            std::cerr << "velicor-server: " << req.method_string() << " failed: " << e.what() << "\n";
            res = toResponse(Reply::error(Fault::Internal), req.version());
        }
        const bool keepAlive = req.keep_alive();
        res.keep_alive(keepAlive);
        if (!head) res.prepare_payload();  // HEAD keeps the length of the body it does not send
        stream.expires_after(timeout);
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !keepAlive) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<HttpResponse> HttpServer::respond(HttpRequest& req, std::string remoteAddress) {
    const std::string origin = requestOrigin(req);
    const bool corsAllowed = !origin.empty() && origins_.count(origin) > 0;
    auto withCors = [&](HttpResponse res) {
        if (corsAllowed) {
            res.set(http::field::access_control_allow_origin, origin);
            res.set(http::field::access_control_expose_headers, "set-auth-token");
        }
        if (!origin.empty()) res.set(http::field::vary, "Origin");
        return res;
    };

    if (req.method() == http::verb::options) {
        HttpResponse res{http::status::no_content, req.version()};
        if (corsAllowed) {
            res.set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
            res.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
            res.set(http::field::access_control_max_age, "600");
        }
        co_return withCors(std::move(res));
    }

    auto url = boost::urls::parse_origin_form(req.target());
    if (!url) co_return withCors(toResponse(Reply::error(Fault::BadAddress), req.version()));
    const std::string path = url->path();

    Request r;
    r.method = std::string(req.method_string());
    r.path = path;
    for (const auto& p : url->params()) r.query[p.key] = p.value;
    if (auto it = req.find(http::field::content_type); it != req.end()) r.contentType = std::string(it->value());
    if (auto it = req.find(http::field::authorization); it != req.end()) r.authorization = std::string(it->value());
    r.remoteAddress = remoteAddress;
    r.body = std::move(req.body());

    const bool head = req.method() == http::verb::head;
    auto match = api::matchRoute(api::routes(), head ? "GET" : r.method, path);
    if (match.route) {
        Reply reply = co_await api::dispatch(services_, r, match);
        HttpResponse res = toResponse(reply, req.version());
        if (head) {
            res.content_length(res.body().size());
            res.body().clear();
        }
        co_return withCors(std::move(res));
    }
    if (!match.allowed.empty()) {
        std::string allow;
        for (const auto& m : match.allowed) allow += (allow.empty() ? "" : ", ") + m;
        HttpResponse res = toResponse(Reply::error(Fault::MethodNotAllowed), req.version());
        res.set(http::field::allow, allow);
        co_return withCors(std::move(res));
    }
    if ((req.method() == http::verb::get || head) && !api::isApiPath(path)) {
        if (auto file = loadStatic(services_.config.webRoot, path)) {
            Reply reply{200, file->contentType, std::move(file->body), {{"Cache-Control", file->cacheControl}}};
            HttpResponse res = toResponse(reply, req.version());
            if (head) {
                res.content_length(res.body().size());
                res.body().clear();
            }
            co_return withCors(std::move(res));
        }
    }
    co_return withCors(toResponse(Reply::error(Fault::RouteNotFound), req.version()));
}

}  // namespace velicor
