#pragma once
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <functional>

namespace velicor::host {

// The server the pages talk to is the user's choice ("vorna.server" in the
// preference store). Pages reach that server's origin and nothing else on
// the network: a page that someone managed to make misbehave cannot send
// what it holds anywhere else. Two exceptions keep the product working:
//  - a server on this machine's loopback (the development set-up) lets the
//    pages reach every loopback port, where its media server runs too;
//  - before a new address is taken, the sign-in screen asks it for its public
//    info: a GET of exactly /api/info, with no query, on any https origin
//    (or loopback), carrying nothing of the page.
// Remote media servers are reached through the same origin (the reverse
// proxy serves LiveKit's signalling under /livekit).

// The build's server when the user chose none; the page's own default.
inline constexpr const char* kDefaultServer = "http://127.0.0.1:8080";
inline constexpr const char* kServerPref = "vorna.server";

// Whether the pages may send `method` to `url` while `server` is chosen.
// URLs that are not http(s) or ws(s) (the program's own scheme, data:,
// blob:) are not network requests and are left to the page policy.
bool mayReach(const QUrl& url, const QByteArray& method, const QUrl& server);

// The server origin for a stored preference value; the default for a
// missing or malformed one (the page ignores those the same way).
QUrl serverFromPreference(const QString& stored);

class OriginGuard final : public QWebEngineUrlRequestInterceptor {
public:
    // `server` is asked on every request, so a new choice counts at once.
    OriginGuard(std::function<QUrl()> server, QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    std::function<QUrl()> server_;
};

}  // namespace velicor::host
