#pragma once
// The route table: {method, path pattern, handler}. 404 and 405 come from it, the
// bearer check happens here once, and this is the one place where an unexpected
// exception becomes a generic 500.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/exchange.h"
#include "api/services.h"

namespace velicor::api {

using SyncHandler = Reply (*)(Services&, Request&);
using AsyncHandler = boost::asio::awaitable<Reply> (*)(Services&, Request&);

enum class BodyKind { Json, Image };

struct Route {
    const char* method;
    const char* pattern;  // "/servers/{id}/roles": a {name} segment matches one non-empty segment
    std::variant<SyncHandler, AsyncHandler> handler;
    bool needsAuth = true;
    BodyKind body = BodyKind::Json;
};

const std::vector<Route>& routes();

struct RouteMatch {
    const Route* route = nullptr;       // set when method and path matched
    std::vector<std::string> params;
    std::vector<std::string> allowed;   // methods of routes whose path matched (for 405)
};

RouteMatch matchRoute(const std::vector<Route>& table, std::string_view method, std::string_view path);

// True for paths the page app never owns, so unknown ones answer JSON 404 rather than index.html.
bool isApiPath(std::string_view path);

// Runs the matched route: bearer check, body size rule, handler, catch site.
boost::asio::awaitable<Reply> dispatch(Services& s, Request& req, const RouteMatch& match);

}  // namespace velicor::api
