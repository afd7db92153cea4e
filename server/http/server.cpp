#include "http/server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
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
#include "core/crypto.h"
#include "domain/records.h"
#include "http/connection_counter.h"
#include "http/static_files.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace velicor {
namespace {

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// Distinct address keys kept for the per-address request limit before the table starts over.
constexpr std::size_t kMaxTrackedAddresses = 50'000;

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

// The largest body the route a request names may carry: pictures on upload routes,
// small JSON everywhere else, so no other route can make us buffer megabytes.
std::size_t bodyLimitFor(const Config& config, std::string_view method, std::string_view target) {
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return config.maxJsonBody;
    const std::string path = url->path();
    auto match = api::matchRoute(api::routes(), method, path);
    if (match.route && match.route->body == api::BodyKind::Image) return config.maxUploadBody;
    return config.maxJsonBody;
}

// Page navigations ask for HTML; API clients (fetch, curl) do not.
bool wantsHtml(const HttpRequest& req) {
    auto it = req.find(http::field::accept);
    return it != req.end() && it->value().find("text/html") != std::string_view::npos;
}

bool descriptorsExhausted(const beast::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec.value() == ENFILE;
}

}  // namespace

HttpServer::HttpServer(asio::io_context& io, Services& services, WebSocketUpgrade upgrade, Metrics* metrics)
    : io_(io),
      services_(services),
      upgrade_(std::move(upgrade)),
      metrics_(metrics),
      acceptor_(io),
      connections_(std::make_shared<ConnectionCounter>(services.config.maxConnections,
                                                       services.config.maxConnectionsPerAddress)) {
    for (const auto& o : services.config.corsOrigins) origins_.insert(o);
}

HttpServer::~HttpServer() = default;

tcp::endpoint HttpServer::listen(const std::string& host, std::uint16_t port) {
    tcp::endpoint ep{asio::ip::make_address(host), port};
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    return acceptor_.local_endpoint();
}

void HttpServer::start() { asio::co_spawn(io_, acceptLoop(), asio::detached); }

void HttpServer::stop() {
    stopping_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
}

// Answers an error and closes gently: the client is usually still sending, so the
// rest is read and dropped for a moment, otherwise the kernel resets the connection
// and the client never sees the answer.
static asio::awaitable<void> refuseAndClose(beast::tcp_stream& stream, Fault fault) {
    HttpResponse res = toResponse(Reply::error(fault), 11);
    if (fault == Fault::TooManyConnections) res.set(http::field::retry_after, "5");
    res.keep_alive(false);
    res.prepare_payload();
    beast::error_code ec;
    stream.expires_after(std::chrono::seconds(5));
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 16 * 1024> sink{};
    std::size_t drained = 0;
    stream.expires_after(std::chrono::seconds(2));
    while (!ec && drained < 16 * 1024 * 1024)
        drained += co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> HttpServer::acceptLoop() {
    asio::steady_timer pause(io_);
    std::chrono::milliseconds backoff{0};
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted || stopping_) co_return;
        if (ec) {
            if (!descriptorsExhausted(ec)) continue;
            // Out of descriptors: retrying at once would spin; wait for connections to close.
            backoff = std::min<std::chrono::milliseconds>(std::max(backoff * 2, std::chrono::milliseconds(10)),
                                                          std::chrono::milliseconds(1000));
            if (metrics_) metrics_->acceptBackoffs++;
            pause.expires_after(backoff);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        backoff = std::chrono::milliseconds(0);
        std::string remote;
        if (auto ep = socket.remote_endpoint(ec); !ec) remote = peerOf(ep);
        // A trusted proxy carries many clients (one connection per gateway socket):
        // only the total limit applies to it, each of its connections counts alone.
        ConnectionTicket ticket = connections_->admit(
            proxies_.trusts(remote) ? remote + "#" + std::to_string(++proxiedConnections_) : remote);
        if (metrics_) metrics_->httpConnections = static_cast<std::int64_t>(connections_->total());
        if (!ticket) {
            if (metrics_) metrics_->limitRefusals++;
            asio::co_spawn(
                io_,
                [](tcp::socket s) -> asio::awaitable<void> {
                    beast::tcp_stream stream(std::move(s));
                    co_await refuseAndClose(stream, Fault::TooManyConnections);
                }(std::move(socket)),
                asio::detached);
            continue;
        }
        // A connection that fails unexpectedly ends alone; the server goes on.
        asio::co_spawn(io_, session(std::move(socket), std::move(ticket)), [](std::exception_ptr error) {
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

asio::awaitable<void> HttpServer::session(tcp::socket socket, ConnectionTicket ticket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    std::string remote;
    {
        beast::error_code ec;
        auto ep = stream.socket().remote_endpoint(ec);
        if (!ec) remote = peerOf(ep);
    }
    const auto timeout = std::chrono::seconds(services_.config.requestTimeoutSeconds);
    while (!stopping_) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        stream.expires_after(timeout);
        beast::error_code ec;
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        std::size_t limit = services_.config.maxJsonBody;
        if (!ec) {
            limit = bodyLimitFor(services_.config, parser.get().method_string(), parser.get().target());
            parser.body_limit(limit);
            if (parser.content_length() && *parser.content_length() > limit) ec = http::error::body_limit;
        }
        if (!ec && !parser.is_done())
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::body_limit) {
            co_await refuseAndClose(stream, Fault::TooLarge);
            break;
        }
        if (ec) break;  // closed, timed out or malformed: nothing sensible to answer
        HttpRequest req = parser.release();

        if (beast::websocket::is_upgrade(req)) {
            auto url = boost::urls::parse_origin_form(req.target());
            if (upgrade_ && url && url->path() == "/gateway") {
                stream.expires_never();
                upgrade_(std::move(stream), std::move(req), std::move(ticket));
                co_return;
            }
        }

        ++busy_;
        const auto started = std::chrono::steady_clock::now();
        const bool head = req.method() == http::verb::head;
        HttpResponse res;
        try {
            // Limits count the real client: behind a trusted proxy, the one it names.
            std::string client = remote;
            if (auto it = req.find("X-Forwarded-For"); it != req.end() && !proxies_.empty())
                client = proxies_.clientAddress(remote, it->value());
            res = co_await respond(req, client);
        } catch (const std::exception& e) {
            // Handlers have their own catch site; this one covers the page files and parsing.
            std::cerr << "velicor-server: " << req.method_string() << " failed: " << e.what() << "\n";
            res = toResponse(Reply::error(Fault::Internal), req.version());
        }
        if (metrics_) {
            metrics_->httpRequests++;
            if (res.result_int() >= 500) metrics_->httpServerErrors++;
            metrics_->requestLatency.observe(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        }
        const bool keepAlive = req.keep_alive() && !stopping_;
        res.keep_alive(keepAlive);
        if (!head) res.prepare_payload();  // HEAD keeps the length of the body it does not send
        stream.expires_after(timeout);
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        --busy_;
        if (ec || !keepAlive) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

std::string HttpServer::peerOf(const tcp::endpoint& endpoint) const {
    if (clientOf_) {
        std::string client = clientOf_(endpoint);
        if (!client.empty()) return client;
    }
    return endpoint.address().to_string();
}

std::string HttpServer::contentSecurityPolicy() const {
    // The page loads only its own files; it talks to this backend (HTTP and the
    // gateway's WebSocket) and to the media server; pictures may come from the public
    // URL; the noise filter needs WebAssembly; React sets inline style attributes.
    std::string livekit = services_.config.livekitUrl;
    std::string livekitHttp = livekit;
    if (livekitHttp.rfind("wss://", 0) == 0)
        livekitHttp = "https://" + livekitHttp.substr(6);
    else if (livekitHttp.rfind("ws://", 0) == 0)
        livekitHttp = "http://" + livekitHttp.substr(5);
    std::string connect = "'self'";
    for (const auto& o : origins_) {
        if (o.rfind("http://", 0) == 0) connect += " " + o + " ws://" + o.substr(7);
        if (o.rfind("https://", 0) == 0) connect += " " + o + " wss://" + o.substr(8);
    }
    connect += " " + livekit + " " + livekitHttp;
    std::string img = "'self' data: blob:";
    if (!services_.config.publicUrl.empty()) img += " " + services_.config.publicUrl;
    return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src " +
           img + "; media-src 'self' blob: mediastream:; connect-src " + connect +
           "; worker-src 'self' blob:; font-src 'self' data:; object-src 'none'; base-uri 'self'; form-action 'self'; "
           "frame-ancestors 'none'";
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
    const bool head = req.method() == http::verb::head;
    const bool get = req.method() == http::verb::get || head;

    if (get && (path == "/healthz" || path == "/metrics")) {
        Reply reply = Reply::json(boost::json::object{{"status", "ok"}});
        if (path == "/metrics")
            reply = Reply{200, "text/plain; version=0.0.4; charset=utf-8", metrics_ ? metrics_->render() : "", {}};
        HttpResponse res = toResponse(reply, req.version());
        if (head) {
            res.content_length(res.body().size());
            res.body().clear();
        }
        co_return withCors(std::move(res));
    }

    Request r;
    r.method = std::string(req.method_string());
    r.path = path;
    for (const auto& p : url->params()) r.query[p.key] = p.value;
    if (auto it = req.find(http::field::content_type); it != req.end()) r.contentType = std::string(it->value());
    if (auto it = req.find(http::field::authorization); it != req.end()) r.authorization = std::string(it->value());
    r.remoteAddress = remoteAddress;
    r.body = std::move(req.body());

    auto match = api::matchRoute(api::routes(), head ? "GET" : r.method, path);
    if (match.route) {
        // Every address gets its share of the handlers; a flood from one is refused here, cheaply.
        if (addressBuckets_.size() > kMaxTrackedAddresses) addressBuckets_.clear();
        auto bucket = addressBuckets_.try_emplace(remoteAddress,
                                                  static_cast<double>(services_.config.restPerAddressPerSecond),
                                                  static_cast<double>(services_.config.restPerAddressBurst));
        if (!bucket.first->second.take(nowMillis())) {
            if (metrics_) metrics_->limitRefusals++;
            HttpResponse res = toResponse(Reply::error(Fault::RateLimited), req.version());
            res.set(http::field::retry_after, "1");
            co_return withCors(std::move(res));
        }
        // Separate statements: g++ 12 mis-destroys temporaries of a co_await inside ?:.
        Reply reply;
        if (handlers_) {
            auto onStorageThread = asio::co_spawn(*handlers_, api::dispatch(services_, r, match), asio::use_awaitable);
            reply = co_await std::move(onStorageThread);
        } else {
            reply = co_await api::dispatch(services_, r, match);
        }
        HttpResponse res = toResponse(reply, req.version());
        if (reply.status == 429) res.set(http::field::retry_after, "1");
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
    if (get && path.starts_with("/updates/") && !services_.config.updatesDir.empty()) {
        // The update channel: whatever a publisher dropped in the folder
        // (latest.json, packages and their signatures), nothing else.
        auto file = loadStatic(services_.config.updatesDir, path.substr(9), false);
        if (file && path.size() > 9) {
            HttpResponse res = toResponse(Reply{200, file->contentType, std::move(file->body),
                                                {{"Cache-Control", "no-cache"}}},
                                          req.version());
            if (head) {
                res.content_length(res.body().size());
                res.body().clear();
            }
            co_return withCors(std::move(res));
        }
        co_return withCors(toResponse(Reply::error(Fault::RouteNotFound), req.version()));
    }
    if (get && !api::isApiPath(path)) {
        // Real files are served to anyone; the page itself only to navigations asking for HTML.
        if (auto file = loadStatic(services_.config.webRoot, path, wantsHtml(req))) {
            Reply reply{200, file->contentType, std::move(file->body), {{"Cache-Control", file->cacheControl}}};
            HttpResponse res = toResponse(reply, req.version());
            if (file->contentType.rfind("text/html", 0) == 0) {
                res.set("Content-Security-Policy", contentSecurityPolicy());
                res.set("X-Frame-Options", "DENY");
                res.set("Referrer-Policy", "no-referrer");
            }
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
