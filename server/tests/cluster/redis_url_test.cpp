#include "cluster/redis_url.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/config.h"

namespace velicor::cluster {
namespace {

struct UrlCase {
    const char* url;
    std::optional<RedisTarget> want;
};

TEST(RedisUrl, ReadsHostPortPasswordAndDatabase) {
    const std::vector<UrlCase> cases = {
        {"redis://127.0.0.1:6390", RedisTarget{"127.0.0.1", 6390, "", 0}},
        {"redis://cache", RedisTarget{"cache", 6379, "", 0}},
        {"redis://:s3gr3d0@10.0.0.2:7000/3", RedisTarget{"10.0.0.2", 7000, "s3gr3d0", 3}},
        {"redis://default:a@b@cache:6379/", RedisTarget{"cache", 6379, "a@b", 0}},
        {"redis://[::1]:6380/1", RedisTarget{"::1", 6380, "", 1}},
        {"rediss://cache:6379", std::nullopt},
        {"http://cache:6379", std::nullopt},
        {"redis://", std::nullopt},
        {"redis://cache:0", std::nullopt},
        {"redis://cache:70000", std::nullopt},
        {"redis://cache:", std::nullopt},
        {"redis://cache:63x9", std::nullopt},
        {"redis://cache/x", std::nullopt},
        {"redis://someone:pw@cache", std::nullopt},  // ACL users other than the default one are not supported
        {"redis://[::1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = parseRedisUrl(c.url);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->host, c.want->host);
        EXPECT_EQ(got->port, c.want->port);
        EXPECT_EQ(got->password, c.want->password);
        EXPECT_EQ(got->db, c.want->db);
    }
}

TEST(RedisUrl, NeverShowsThePassword) {
    auto t = parseRedisUrl("redis://:s3gr3d0@10.0.0.2:7000/3");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->describe(), "redis://10.0.0.2:7000/3");

    // A refused --redis value is not repeated either: it may hold the password.
    std::ostringstream out, err;
    const char* argv[] = {"velicor-server", "--redis", "rediss://:s3gr3d0@cache"};
    auto outcome = parseConfig(3, argv, out, err, std::vector<const char*>{nullptr}.data());
    EXPECT_FALSE(outcome.config);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(err.str().find("--redis"), std::string::npos);
    EXPECT_EQ(err.str().find("s3gr3d0"), std::string::npos);
}

TEST(RedisUrl, SettingsComeFromFlagsOrTheEnvironmentAndAreListed) {
    std::ostringstream out, err;
    const char* env[] = {"VELICOR_REDIS=redis://:pw@cache:6379", "VELICOR_REDIS_EXPIRY_MS=3000", nullptr};
    const char* argv[] = {"velicor-server", "--redis-hold-back-ms", "100"};
    auto outcome = parseConfig(3, argv, out, err, env);
    ASSERT_TRUE(outcome.config) << err.str();
    EXPECT_EQ(outcome.config->redisUrl, "redis://:pw@cache:6379");
    EXPECT_EQ(outcome.config->redisExpiryMs, 3000);
    EXPECT_EQ(outcome.config->redisHoldBackMs, 100);

    const char* none[] = {nullptr};
    auto defaults = parseConfig(1, argv, out, err, none);
    ASSERT_TRUE(defaults.config);
    EXPECT_TRUE(defaults.config->redisUrl.empty());  // a single instance needs no Redis

    const char* help[] = {"velicor-server", "--help"};
    parseConfig(2, help, out, err, none);
    for (const char* flag : {"--redis URL", "[VELICOR_REDIS]", "--redis-expiry-ms", "--redis-hold-back-ms"})
        EXPECT_NE(out.str().find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace velicor::cluster
