#pragma once
#include <QWebEnginePage>

namespace velicor::host {

// True for URLs of the pages compiled into the program (app://localhost).
bool isOwnOrigin(const QUrl& url);

// What happens to a navigation the page starts.
enum class NavigationDecision { Load, OpenExternally, Refuse };
NavigationDecision decideNavigation(const QUrl& url);

// Page of a host window: stays on our origin, hands web links to the
// system browser and grants media and notification rights to our origin only.
class WebPage final : public QWebEnginePage {
    Q_OBJECT
public:
    WebPage(QWebEngineProfile* profile, QObject* parent);

Q_SIGNALS:
    // A navigation away from our pages was stopped (and, for a web link in
    // the top frame, handed to the system browser).
    void navigationRefused(const QUrl& url, bool isMainFrame);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void onPermissionRequested(const QUrl& origin, Feature feature);
};

}  // namespace velicor::host
