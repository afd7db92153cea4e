// Settings of a server on the Internet: TLS files, trusted proxies, the
// registration policy, the `user add` command and refusing development keys.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/config.h"

namespace velicor::testing {
namespace {

ConfigOutcome parse(std::vector<const char*> args) {
    std::ostringstream out, err;
    args.insert(args.begin(), "velicor-server");
    args.push_back(nullptr);
    const char* env[] = {nullptr};
    return parseConfig(static_cast<int>(args.size()) - 1, args.data(), out, err, env);
}

TEST(SelfHostingConfig, ReadsTheNewSettingsAndRefusesMalformedOnes) {
    auto ok = parse({"--registration", "invite", "--trusted-proxy", "127.0.0.1, 10.0.0.0/8", "--tls-cert", "c.pem",
                     "--tls-key", "k.pem", "--server-name", "Turma"});
    ASSERT_TRUE(ok.config);
    EXPECT_EQ(ok.config->registration, Registration::Invite);
    EXPECT_EQ(ok.config->trustedProxies, "127.0.0.1, 10.0.0.0/8");
    EXPECT_EQ(ok.config->tlsCert, "c.pem");
    EXPECT_EQ(ok.config->serverName, "Turma");
    EXPECT_EQ(parse({}).config->registration, Registration::Open);

    for (const auto& bad : std::vector<std::vector<const char*>>{
             {"--registration", "maybe"},
             {"--trusted-proxy", "everyone"},
             {"--trusted-proxy", "10.0.0.0/40"},
             {"--tls-cert", "c.pem"},
             {"--tls-key", "k.pem"},
             {"user"},
             {"user", "add"},
             {"user", "remove", "a@b.com"},
         })
        EXPECT_EQ(parse(bad).exitCode, 2) << bad.front();
}

TEST(SelfHostingConfig, UserAddIsACommandWithItsEmail) {
    auto r = parse({"--db", "/tmp/x.db", "user", "add", "ana@exemplo.com"});
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->addUserEmail, "ana@exemplo.com");
    EXPECT_EQ(r.config->dbPath, "/tmp/x.db");
}

struct Exposure {
    const char* name;
    const char* listen;
    const char* key;
    const char* secret;
    bool refused;
};

class DevelopmentKeys : public ::testing::TestWithParam<Exposure> {};

TEST_P(DevelopmentKeys, AreRefusedOnlyWhereOthersCanReachThem) {
    const auto& c = GetParam();
    Config config;
    config.listenHost = c.listen;
    config.livekitKey = c.key;
    config.livekitSecret = c.secret;
    const std::string why = unsafeSettings(config);
    EXPECT_EQ(!why.empty(), c.refused) << why;
    if (c.refused) {
        EXPECT_NE(why.find("development LiveKit key"), std::string::npos) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DevelopmentKeys,
                         ::testing::Values(Exposure{"LoopbackDev", "127.0.0.1", "devkey", "secret", false},
                                           Exposure{"SecondLoopbackDev", "127.0.0.2", "devkey", "secret", false},
                                           Exposure{"Ipv6LoopbackDev", "::1", "devkey", "secret", false},
                                           Exposure{"AllInterfacesDev", "0.0.0.0", "devkey", "secret", true},
                                           Exposure{"AllIpv6Dev", "::", "devkey", "secret", true},
                                           Exposure{"LanDevKeyOnly", "192.168.0.5", "devkey", "a-real-secret", true},
                                           Exposure{"LanDevSecretOnly", "192.168.0.5", "velicor", "secret", true},
                                           Exposure{"LanProduction", "192.168.0.5", "velicor", "0123456789abcdef", false},
                                           Exposure{"AllInterfacesNoKeys", "0.0.0.0", "", "", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace velicor::testing
