#include "api/exchange.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "domain/records.h"

namespace velicor {

Reply Reply::json(const boost::json::value& value, int status) {
    return Reply{status, "application/json", boost::json::serialize(value), {}};
}

Reply Reply::error(const ApiError& e) { return json(records::error(e.code, e.message), e.status); }

boost::json::value Reply::parsed() const {
    if (body.empty()) return nullptr;
    return boost::json::parse(body);
}

}  // namespace velicor
