#pragma once
// HTTPS and WSS served by the backend itself (--tls-cert/--tls-key), for a
// machine without a reverse proxy. The TLS front accepts on the public
// address, completes the handshake and relays the clear bytes to the plain
// listener, which then listens on an internal loopback port only; the plain
// side learns the real client of each relayed connection from the front.
// Only TLS 1.2 with forward-secret AEAD suites and TLS 1.3 are offered.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <map>
#include <memory>
#include <string>

namespace velicor {

// A server context for the PEM certificate chain and private key; an error
// text (naming the file) when either cannot be used.
struct TlsContextResult {
    std::shared_ptr<boost::asio::ssl::context> context;
    std::string error;
};
TlsContextResult makeTlsContext(const std::string& certChainFile, const std::string& keyFile);

class TlsFront {
public:
    TlsFront(boost::asio::io_context& io, std::string certChainFile, std::string keyFile);
    ~TlsFront();

    // Reads the certificate and key (again). On failure the context in use
    // stays, so a half-written renewal never takes the server down.
    std::string reload();

    boost::asio::ip::tcp::endpoint listen(const std::string& host, std::uint16_t port);
    // Relays every accepted connection to `plain` (the internal listener).
    void start(boost::asio::ip::tcp::endpoint plain);
    void stop();

    // The real client of a relayed connection, by the relay's local endpoint
    // as the plain listener sees it; empty for any other connection.
    std::string clientOf(const boost::asio::ip::tcp::endpoint& relayEndpoint) const;

private:
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> relay(boost::asio::ip::tcp::socket client, std::string clientAddress);

    boost::asio::io_context& io_;
    std::string certFile_;
    std::string keyFile_;
    std::shared_ptr<boost::asio::ssl::context> context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::endpoint plain_;
    std::map<unsigned short, std::string> relayed_;  // relay's local port -> client address
    bool stopping_ = false;
};

}  // namespace velicor
