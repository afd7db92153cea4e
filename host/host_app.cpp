#include "host/host_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <cmath>

#include "host/accelerator.h"
#include "host/app_icon.h"
#include "host/bridge.h"
#include "host/hotkey_registry.h"
#include "host/hotkeys.h"
#include "host/identity.h"
#include "host/kv_store.h"
#include "host/origin_guard.h"
#include "host/overlay_window.h"
#include "host/scheme.h"
#include "host/single_instance.h"
#include "host/tray_status.h"
#include "host/update_service.h"
#include "host/web_page.h"
#include "host/web_window.h"

namespace velicor::host {

namespace {
constexpr int kTrayCheckMs = 1000;
}  // namespace

HostApp::HostApp() = default;

HostApp::~HostApp() {
    // Pages save their preferences a moment after each change and when they
    // unload; quitting from the tray can beat both, so what they already
    // wrote is saved here rather than lost.
    for (auto& [name, store] : stores_)
        if (store->dirty()) (void)store->save();
    // Windows hold pages of the profile; they go first.
    delete overlay_.data();
    delete main_.data();
    delete hotkeys_;
    if (tray_) {
        tray_->hide();
        tray_->setContextMenu(nullptr);
    }
    delete trayMenu_;
}

WebWindow* HostApp::mainWindow() const { return main_; }
WebWindow* HostApp::overlayWindow() const { return overlay_; }

Result<Unit> HostApp::start() {
    // Shell features, in order: shortcuts, updater, notifications, key-value
    // store (opened on demand), process control.
    hotkeys_ = new HotkeyRegistry(GlobalHotkeys::create(), this);
    connect(hotkeys_, &HotkeyRegistry::triggered, this, &HostApp::onHotkey);
    updates_ = new UpdateService(this);

    profile_ = new QWebEngineProfile(QStringLiteral("velicor"), this);
    profile_->setPersistentStoragePath(dataDirectory() + QStringLiteral("/webview"));
    profile_->setCachePath(dataDirectory() + QStringLiteral("/webview-cache"));
    profile_->setNotificationPresenter([this](std::unique_ptr<QWebEngineNotification> n) {
        showNotification(n->title(), n->message());
    });
    scheme_ = new AppSchemeHandler(this);
    profile_->installUrlSchemeHandler(kScheme, scheme_);
    // Pages reach the server the user chose ("vorna.server", mirrored into
    // prefs.json) and nothing else on the network; asked on every request.
    profile_->setUrlRequestInterceptor(new OriginGuard(
        [this] {
            auto prefs = store(QStringLiteral("prefs.json"), false);
            std::optional<QJsonValue> chosen;
            if (prefs) chosen = prefs.value()->get(QString::fromLatin1(kServerPref));
            return serverFromPreference(chosen ? chosen->toString() : QString());
        },
        this));

    const QImage icon = logoImage(512);
    if (icon.isNull()) return Result<Unit>::fail("cannot draw the application icon");
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    WebWindow* main = createWindow(false);
    if (!main) return Result<Unit>::fail("cannot create the main window");
    main_ = main;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(), main->size());
        r.moveCenter(screen->availableGeometry().center());
        main->move(r.topLeft());
    }
    main->show();
    main->activateWindow();

    trayMenu_ = new QMenu();
    QAction* show = trayMenu_->addAction(QStringLiteral("Abrir a Velicor"));
    QAction* quit = trayMenu_->addAction(QStringLiteral("Sair"));
    connect(show, &QAction::triggered, this, &HostApp::showMainWindow);
    connect(quit, &QAction::triggered, this, [this] { exitProcess(0); });
    tray_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(icon)), this);
    tray_->setToolTip(QString::fromUtf8(kProductName));
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Left click brings the window back; the right button opens the menu
        // on its own; everything else does nothing.
        if (reason == QSystemTrayIcon::Trigger) showMainWindow();
    });
    tray_->show();

    // Trays come and go (a panel restarts, a tray program is started late);
    // the platform reports no change, so it is asked again now and then.
    trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
    main->setCloseHides(trayAvailable_);
    auto* trayTimer = new QTimer(this);
    connect(trayTimer, &QTimer::timeout, this, &HostApp::checkTray);
    trayTimer->start(kTrayCheckMs);
    return Result<Unit>::ok({});
}

void HostApp::checkTray() {
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == trayAvailable_) return;
    trayAvailable_ = available;
    if (WebWindow* w = main_) {
        w->setCloseHides(available);
        // Hidden behind a tray that just went away: nothing could bring the
        // window back, so it comes back minimised.
        if (!available && !w->isVisible()) w->showMinimized();
    }
    if (available && tray_) {
        // Docks the icon in the new tray.
        tray_->hide();
        tray_->show();
    }
    Q_EMIT trayAvailabilityChanged(available);
}

WebWindow* HostApp::createWindow(bool overlay) {
    auto* w = new WebWindow(overlay ? overlayWindowConfig() : mainWindowConfig(), profile_);
    auto* bridge = new HostBridge(this, w);
    // A new document (a reload) starts without the old page's shortcuts: it
    // registers the ones it wants, and the rest must not stay grabbed.
    connect(w, &WebWindow::documentReplaced, bridge, [this, bridge] { hotkeys_->releaseOwner(bridge); });
    w->attachBridgeAndLoad(bridge, QUrl(QString::fromUtf8(kEntryUrl)));
    Q_EMIT windowCreated(w);
    return w;
}

void HostApp::showMainWindow() {
    WebWindow* w = main_;
    if (!w) return;
    w->show();
    if (w->isMinimized()) w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->raise();
    w->activateWindow();
}

Result<Unit> HostApp::setTrayStatus(const QString& status) {
    if (!tray_) return Result<Unit>::ok({});
    tray_->setToolTip(QString::fromUtf8(trayTooltipFor(status.toStdString())));
    return Result<Unit>::ok({});
}

Result<Unit> HostApp::toggleOverlay() {
    if (WebWindow* existing = overlay_.data(); existing && !existing->isClosing()) {
        existing->close();
        overlay_.clear();
        return Result<Unit>::ok({});
    }
    WebWindow* w = createWindow(true);
    if (!w) return Result<Unit>::fail("cannot create the overlay window");
    auto prefs = store(QStringLiteral("prefs.json"), true);
    prepareOverlayWindow(w, prefs ? prefs.value() : nullptr);
    overlay_ = w;
    w->show();
    return Result<Unit>::ok({});
}

void HostApp::onHotkey(QObject* owner, const QString& text, bool pressed) {
    if (auto* bridge = qobject_cast<HostBridge*>(owner))
        bridge->emitEvent(QStringLiteral("shortcut"),
                          QJsonObject{{"shortcut", text},
                                      {"state", pressed ? QStringLiteral("Pressed") : QStringLiteral("Released")}});
}

Result<KeyValueStore*> HostApp::store(const QString& name, bool load) {
    if (!isValidStoreName(name)) return Result<KeyValueStore*>::fail("invalid store path: " + name.toStdString());
    auto it = stores_.find(name);
    if (it == stores_.end()) {
        if (!load) return Result<KeyValueStore*>::fail("store not loaded: " + name.toStdString());
        auto opened = std::make_unique<KeyValueStore>(dataDirectory() + QLatin1Char('/') + name);
        // Unknown contents are never taken for an empty store.
        if (!opened->readError().empty()) return Result<KeyValueStore*>::fail(opened->readError());
        it = stores_.emplace(name, std::move(opened)).first;
    }
    return Result<KeyValueStore*>::ok(it->second.get());
}

void HostApp::showNotification(const QString& title, const QString& body) {
    if (tray_) tray_->showMessage(title, body, QSystemTrayIcon::NoIcon, 5000);
}

void HostApp::exitProcess(int code) { QCoreApplication::exit(code); }

Result<Unit> HostApp::restartProcess() {
    // The new process must find the first-launch role free, or it would
    // hand over to this one, which is about to end, and nothing would run.
    if (instance_) instance_->release();
    QProcess next;
    next.setProgram(QCoreApplication::applicationFilePath());
    // Nothing of this process's terminal or pipes goes to the next one.
    next.setStandardInputFile(QProcess::nullDevice());
    if (!next.startDetached()) {
        if (instance_) (void)instance_->claim();
        return Result<Unit>::fail("cannot start a new instance of the program");
    }
    QCoreApplication::exit(0);
    return Result<Unit>::ok({});
}

Result<Unit> HostApp::handOverTo(const QString& program) {
    if (instance_) instance_->release();
    if (!QProcess::startDetached(program, {})) {
        if (instance_) (void)instance_->claim();
        return Result<Unit>::fail("cannot start the new version");
    }
    QCoreApplication::exit(0);
    return Result<Unit>::ok({});
}

}  // namespace velicor::host
