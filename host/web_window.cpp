#include "host/web_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include "host/context_menu.h"
#include "host/identity.h"
#include "host/web_page.h"

namespace velicor::host {

namespace {
constexpr int kResizeBorder = 6;
const QColor kBackground(0x05, 0x05, 0x06);

QString channelBootstrap(const QString& label) {
    // Built fresh for every window: copies of one QWebEngineScript share an
    // id and would replace each other.
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (f.open(QIODevice::ReadOnly)) source = QString::fromUtf8(f.readAll());
    const QString quotedLabel = label == QLatin1String(kOverlayLabel) ? QStringLiteral("\"overlay\"") : QStringLiteral("\"main\"");
    source += QStringLiteral(
                  "\n;(function(){try{Object.defineProperty(window,'__velicorHost',{value:Object.freeze({label:%1}),"
                  "configurable:false,writable:false});}catch(e){}})();\n")
                  .arg(quotedLabel);
    return source;
}

// For a see-through window: the document's canvas never paints a colour of
// its own, from the very first frame on. Once a document has painted an
// opaque background, the webview no longer clears its frames (whichever
// scene graph backend draws them), so every pixel the page later leaves
// transparent keeps what was drawn there before: the entry page's dark
// background, text that has since changed. The page can only make itself
// transparent once its code runs, after that first frame; an adopted sheet
// is in place before the page's own styles and outranks them.
QWebEngineScript seeThroughScript(const QString& label) {
    QWebEngineScript script;
    script.setName(QStringLiteral("velicor-see-through-") + label);
    script.setSourceCode(QStringLiteral(
        "(function(){try{const s=new CSSStyleSheet();"
        "s.replaceSync('html,body{background:transparent !important}');"
        "document.adoptedStyleSheets=[...document.adoptedStyleSheets,s];}catch(e){}})();"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}
}  // namespace

WindowConfig mainWindowConfig() {
    return WindowConfig{QString::fromUtf8(kMainLabel), QString::fromUtf8(kMainTitle), QSize(kMainWidth, kMainHeight),
                        QSize(kMainMinWidth, kMainMinHeight), false, false, true, true};
}

WindowConfig overlayWindowConfig() {
    return WindowConfig{QString::fromUtf8(kOverlayLabel), QString::fromUtf8(kOverlayTitle),
                        QSize(kOverlayWidth, kOverlayHeight), QSize(), true, true, false, false};
}

WebWindow::WebWindow(const WindowConfig& config, QWebEngineProfile* profile) : label_(config.label) {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (config.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (!config.inTaskbar) flags |= Qt::Tool;
    // A window that must never take the focus from the game under it: not on
    // show, and not when clicked either.
    if (!config.takeFocus) flags |= Qt::WindowDoesNotAcceptFocus;
    setWindowFlags(flags);
    setWindowTitle(config.title);
    if (!config.takeFocus) setAttribute(Qt::WA_ShowWithoutActivating);
    if (config.transparent) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kBackground);
        setPalette(pal);
        setAutoFillBackground(true);
    }
    resize(config.size);
    if (!config.minimumSize.isEmpty()) setMinimumSize(config.minimumSize);

    view_ = new QWebEngineView(this);
    page_ = new WebPage(profile, view_);
    page_->setBackgroundColor(config.transparent ? QColor(Qt::transparent) : kBackground);
    view_->setPage(page_);
    QWebEngineSettings* s = page_->settings();
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, config.takeFocus);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(page_, &QWebEnginePage::loadFinished, this, &WebWindow::loadFinished);
    connect(page_, &QWebEnginePage::loadStarted, this, &WebWindow::documentReplaced);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { showContextMenu(view_, pos); });

    qApp->installEventFilter(this);
}

WebWindow::~WebWindow() {
    qApp->removeEventFilter(this);
    if (overrideCursor_) QApplication::restoreOverrideCursor();
}

void WebWindow::attachBridgeAndLoad(QObject* bridge, const QUrl& url) {
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("host"), bridge);
    page_->setWebChannel(channel_);
    QWebEngineScript script;
    script.setName(QStringLiteral("velicor-bridge-") + label_);
    script.setSourceCode(channelBootstrap(label_));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page_->scripts().insert(script);
    if (testAttribute(Qt::WA_TranslucentBackground)) page_->scripts().insert(seeThroughScript(label_));
    page_->load(url);
}

bool WebWindow::startMove() {
    if (moveHandler_) return moveHandler_();
    return windowHandle() && windowHandle()->startSystemMove();
}

void WebWindow::toggleMaximized() {
    if (isMaximized()) showNormal();
    else showMaximized();
}

void WebWindow::closeEvent(QCloseEvent* event) {
    if (label_ == QLatin1String(kMainLabel)) {
        // The main window lives as long as the process: its page keeps the
        // call and the gateway going while it is hidden in the tray, or
        // minimised when there is no tray to bring it back from.
        event->ignore();
        if (closeHides_) hide();
        else showMinimized();
        return;
    }
    closing_ = true;
    event->accept();
    deleteLater();
}

Qt::Edges WebWindow::edgesAt(const QPoint& globalPos) const {
    if (isMaximized() || isFullScreen()) return {};
    const QPoint p = mapFromGlobal(globalPos);
    Qt::Edges edges;
    if (p.x() >= 0 && p.x() < kResizeBorder) edges |= Qt::LeftEdge;
    if (p.x() < width() && p.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
    if (p.y() >= 0 && p.y() < kResizeBorder) edges |= Qt::TopEdge;
    if (p.y() < height() && p.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

void WebWindow::setEdgeCursor(Qt::Edges edges) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge)) shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge)) shape = Qt::SizeVerCursor;
    if (edges && !overrideCursor_) {
        QApplication::setOverrideCursor(shape);
        overrideCursor_ = true;
    } else if (edges) {
        QApplication::changeOverrideCursor(shape);
    } else if (overrideCursor_) {
        QApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
    // The frameless window has no border to grab, so a thin band along its
    // edges resizes it; the page's own content starts inside that band.
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this) return false;
    auto* me = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = edgesAt(me->globalPosition().toPoint());
    if (type == QEvent::MouseMove) {
        if (me->buttons() == Qt::NoButton) setEdgeCursor(edges);
        return false;
    }
    if (edges && me->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return true;
    }
    return false;
}

}  // namespace velicor::host
