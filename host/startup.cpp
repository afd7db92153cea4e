#include "host/startup.h"

#include <QApplication>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_app.h"
#include "host/build_settings.h"
#include "host/identity.h"
#include "host/kv_store.h"
#include "host/render_path.h"
#include "host/scheme.h"
#include "host/single_instance.h"
#include "host/startup_messages.h"
#include "host/update_service.h"

namespace velicor::host {

namespace {

bool gStarted = false;
bool gKeepMessages = false;
// The last warning of the windowing system before start: when Qt then gives
// up, it names the cause its own fatal text leaves out.
QString gPlatformWarning;

void printStartupError(const std::string& reason) {
    std::fprintf(stderr, "%s%s\n", kStartupErrorPrefix, reason.c_str());
    std::fflush(stderr);
}

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtFatalMsg) {
        // Qt gives up (no display, broken platform plugin) before or after
        // start; either way the reason is the one line we print.
        if (!gStarted) printStartupError(platformFailureReason(gPlatformWarning, msg).toStdString());
        else std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        std::_Exit(1);
    }
    if (!gStarted && type == QtWarningMsg && isPlatformWarning(msg)) gPlatformWarning = msg;
    if (gKeepMessages) std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

}  // namespace

int runHost(int argc, char** argv, const StartupOptions& options) {
    gKeepMessages = options.keepQtMessages;
    qInstallMessageHandler(messageHandler);

    // The data folder and the stored preferences come first: a folder we
    // cannot write to or a prefs.json we cannot read would otherwise be
    // found only after the window is up, and the file would be replaced by
    // an empty one on the first save.
    const QString data = dataDirectory();
    if (auto ready = prepareDataFolder(data); !ready) {
        printStartupError(ready.error());
        return 1;
    }
    if (auto readable = checkStoreReadable(data + QStringLiteral("/prefs.json")); !readable) {
        printStartupError(readable.error());
        return 1;
    }

    registerAppScheme();

    // The program reads no arguments of its own. The webview's fixed browser
    // switches travel in the variable QtWebEngine reads them from; the
    // feature list only takes effect there, not on the argument list.
    // The rendering path is chosen before the application object exists:
    // the scene graph and the webview fix theirs when they start.
    const RenderPath path = chooseRenderPath(readRenderFacts());
    applyRenderPath(path);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty()) flags += ' ';
    flags += "--autoplay-policy=no-user-gesture-required --enable-features=SharedArrayBuffer ";
    flags += browserSwitchesFor(path);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    static std::string program = argc > 0 ? argv[0] : "velicor";
    static std::vector<char*> args = {program.data(), nullptr};
    int n = 1;

    QApplication::setApplicationName(QString::fromUtf8(kProductName));
    QApplication::setOrganizationName(QString::fromUtf8(kOrganisation));
    QApplication::setApplicationVersion(QString::fromUtf8(buildVersion()));
    QApplication::setDesktopFileName(QString::fromUtf8(kIdentifier));
    QApplication app(n, args.data());
    QApplication::setQuitOnLastWindowClosed(false);

    // A second launch shows the running program's window and ends.
    SingleInstance instance(data, defaultInstanceSocketPath(data));
    const auto role = instance.claim();
    if (!role) {
        printStartupError(role.error());
        return 1;
    }
    if (role.value() == SingleInstance::Role::HandedOver) return 0;

    HostApp host;
    host.setInstance(&instance);
    QObject::connect(&instance, &SingleInstance::showRequested, &host, &HostApp::showMainWindow);
    const auto started = host.start();
    if (!started) {
        printStartupError(started.error());
        return 1;
    }
    gStarted = true;
    // The version this one replaced is kept until now, in case it had to
    // come back.
    UpdateService::finishPreviousUpdate();
    if (options.onStarted) options.onStarted(host);
    return QApplication::exec();
}

}  // namespace velicor::host
