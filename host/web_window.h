#pragma once
#include <QPointer>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace velicor::host {

class WebPage;

struct WindowConfig {
    QString label;
    QString title;
    QSize size;
    QSize minimumSize;  // empty: none
    bool transparent = false;
    bool alwaysOnTop = false;
    bool inTaskbar = true;
    bool takeFocus = true;
};

WindowConfig mainWindowConfig();
WindowConfig overlayWindowConfig();

// A frameless host window showing one page of the program. Closing the
// "main" window only hides it; any other window is destroyed.
class WebWindow final : public QWidget {
    Q_OBJECT
public:
    WebWindow(const WindowConfig& config, QWebEngineProfile* profile);
    ~WebWindow() override;

    const QString& label() const { return label_; }
    QWebEngineView* view() const { return view_; }
    WebPage* page() const { return page_; }

    // Exposes `bridge` to the page as the channel object "host" and loads
    // the entry page.
    void attachBridgeAndLoad(QObject* bridge, const QUrl& url);

    void toggleMaximized();
    // True once a close was accepted; the window is on its way out.
    bool isClosing() const { return closing_; }

Q_SIGNALS:
    void loadFinished(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& globalPos) const;
    void setEdgeCursor(Qt::Edges edges);

    QString label_;
    QWebEngineView* view_ = nullptr;
    WebPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    bool overrideCursor_ = false;
    bool closing_ = false;
};

}  // namespace velicor::host
