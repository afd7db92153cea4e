#include "host/update_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <memory>

#include "host/bridge.h"
#include "host/bridge_commands.h"
#include "host/build_settings.h"
#include "host/host_app.h"
#include "host/identity.h"
#include "host/updater/installer.h"

namespace velicor::host {

namespace {

// A build without endpoints checks nothing; one without a key installs
// nothing.
updater::UpdaterSettings buildSettings() {
    updater::UpdaterSettings s;
    for (const QString& e : QString::fromUtf8(buildUpdateEndpoints()).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        s.endpoints << e.trimmed();
    s.publicKey = QByteArray(buildUpdatePublicKey());
    s.currentVersion = QString::fromUtf8(buildVersion());
#ifdef _WIN32
    s.os = QStringLiteral("windows");
#endif
    s.packageType = updater::installedPackageType(QCoreApplication::applicationFilePath());
    return s;
}

// Runs `work` on a thread of its own; the thread deletes itself when done.
template <class F>
void runDetached(F work) {
    QThread* thread = QThread::create(std::move(work));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Sends `fn` to the GUI thread, behind everything sent before it. The relay
// outlives every worker that holds it, so a worker finishing after the
// service is gone (the program quit mid-check) posts to a live object.
template <class F>
void onGui(const std::shared_ptr<QObject>& relay, F fn) {
    QMetaObject::invokeMethod(relay.get(), std::move(fn), Qt::QueuedConnection);
}

QString previousVersionFolder() {
    const QDir bin = QFileInfo(QCoreApplication::applicationFilePath()).absoluteDir();
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral(".."))) + QStringLiteral(".old-update");
}

}  // namespace

UpdateService::UpdateService(HostApp* app)
    : QObject(app),
      app_(app),
      settings_(buildSettings()),
      relay_(new QObject, [](QObject* o) { o->deleteLater(); }) {}

void UpdateService::check(QPointer<HostBridge> bridge, int pending) {
    const auto settings = settings_;
    runDetached([self = QPointer(this), relay = relay_, settings, bridge, pending] {
        auto result = updater::checkForUpdate(settings);
        onGui(relay, [self, bridge, pending, result = std::move(result)] {
            if (!self || !bridge) return;
            if (!result) return bridge->finishReply(pending, replyFail(result.error()));
            if (!result.value()) return bridge->finishReply(pending, replyOk());
            const updater::UpdateInfo& info = *result.value();
            self->found_.insert_or_assign(info.version, info);
            bridge->finishReply(pending, replyOk(info.toJson()));
        });
    });
}

void UpdateService::downloadAndInstall(QPointer<HostBridge> bridge, int pending, int downloadId,
                                       const QString& version) {
    if (installing_) {
        if (bridge) bridge->finishReply(pending, replyFail(QStringLiteral("an update is already being installed")));
        return;
    }
    installing_ = true;
    std::optional<updater::UpdateInfo> known;
    if (auto it = found_.find(version); it != found_.end()) known = it->second;
    const auto settings = settings_;
    runDetached([self = QPointer(this), relay = relay_, settings, bridge, pending, downloadId, version, known] {
        auto event = [relay, bridge, downloadId](QJsonObject payload) {
            payload.insert(QStringLiteral("id"), downloadId);
            onGui(relay, [bridge, payload] {
                if (bridge) bridge->emitEvent(QStringLiteral("update-download"), payload);
            });
        };
        auto fail = [self, relay, bridge, pending](const std::string& why) {
            onGui(relay, [self, bridge, pending, why] {
                if (self) self->installing_ = false;
                if (bridge) bridge->finishReply(pending, replyFail(why));
            });
        };
        std::optional<updater::UpdateInfo> update = known;
        if (!update) {
            auto again = updater::checkForUpdate(settings);
            if (!again) return fail(again.error());
            if (!again.value() || again.value()->version != version) return fail("no update to install");
            update = *again.value();
        }
        // Everything lands in a private temporary folder first; nothing
        // outside it is touched before the signature holds.
        auto temp = std::make_shared<QTemporaryDir>();
        if (!temp->isValid()) return fail("cannot create a temporary folder");
        const auto file = updater::downloadVerified(
            settings, update->package, temp->path(),
            {[&](std::optional<qint64> length) {
                 QJsonObject p{{"event", "Started"}};
                 p.insert(QStringLiteral("contentLength"), length ? QJsonValue(double(*length)) : QJsonValue());
                 event(p);
             },
             [&](qint64 n) { event({{"event", "Progress"}, {"chunkLength", double(n)}}); },
             [&] { event({{"event", "Finished"}}); }});
        if (!file) return fail(file.error());
        auto installer = std::shared_ptr<updater::Installer>(
            updater::createInstaller(QCoreApplication::applicationFilePath(), settings.packageType).release());
        const auto relaunch = installer->install(file.value());
        if (!relaunch) {
            const std::string& why = relaunch.error();
            if (why.rfind(updater::kKeptPackagePrefix, 0) == 0) {
                // The page shows no updater failures, so the host says
                // where the downloaded package waits.
                const QString kept = QString::fromStdString(why.substr(std::strlen(updater::kKeptPackagePrefix)));
                onGui(relay, [self, kept] {
                    if (self)
                        self->app_->showNotification(QStringLiteral("Atualização baixada"),
                                                     QStringLiteral("Instale o pacote salvo em %1").arg(kept));
                });
            }
            return fail(why);
        }
        onGui(relay, [self, bridge, pending, installer, temp, r = relaunch.value()] {
            // The system's installer starts the new version itself.
            if (r.program.isEmpty()) return QCoreApplication::exit(0);
            const auto started = self ? self->app_->handOverTo(r.program) : Result<Unit>::fail("the program is ending");
            if (!started) {
                installer->rollback();
                if (self) self->installing_ = false;
                if (bridge) bridge->finishReply(pending, replyFail(started.error()));
            }
        });
    });
}

void UpdateService::finishPreviousUpdate() {
    // Only a portable folder is swapped and keeps its predecessor beside it.
    if (updater::installedPackageType(QCoreApplication::applicationFilePath()) != QLatin1String("tarball")) return;
    const QString old = previousVersionFolder();
    if (QFileInfo(old).isDir()) QDir(old).removeRecursively();
}

}  // namespace velicor::host
