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
class GlobalHotkeys;
class HostBridge;
class KeyValueStore;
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

    // System-wide shortcuts; `owner` receives the events.
    Result<Unit> registerShortcut(HostBridge* owner, const QString& text);
    Result<Unit> unregisterShortcut(const QString& text);
    Result<bool> isShortcutRegistered(const QString& text) const;
    void releaseShortcutsOf(HostBridge* owner);

    // Key-value store files in the data folder; `load` opens one, the other
    // operations need it open.
    Result<KeyValueStore*> store(const QString& name, bool load);

    void showNotification(const QString& title, const QString& body);
    void exitProcess(int code);
    Result<Unit> restartProcess();

    WebWindow* mainWindow() const;
    WebWindow* overlayWindow() const;
    QSystemTrayIcon* tray() const { return tray_; }

Q_SIGNALS:
    void windowCreated(velicor::host::WebWindow* window);

private:
    WebWindow* createWindow(bool overlay);
    void onHotkey(int id, bool pressed);

    QWebEngineProfile* profile_ = nullptr;
    AppSchemeHandler* scheme_ = nullptr;
    std::unique_ptr<GlobalHotkeys> hotkeys_;
    QPointer<WebWindow> main_;
    QPointer<WebWindow> overlay_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;

    struct Shortcut {
        int id = 0;
        QString text;  // as the page registered it; events carry it back
        QPointer<HostBridge> owner;
    };
    std::map<std::string, Shortcut> shortcuts_;  // by canonical accelerator
    int nextShortcutId_ = 1;
    std::map<QString, std::unique_ptr<KeyValueStore>> stores_;
};

}  // namespace velicor::host
