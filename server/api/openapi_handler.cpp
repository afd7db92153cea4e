#include "api/openapi.h"

namespace velicor::api {

Reply openApiDocument(Services&, Request&) {
    Reply r{200, "application/json", std::string(openApiJson()), {}};
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

}  // namespace velicor::api
