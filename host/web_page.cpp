#include "host/web_page.h"

#include <QDesktopServices>
#include <QWebEngineProfile>

#include "host/identity.h"

namespace velicor::host {

bool isOwnOrigin(const QUrl& url) {
    return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kSchemeHost) && url.port() == -1;
}

NavigationDecision decideNavigation(const QUrl& url) {
    if (isOwnOrigin(url)) return NavigationDecision::Load;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return NavigationDecision::OpenExternally;
    // Local files (a drop the page did not take), data:, javascript:, other
    // custom schemes: never inside the window, never handed to the system.
    return NavigationDecision::Refuse;
}

namespace {

// Catches the address of a page-opened window (target=_blank, window.open)
// and sends it to the system browser instead of showing it.
class ExternalOpener final : public QWebEnginePage {
public:
    ExternalOpener(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (decideNavigation(url) == NavigationDecision::OpenExternally) QDesktopServices::openUrl(url);
        deleteLater();
        return false;
    }
};

}  // namespace

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::onPermissionRequested);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    switch (decideNavigation(url)) {
        case NavigationDecision::Load:
            return true;
        case NavigationDecision::OpenExternally:
            if (isMainFrame) QDesktopServices::openUrl(url);
            Q_EMIT navigationRefused(url, isMainFrame);
            return false;
        case NavigationDecision::Refuse:
            Q_EMIT navigationRefused(url, isMainFrame);
            return false;
    }
    return false;
}

QWebEnginePage* WebPage::createWindow(WebWindowType) { return new ExternalOpener(profile(), this); }

void WebPage::onPermissionRequested(const QUrl& origin, Feature feature) {
    bool wanted = false;
    switch (feature) {
        case MediaAudioCapture:
        case MediaVideoCapture:
        case MediaAudioVideoCapture:
        case DesktopVideoCapture:
        case DesktopAudioVideoCapture:
        case Notifications:
            wanted = true;
            break;
        default:
            break;
    }
    const bool grant = wanted && isOwnOrigin(origin);
    setFeaturePermission(origin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace velicor::host
