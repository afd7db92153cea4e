// Test build of the host: the same program, plus JSON lines on standard
// output describing what happens and a few commands read from standard
// input, so end-to-end tests can watch and drive it. Never shipped.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "host/bridge_commands.h"
#include "host/host_app.h"
#include "host/startup.h"
#include "host/web_page.h"
#include "host/web_window.h"

using namespace velicor::host;

namespace {

void emitLine(const QJsonObject& o) {
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject windowState(WebWindow* w) {
    const QRect g = w->geometry();
    return {{"label", w->label()},       {"visible", w->isVisible()},   {"active", w->isActiveWindow()},
            {"minimized", w->isMinimized()}, {"maximized", w->isMaximized()}, {"x", g.x()},
            {"y", g.y()},                {"width", g.width()},          {"height", g.height()},
            {"minWidth", w->minimumWidth()}, {"minHeight", w->minimumHeight()}, {"title", w->windowTitle()},
            {"winId", QString::number(w->winId())}};
}

class Probe : public QObject {
public:
    explicit Probe(HostApp& app) : QObject(&app), app_(app), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&app_, &HostApp::windowCreated, this, [this](WebWindow* w) { watch(w); });
        // Commands come through a pipe; a probe restarted by the program
        // itself reads from nothing and runs until it is ended.
        struct stat in {};
        if (::fstat(STDIN_FILENO, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode)))
            connect(&notifier_, &QSocketNotifier::activated, this, [this] { readInput(); });
        else
            notifier_.setEnabled(false);
        if (app_.mainWindow()) watch(app_.mainWindow());
        emitLine({{"event", "started"}});
    }

private:
    void watch(WebWindow* w) {
        const QString label = w->label();
        emitLine({{"event", "window-created"}, {"label", label}});
        connect(w, &WebWindow::loadFinished, this, [label](bool ok) {
            emitLine({{"event", "loaded"}, {"label", label}, {"ok", ok}});
        });
        connect(w, &QObject::destroyed, this, [label] { emitLine({{"event", "window-destroyed"}, {"label", label}}); });
        connect(w->page(), &WebPage::navigationRefused, this, [label](const QUrl& url, bool mainFrame) {
            emitLine({{"event", "navigation-refused"}, {"label", label}, {"url", url.toString()}, {"mainFrame", mainFrame}});
        });
    }

    WebWindow* byLabel(const QString& label) const {
        if (label == QLatin1String("main")) return app_.mainWindow();
        if (label == QLatin1String("overlay")) return app_.overlayWindow();
        return nullptr;
    }

    void readInput() {
        char buf[65536];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            notifier_.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending_.append(buf, static_cast<qsizetype>(n));
        qsizetype nl;
        while ((nl = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(nl);
            pending_.remove(0, nl + 1);
            handle(QJsonDocument::fromJson(line).object());
        }
    }

    void handle(const QJsonObject& cmd) {
        const QString op = cmd.value(QLatin1String("cmd")).toString();
        const QJsonValue id = cmd.value(QLatin1String("id"));
        if (op == QLatin1String("state")) {
            QJsonArray windows;
            for (WebWindow* w : {app_.mainWindow(), app_.overlayWindow()})
                if (w && !w->isClosing()) windows.append(windowState(w));
            QJsonObject tray;
            if (QSystemTrayIcon* t = app_.tray()) {
                const QRect g = t->geometry();
                tray = {{"tooltip", t->toolTip()}, {"visible", t->isVisible()}, {"x", g.x()},
                        {"y", g.y()}, {"width", g.width()}, {"height", g.height()}};
            }
            QWidget* active = QApplication::activeWindow();
            // An open menu (the tray's or a page's right-click menu): its entries.
            QJsonArray popup;
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                for (QAction* a : menu->actions())
                    popup.append(a->isSeparator() ? QJsonValue(QStringLiteral("-"))
                                                  : QJsonValue(QJsonObject{{"text", a->text()}, {"enabled", a->isEnabled()}}));
            emitLine({{"reply", "state"}, {"id", id}, {"windows", windows}, {"tray", tray},
                      {"trayAvailable", app_.trayAvailable()}, {"popup", popup},
                      {"active", active ? QJsonValue(active->windowTitle()) : QJsonValue()}});
        } else if (op == QLatin1String("popup-trigger")) {
            // Chooses an entry of the open menu by its text, as a click would.
            bool done = false;
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                for (QAction* a : menu->actions())
                    if (!done && a->text() == cmd.value(QLatin1String("text")).toString() && a->isEnabled()) {
                        menu->close();
                        a->trigger();
                        done = true;
                    }
            emitLine({{"reply", "popup-trigger"}, {"id", id}, {"done", done}});
        } else if (op == QLatin1String("commands")) {
            QJsonArray names;
            for (const BridgeCommand& c : bridgeCommands()) names.append(QString::fromUtf8(c.name.data(), static_cast<qsizetype>(c.name.size())));
            emitLine({{"reply", "commands"}, {"id", id}, {"names", names}});
        } else if (op == QLatin1String("eval")) {
            WebWindow* w = byLabel(cmd.value(QLatin1String("label")).toString());
            if (!w) {
                emitLine({{"reply", "eval"}, {"id", id}, {"error", "no such window"}});
                return;
            }
            w->page()->runJavaScript(cmd.value(QLatin1String("js")).toString(), [id](const QVariant& v) {
                emitLine({{"reply", "eval"}, {"id", id}, {"value", QJsonValue::fromVariant(v)}});
            });
        } else if (op == QLatin1String("quit")) {
            QCoreApplication::exit(0);
        } else {
            emitLine({{"reply", "error"}, {"id", id}, {"error", "unknown command"}});
        }
    }

    HostApp& app_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

}  // namespace

int main(int argc, char** argv) {
    StartupOptions options;
    options.keepQtMessages = true;
    // Owned by the host object, so it goes before the application does.
    options.onStarted = [](HostApp& app) { new Probe(app); };
    return runHost(argc, argv, options);
}
