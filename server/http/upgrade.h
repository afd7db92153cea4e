#pragma once
// Hand-off of a WebSocket upgrade request on /gateway. The listener has read the
// request (with its own body cap and timeout) and gives up the connection: the hook
// owns the stream from here on and must run on the same io_context.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <memory>

namespace velicor {

// Held for as long as the connection lives, so the listener's connection limits
// count upgraded sockets too.
using ConnectionTicket = std::shared_ptr<void>;

using WebSocketUpgrade = std::function<void(boost::beast::tcp_stream stream,
                                            boost::beast::http::request<boost::beast::http::string_body> req,
                                            ConnectionTicket ticket)>;

}  // namespace velicor
