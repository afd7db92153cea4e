#pragma once
// What a handler sees of a request and what it answers; no sockets involved, so
// tests build these by hand and call handlers directly.
#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/result.h"
#include "domain/types.h"

namespace velicor {

struct Request {
    std::string method;  // "GET", "POST", ...
    std::string path;    // decoded path without query
    std::map<std::string, std::string> query;
    std::vector<std::string> params;  // values of the {placeholders}, in order
    std::string contentType;
    std::string authorization;  // raw header
    std::string remoteAddress;
    std::string body;

    // Filled by the router before an authenticated handler runs.
    std::optional<UserRow> user;
    std::string tokenHash;

    const std::string& param(std::size_t i) const { return params.at(i); }
    const UserRow& me() const { return *user; }
};

struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply json(const boost::json::value& value, int status = 200);
    static Reply error(const ApiError& e);
    static Reply error(Fault f) { return error(apiError(f)); }
    static Reply noContent() { return Reply{204, "", "", {}}; }
    boost::json::value parsed() const;  // for tests
};

}  // namespace velicor
