// Who may create an account (--registration) and what GET /api/info tells clients.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "api/router.h"
#include "api/world.h"

namespace velicor::testing {
namespace {

Reply send(World& w, const char* method, const std::string& path, std::string body = "{}") {
    Request req;
    req.method = method;
    req.path = path;
    req.body = std::move(body);
    req.remoteAddress = "198.51.100.1";
    auto match = api::matchRoute(api::routes(), method, path);
    EXPECT_TRUE(match.route) << path;
    boost::asio::io_context io;
    auto fut = boost::asio::co_spawn(io, api::dispatch(w.services, req, match), boost::asio::use_future);
    io.run();
    return fut.get();
}

std::string signUpBody(const std::string& email, const std::string& inviteField = "") {
    return R"({"name":"Nova","email":")" + email + R"(","password":"senha-forte-123")" + inviteField + "}";
}

struct PolicyCase {
    const char* name;
    Registration policy;
    const char* inviteField;  // appended to the body
    int status;
    const char* code;     // error code, empty on success
    bool joinsTheServer;  // the new account is a member of the invite's server
};

class SignUpPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(SignUpPolicy, AdmitsOrRefusesWithAClearError) {
    const auto& c = GetParam();
    World w;
    w.config.registration = c.policy;
    const Reply r = send(w, "POST", "/api/auth/sign-up/email", signUpBody("nova@exemplo.com", c.inviteField));
    EXPECT_EQ(r.status, c.status) << r.body;
    auto created = w.store.userByEmail("nova@exemplo.com");
    if (std::string(c.code).empty()) {
        ASSERT_TRUE(created);
        EXPECT_EQ(w.store.isMember(w.serverId, created->id), c.joinsTheServer);
        if (c.joinsTheServer) {
            EXPECT_EQ(w.events.log.back(), "memberJoined " + w.serverId + " " + created->id);
        }
    } else {
        EXPECT_EQ(code(r), c.code);
        EXPECT_FALSE(str(json(r).at("error").at("message")).empty());
        EXPECT_FALSE(created) << "a refused sign-up creates nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignUpPolicy,
    ::testing::Values(
        PolicyCase{"OpenNeedsNoCode", Registration::Open, "", 200, "", false},
        PolicyCase{"OpenIgnoresACode", Registration::Open, R"(,"invite":"abcdefghij")", 200, "", false},
        PolicyCase{"InviteWithoutCode", Registration::Invite, "", 403, "invite_required", false},
        PolicyCase{"InviteWithEmptyCode", Registration::Invite, R"(,"invite":"  ")", 403, "invite_required", false},
        PolicyCase{"InviteWithWrongCode", Registration::Invite, R"(,"invite":"zzzzzzzzzz")", 404, "invalid_invite",
                   false},
        PolicyCase{"InviteWithCodeJoins", Registration::Invite, R"(,"invite":"ABCDEFGHIJ")", 200, "", true},
        PolicyCase{"ClosedEvenWithCode", Registration::Closed, R"(,"invite":"abcdefghij")", 403,
                   "registration_closed", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ServerInfo, TellsWhoTheServerIsAndItsPolicyWithoutSignIn) {
    World w;
    w.config.serverName = "Turma da Ana";
    w.config.registration = Registration::Invite;
    const Reply r = send(w, "GET", "/api/info");
    ASSERT_EQ(r.status, 200);
    const auto v = json(r).as_object();
    EXPECT_EQ(str(v.at("service")), "velicor");
    EXPECT_EQ(str(v.at("name")), "Turma da Ana");
    EXPECT_EQ(str(v.at("registration")), "invite");
    EXPECT_FALSE(str(v.at("version")).empty());
    EXPECT_EQ(v.size(), 4u) << "nothing else about the server leaves";
}

}  // namespace
}  // namespace velicor::testing
