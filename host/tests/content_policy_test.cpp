#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <map>

#include "host/content_policy.h"

using velicor::host::contentSecurityPolicy;
using velicor::host::withContentSecurityPolicy;

namespace {

std::map<std::string, std::string> directives() {
    std::map<std::string, std::string> out;
    for (const QString& d : contentSecurityPolicy().split(QStringLiteral("; "))) {
        const QString name = d.section(QLatin1Char(' '), 0, 0);
        out[name.toStdString()] = d.section(QLatin1Char(' '), 1).toStdString();
    }
    return out;
}

TEST(ContentPolicy, ScriptsOnlyFromOurOwnFilesAndNothingFramedOrPosted) {
    auto d = directives();
    EXPECT_EQ(d["script-src"], "'self' 'wasm-unsafe-eval'") << "no inline script, no eval, no remote script";
    EXPECT_EQ(d["default-src"], "'self'");
    EXPECT_EQ(d["frame-src"], "'none'");
    EXPECT_EQ(d["object-src"], "'none'");
    EXPECT_EQ(d["base-uri"], "'none'");
    EXPECT_EQ(d["form-action"], "'none'");
    EXPECT_FALSE(contentSecurityPolicy().contains(QStringLiteral("'unsafe-eval'")));
}

TEST(ContentPolicy, ConnectsToTheBackendAndMediaServerOverTlsOrOnLoopbackOnly) {
    const QStringList sources = QString::fromStdString(directives()["connect-src"]).split(QLatin1Char(' '));
    for (const char* needed : {"'self'", "https:", "wss:", "http://127.0.0.1:*", "ws://127.0.0.1:*", "http://localhost:*",
                               "ws://localhost:*"})
        EXPECT_TRUE(sources.contains(QString::fromLatin1(needed))) << needed;
    for (const char* refused : {"http:", "ws:", "*", "http://*", "ws://*"})
        EXPECT_FALSE(sources.contains(QString::fromLatin1(refused))) << refused;
}

struct Doc {
    const char* name;
    const char* html;
    const char* expectedPrefix;  // what stands before the policy
};

class Injection : public ::testing::TestWithParam<Doc> {};

TEST_P(Injection, PolicyIsTheFirstThingInTheHeadAndTheRestIsUnchanged) {
    const QByteArray html(GetParam().html);
    const QByteArray out = withContentSecurityPolicy(html);
    const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    const qsizetype at = out.indexOf(meta);
    ASSERT_GE(at, 0);
    EXPECT_EQ(out.left(at), QByteArray(GetParam().expectedPrefix));
    const qsizetype end = out.indexOf('>', at) + 1;
    EXPECT_EQ(out.left(at) + out.mid(end), html) << "nothing else changes";
    EXPECT_EQ(out.count("Content-Security-Policy"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Injection,
    ::testing::Values(Doc{"Plain", "<!doctype html><html><head><meta charset=\"UTF-8\"><script src=\"a.js\"></script></head></html>",
                          "<!doctype html><html><head>"},
                      Doc{"HeadWithAttributes", "<html><HEAD lang=\"pt\">\n<title>é</title></HEAD>", "<html><HEAD lang=\"pt\">"},
                      Doc{"AccentsBeforeTheHead", "<!-- Velicor — missões --><head><script></script>",
                          "<!-- Velicor — missões --><head>"},
                      Doc{"NoHead", "<p>olá</p>", ""}, Doc{"HeaderIsNotHead", "<header></header><head></head>",
                                                           "<header></header><head>"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
