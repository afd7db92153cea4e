#include "host/origin_guard.h"

#include <QHostAddress>
#include <QWebEngineUrlRequestInfo>

namespace velicor::host {
namespace {

// ws/wss reach the same server as http/https.
QString webScheme(const QString& scheme) {
    if (scheme == QLatin1String("ws")) return QStringLiteral("http");
    if (scheme == QLatin1String("wss")) return QStringLiteral("https");
    return scheme;
}

bool isNetworkScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ws") ||
           scheme == QLatin1String("wss");
}

bool isLoopback(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

int effectivePort(const QUrl& url) { return url.port(webScheme(url.scheme()) == QLatin1String("https") ? 443 : 80); }

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return webScheme(a.scheme()) == webScheme(b.scheme()) && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b);
}

}  // namespace

bool mayReach(const QUrl& url, const QByteArray& method, const QUrl& server) {
    if (!isNetworkScheme(url.scheme())) return true;
    if (!url.userInfo().isEmpty()) return false;
    if (sameOrigin(url, server)) return true;
    if (isLoopback(server) && isLoopback(url)) return true;
    const bool secure = webScheme(url.scheme()) == QLatin1String("https") || isLoopback(url);
    return secure && url.scheme().startsWith(QLatin1String("http")) && method == "GET" &&
           url.path() == QLatin1String("/api/info") && !url.hasQuery() && !url.hasFragment();
}

QUrl serverFromPreference(const QString& stored) {
    const QUrl url(stored, QUrl::StrictMode);
    const bool plainOk = url.scheme() == QLatin1String("http") && isLoopback(url);
    if (url.isValid() && !url.host().isEmpty() && (url.scheme() == QLatin1String("https") || plainOk) &&
        url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery())
        return url;
    return QUrl(QString::fromLatin1(kDefaultServer));
}

OriginGuard::OriginGuard(std::function<QUrl()> server, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), server_(std::move(server)) {}

void OriginGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!mayReach(info.requestUrl(), info.requestMethod(), server_())) info.block(true);
}

}  // namespace velicor::host
