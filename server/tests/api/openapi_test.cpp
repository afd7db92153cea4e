#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <set>

#include "api/openapi.h"
#include "api/router.h"

namespace velicor::testing {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The document and the route table describe the same interface: a route added
// without its description (or a description left behind) fails here.
TEST(OpenApi, DescribesExactlyTheRouteTable) {
    const auto doc = boost::json::parse(api::openApiJson()).as_object();
    EXPECT_EQ(doc.at("openapi"), "3.1.0");
    std::set<std::string> documented;
    for (const auto& [path, item] : doc.at("paths").as_object())
        for (const auto& [method, op] : item.as_object()) {
            documented.insert(lower(std::string(method)) + " " + std::string(path));
            // Whatever else it answers, a refusal is an ErrorBody.
            EXPECT_EQ(op.at("responses").at("default").at("content").at("application/json").at("schema").at("$ref"),
                      "#/components/schemas/ErrorBody")
                << method << " " << path;
        }
    std::set<std::string> routed;
    for (const auto& r : api::routes()) {
        const std::string key = lower(r.method) + " " + r.pattern;
        routed.insert(key);
        // Open routes say so; the rest inherit the bearer requirement.
        const auto& op = doc.at("paths").at(r.pattern).at(lower(r.method)).as_object();
        EXPECT_EQ(!r.needsAuth, op.contains("security") && op.at("security").as_array().empty()) << key;
    }
    EXPECT_EQ(documented, routed);
}

}  // namespace
}  // namespace velicor::testing
