// Settings: flags over environment over defaults, and the usage text.
#include <gtest/gtest.h>

#include <sstream>

#include "core/config.h"

namespace velicor::testing {
namespace {

TEST(Config, FlagsBeatEnvironmentWhichBeatsDefaults) {
    std::ostringstream out, err;
    const char* env[] = {"VELICOR_LISTEN=0.0.0.0:9000", "VELICOR_DB=/env.db", "VELICOR_LIVEKIT_SECRET=s3", nullptr};
    const char* argv[] = {"velicor-server", "--db", "/flag.db", "--cors-origins=http://a.test, http://b.test/", nullptr};
    auto r = parseConfig(4, argv, out, err, env);
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->listenHost, "0.0.0.0");
    EXPECT_EQ(r.config->listenPort, 9000);
    EXPECT_EQ(r.config->dbPath, "/flag.db");
    EXPECT_EQ(r.config->livekitSecret, "s3");
    EXPECT_TRUE(r.config->livekitKey.empty());
    EXPECT_EQ(r.config->corsOrigins, (std::vector<std::string>{"app://localhost", "http://a.test", "http://b.test"}));

    const char* bad[] = {"velicor-server", "--listen", "nonsense", nullptr};
    EXPECT_EQ(parseConfig(3, bad, out, err, env).exitCode, 2);
    const char* unknown[] = {"velicor-server", "--frobnicate", nullptr};
    EXPECT_EQ(parseConfig(2, unknown, out, err, env).exitCode, 2);
    const char* help[] = {"velicor-server", "--help", nullptr};
    auto h = parseConfig(2, help, out, err, env);
    EXPECT_FALSE(h.config);
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_NE(out.str().find("--livekit-url"), std::string::npos);
}

TEST(Config, GatewayTimingsAreSettingsListedByHelp) {
    std::ostringstream out, err;
    const char* env[] = {"VELICOR_GATEWAY_HELLO_TIMEOUT_MS=1000", "VELICOR_GATEWAY_IDLE_TIMEOUT_MS=2000", nullptr};
    const char* argv[] = {"velicor-server", "--gateway-voice-grace-ms", "300", nullptr};
    auto r = parseConfig(3, argv, out, err, env);
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->gatewayHelloTimeoutMs, 1000);
    EXPECT_EQ(r.config->gatewayIdleTimeoutMs, 2000);
    EXPECT_EQ(r.config->gatewayVoiceGraceMs, 300);
    EXPECT_EQ(r.config->gatewayHeartbeatMs, 30000);

    for (const char* bad : {"0", "-5", "12x", ""}) {
        const char* badArgv[] = {"velicor-server", "--gateway-heartbeat-ms", bad, nullptr};
        EXPECT_EQ(parseConfig(3, badArgv, out, err, env).exitCode, 2) << bad;
    }
    const char* help[] = {"velicor-server", "--help", nullptr};
    parseConfig(2, help, out, err, env);
    for (const char* flag : {"--gateway-heartbeat-ms", "--gateway-hello-timeout-ms", "--gateway-idle-timeout-ms",
                             "--gateway-voice-grace-ms"})
        EXPECT_NE(out.str().find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace velicor::testing
