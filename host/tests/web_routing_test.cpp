#include <gtest/gtest.h>

#include <QUrl>

#include "host/scheme.h"
#include "host/web_page.h"

using velicor::host::decideNavigation;
using velicor::host::isOwnOrigin;
using velicor::host::mimeTypeFor;
using velicor::host::NavigationDecision;
using velicor::host::resourcePathFor;

namespace {

class ResourcePath : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(ResourcePath, StaysInsideThePageFiles) {
    EXPECT_EQ(resourcePathFor(QString::fromUtf8(GetParam().first)).toStdString(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Paths, ResourcePath,
                         ::testing::Values(std::pair{"", ":/web/index.html"}, std::pair{"/", ":/web/index.html"},
                                           std::pair{"/index.html", ":/web/index.html"},
                                           std::pair{"/assets/index-1.js", ":/web/assets/index-1.js"},
                                           std::pair{"/assets/../index.html", ":/web/index.html"},
                                           std::pair{"/../../etc/passwd", ""}, std::pair{"/a/../../x", ""},
                                           std::pair{"assets/a.css", ":/web/assets/a.css"}));

class Mime : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(Mime, ByExtension) { EXPECT_EQ(mimeTypeFor(QString::fromUtf8(GetParam().first)).toStdString(), GetParam().second); }

INSTANTIATE_TEST_SUITE_P(Types, Mime,
                         ::testing::Values(std::pair{":/web/index.html", "text/html"},
                                           std::pair{":/web/a/b.js", "text/javascript"},
                                           std::pair{":/web/w.mjs", "text/javascript"},
                                           std::pair{":/web/a.css", "text/css"},
                                           std::pair{":/web/rnnoise.wasm", "application/wasm"},
                                           std::pair{":/web/f.woff2", "font/woff2"},
                                           std::pair{":/web/i.svg", "image/svg+xml"}));

class Navigation : public ::testing::TestWithParam<std::pair<const char*, NavigationDecision>> {};

TEST_P(Navigation, OwnPagesLoadWebLinksGoToTheSystemBrowser) {
    EXPECT_EQ(decideNavigation(QUrl(QString::fromUtf8(GetParam().first))), GetParam().second) << GetParam().first;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Navigation,
    ::testing::Values(std::pair{"app://localhost/index.html", NavigationDecision::Load},
                      std::pair{"app://localhost/index.html?overlay=1", NavigationDecision::Load},
                      std::pair{"app://evil/index.html", NavigationDecision::Refuse},
                      std::pair{"app://localhost:8080/index.html", NavigationDecision::Refuse},
                      std::pair{"https://example.org/x", NavigationDecision::OpenExternally},
                      std::pair{"http://127.0.0.1:8080/", NavigationDecision::OpenExternally},
                      std::pair{"mailto:a@b.c", NavigationDecision::OpenExternally},
                      std::pair{"file:///etc/passwd", NavigationDecision::Refuse},
                      std::pair{"javascript:alert(1)", NavigationDecision::Refuse},
                      std::pair{"data:text/html,hi", NavigationDecision::Refuse}));

TEST(OwnOrigin, OnlyTheAppSchemeOnLocalhost) {
    EXPECT_TRUE(isOwnOrigin(QUrl(QStringLiteral("app://localhost"))));
    EXPECT_FALSE(isOwnOrigin(QUrl(QStringLiteral("https://localhost"))));
    EXPECT_FALSE(isOwnOrigin(QUrl(QStringLiteral("app://localhost.example.org"))));
}

}  // namespace
