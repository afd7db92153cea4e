#include <gtest/gtest.h>

#include "host/origin_guard.h"

using velicor::host::kDefaultServer;
using velicor::host::mayReach;
using velicor::host::serverFromPreference;

namespace {

struct Reach {
    const char* name;
    const char* server;
    const char* url;
    const char* method;
    bool allowed;
};

class OriginGuardReach : public ::testing::TestWithParam<Reach> {};

TEST_P(OriginGuardReach, PagesReachTheChosenServerOnly) {
    const Reach& c = GetParam();
    EXPECT_EQ(mayReach(QUrl(QString::fromLatin1(c.url)), QByteArray(c.method), QUrl(QString::fromLatin1(c.server))),
              c.allowed)
        << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OriginGuardReach,
    ::testing::Values(
        Reach{"RestOnTheChosenServer", "https://voz.example.com", "https://voz.example.com/bootstrap", "GET", true},
        Reach{"PostOnTheChosenServer", "https://voz.example.com", "https://voz.example.com/servers", "POST", true},
        Reach{"GatewayOnTheChosenServer", "https://voz.example.com", "wss://voz.example.com/gateway", "GET", true},
        Reach{"MediaUnderTheSameOrigin", "https://voz.example.com", "wss://voz.example.com/livekit/rtc?x=1", "GET",
              true},
        Reach{"ExplicitDefaultPort", "https://voz.example.com", "https://voz.example.com:443/bootstrap", "GET", true},
        Reach{"HostCase", "https://voz.example.com", "https://VOZ.example.com/bootstrap", "GET", true},
        Reach{"OtherHost", "https://voz.example.com", "https://evil.example.com/x", "GET", false},
        Reach{"OtherPort", "https://voz.example.com", "https://voz.example.com:8443/bootstrap", "GET", false},
        Reach{"PlainHttpTwin", "https://voz.example.com", "http://voz.example.com/bootstrap", "GET", false},
        Reach{"PlainWsTwin", "https://voz.example.com", "ws://voz.example.com/gateway", "GET", false},
        Reach{"LoopbackWhileRemoteChosen", "https://voz.example.com", "http://127.0.0.1:7880/rtc", "GET", false},
        Reach{"InfoOfACandidate", "https://voz.example.com", "https://outro.example.org/api/info", "GET", true},
        Reach{"InfoWithAQuery", "https://voz.example.com", "https://outro.example.org/api/info?d=segredo", "GET",
              false},
        Reach{"InfoPosted", "https://voz.example.com", "https://outro.example.org/api/info", "POST", false},
        Reach{"InfoInTheClear", "https://voz.example.com", "http://outro.example.org/api/info", "GET", false},
        Reach{"InfoOnLoopback", "https://voz.example.com", "http://127.0.0.1:8080/api/info", "GET", true},
        Reach{"OtherPathOfACandidate", "https://voz.example.com", "https://outro.example.org/api/infox", "GET", false},
        Reach{"Credentials", "https://voz.example.com", "https://a:b@voz.example.com/bootstrap", "GET", false},
        Reach{"DevServerMedia", "http://127.0.0.1:8080", "ws://127.0.0.1:7880/rtc", "GET", true},
        Reach{"DevServerLocalhost", "http://127.0.0.1:8080", "http://localhost:9000/x", "GET", true},
        Reach{"DevServerRemote", "http://127.0.0.1:8080", "https://evil.example.com/x", "GET", false},
        Reach{"OwnPages", "https://voz.example.com", "app://localhost/index.html", "GET", true},
        Reach{"DataUrl", "https://voz.example.com", "data:image/png;base64,AA==", "GET", true}),
    [](const auto& p) { return std::string(p.param.name); });

struct Stored {
    const char* name;
    const char* stored;
    const char* server;
};

class OriginGuardPreference : public ::testing::TestWithParam<Stored> {};

TEST_P(OriginGuardPreference, StoredChoiceOrTheDefault) {
    EXPECT_EQ(serverFromPreference(QString::fromLatin1(GetParam().stored)), QUrl(QString::fromLatin1(GetParam().server)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OriginGuardPreference,
    ::testing::Values(Stored{"Https", "https://voz.example.com", "https://voz.example.com"},
                      Stored{"HttpsWithPort", "https://voz.example.com:8443", "https://voz.example.com:8443"},
                      Stored{"LoopbackHttp", "http://127.0.0.2:9000", "http://127.0.0.2:9000"},
                      Stored{"Missing", "", kDefaultServer},
                      Stored{"RemoteHttp", "http://voz.example.com", kDefaultServer},
                      Stored{"WithPath", "https://voz.example.com/app", kDefaultServer},
                      Stored{"NotAnAddress", "nada", kDefaultServer}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
