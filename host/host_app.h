#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

#include "host/result.h"

class QSystemTrayIcon;
class QMenu;
class QWebEngineProfile;

namespace velicor::host {

class AppSchemeHandler;
class HostBridge;
class HotkeyRegistry;
class SingleInstance;
class KeyValueStore;
class UpdateService;
class WebWindow;

// The running host: windows, tray, shortcuts, stores. Lives on the GUI
// thread for the whole process.
class HostApp final : public QObject {
    Q_OBJECT
public:
    HostApp();
    ~HostApp() override;

    // Start-up steps after the fixed configuration: shell features, main
    // window, tray. On failure nothing stays open.
    Result<Unit> start();

    // Host commands and the tray's "Abrir a Velicor".
    Result<Unit> setTrayStatus(const QString& status);
    Result<Unit> toggleOverlay();
    void showMainWindow();

    // System-wide shortcuts; each one's events go to the bridge that
    // registered it.
    HotkeyRegistry& hotkeys() { return *hotkeys_; }

    // Key-value store files in the data folder; `load` opens one, the other
    // operations need it open.
    Result<KeyValueStore*> store(const QString& name, bool load);

    // The first-launch role this process holds; a restart hands it on.
    void setInstance(SingleInstance* instance) { instance_ = instance; }

    // The updater the pages reach through the bridge.
    UpdateService& updates() { return *updates_; }

    void showNotification(const QString& title, const QString& body);
    void exitProcess(int code);
    Result<Unit> restartProcess();
    // Ends this process in favour of `program` (a freshly installed version).
    Result<Unit> handOverTo(const QString& program);

    WebWindow* mainWindow() const;
    WebWindow* overlayWindow() const;
    QSystemTrayIcon* tray() const { return tray_; }
    // Whether the desktop shows a system tray right now. Without one, the
    // tray icon is no way back to a hidden window, so closing the main
    // window minimises it instead.
    bool trayAvailable() const { return trayAvailable_; }

Q_SIGNALS:
    void windowCreated(velicor::host::WebWindow* window);
    void trayAvailabilityChanged(bool available);

private:
    WebWindow* createWindow(bool overlay);
    void onHotkey(QObject* owner, const QString& text, bool pressed);
    void checkTray();

    QWebEngineProfile* profile_ = nullptr;
    AppSchemeHandler* scheme_ = nullptr;
    HotkeyRegistry* hotkeys_ = nullptr;
    UpdateService* updates_ = nullptr;
    QPointer<WebWindow> main_;
    QPointer<WebWindow> overlay_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    bool trayAvailable_ = false;
    SingleInstance* instance_ = nullptr;
    std::map<QString, std::unique_ptr<KeyValueStore>> stores_;
};

}  // namespace velicor::host
