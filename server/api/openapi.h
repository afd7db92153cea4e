#pragma once
// The OpenAPI 3.1 description of the REST interface (api/openapi.json), for
// third-party clients and bots; kept true by the Schemathesis run in the tests.
#include <string_view>

#include "api/exchange.h"
#include "api/services.h"

namespace velicor::api {

std::string_view openApiJson();

Reply openApiDocument(Services& s, Request& req);

}  // namespace velicor::api
