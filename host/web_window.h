#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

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
    // Moves the window with the pointer while the left button is held: the
    // window manager's move, or `setMoveHandler`'s own for a window the
    // window manager does not handle. False when no move could start.
    bool startMove();
    void setMoveHandler(std::function<bool()> handler) { moveHandler_ = std::move(handler); }
    // What closing the main window does: hide it (a tray can bring it back)
    // or, without a tray, minimise it. Other windows always close.
    void setCloseHides(bool hides) { closeHides_ = hides; }
    bool closeHides() const { return closeHides_; }
    // True once a close was accepted; the window is on its way out.
    bool isClosing() const { return closing_; }

Q_SIGNALS:
    void loadFinished(bool ok);
    // The top frame started loading a new document (first load or reload);
    // everything the previous document set up in the host is stale.
    void documentReplaced();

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
    bool closeHides_ = true;
    std::function<bool()> moveHandler_;
};

}  // namespace velicor::host
