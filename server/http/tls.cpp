#include "http/tls.h"

#include <openssl/ssl.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <iostream>

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace velicor {
namespace {

// TLS 1.2 suites with forward secrecy and authenticated encryption only; TLS
// 1.3 suites are all of that kind and keep OpenSSL's defaults.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

using Stream = ssl::stream<tcp::socket>;

}  // namespace

TlsContextResult makeTlsContext(const std::string& certChainFile, const std::string& keyFile) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use |
                     ssl::context::no_compression);
    SSL_CTX* native = ctx->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(native, kTls12Ciphers);
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    boost::system::error_code ec;
    ctx->use_certificate_chain_file(certChainFile, ec);
    if (ec) return {nullptr, "cannot use the certificate " + certChainFile + ": " + ec.message()};
    ctx->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) return {nullptr, "cannot use the private key " + keyFile + ": " + ec.message()};
    if (SSL_CTX_check_private_key(native) != 1)
        return {nullptr, "the private key " + keyFile + " does not belong to the certificate " + certChainFile};
    return {ctx, {}};
}

TlsFront::TlsFront(asio::io_context& io, std::string certChainFile, std::string keyFile)
    : io_(io), certFile_(std::move(certChainFile)), keyFile_(std::move(keyFile)), acceptor_(io) {}

TlsFront::~TlsFront() = default;

std::string TlsFront::reload() {
    auto made = makeTlsContext(certFile_, keyFile_);
    if (!made.context) return made.error;
    context_ = std::move(made.context);  // connections already open keep the context they started with
    return {};
}

tcp::endpoint TlsFront::listen(const std::string& host, std::uint16_t port) {
    tcp::endpoint ep{asio::ip::make_address(host), port};
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    return acceptor_.local_endpoint();
}

void TlsFront::start(tcp::endpoint plain) {
    plain_ = plain;
    asio::co_spawn(io_, acceptLoop(), asio::detached);
}

void TlsFront::stop() {
    stopping_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

std::string TlsFront::clientOf(const tcp::endpoint& relayEndpoint) const {
    if (!relayEndpoint.address().is_loopback()) return {};
    auto it = relayed_.find(relayEndpoint.port());
    return it == relayed_.end() ? std::string() : it->second;
}

asio::awaitable<void> TlsFront::acceptLoop() {
    asio::steady_timer pause(io_);
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted || stopping_) co_return;
        if (ec) {
            // Out of descriptors and the like: wait a moment rather than spin.
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        std::string address;
        if (auto ep = socket.remote_endpoint(ec); !ec) address = ep.address().to_string();
        asio::co_spawn(io_, relay(std::move(socket), std::move(address)), asio::detached);
    }
}

namespace {

// Copies one direction until it ends, then ends the other side's writing.
template <class From, class To>
asio::awaitable<void> pump(From& from, To& to, bool& done) {
    std::array<char, 16 * 1024> buf{};
    boost::system::error_code ec;
    while (!done) {
        const std::size_t n = co_await from.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || n == 0) break;
        co_await asio::async_write(to, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
    }
    done = true;
}

}  // namespace

asio::awaitable<void> TlsFront::relay(tcp::socket client, std::string clientAddress) {
    if (!context_) co_return;
    auto context = context_;  // a reload while this connection lives leaves it alone
    auto tls = std::make_shared<Stream>(std::move(client), *context);
    boost::system::error_code ec;

    // A client that opens a connection and never finishes the handshake is dropped.
    asio::steady_timer deadline(io_);
    deadline.expires_after(kHandshakeTimeout);
    deadline.async_wait([tls](boost::system::error_code e) {
        if (!e) {
            boost::system::error_code ignored;
            tls->lowest_layer().close(ignored);
        }
    });
    co_await tls->async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    deadline.cancel();
    if (ec) co_return;

    // The inner connection gets its local port before it connects, so the
    // plain listener can never accept it before its client is on record.
    auto inner = std::make_shared<tcp::socket>(io_);
    inner->open(plain_.protocol(), ec);
    if (!ec) inner->bind(tcp::endpoint(plain_.address(), 0), ec);
    if (ec) co_return;
    const unsigned short port = inner->local_endpoint(ec).port();
    if (ec) co_return;
    relayed_[port] = clientAddress;
    co_await inner->async_connect(plain_, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) {
        auto done = std::make_shared<bool>(false);
        auto closeBoth = [tls, inner, done] {
            boost::system::error_code ignored;
            *done = true;
            inner->close(ignored);
            tls->lowest_layer().close(ignored);
        };
        asio::co_spawn(io_, pump(*inner, *tls, *done), [closeBoth, tls, inner, done](std::exception_ptr) { closeBoth(); });
        co_await pump(*tls, *inner, *done);
        closeBoth();
    }
    relayed_.erase(port);
}

}  // namespace velicor
