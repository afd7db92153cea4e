#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

#include "host/updater/updater.h"

namespace velicor::host {

class HostApp;
class HostBridge;

// The updater as the pages reach it: every check and download runs on a
// thread of its own, and answers and download events come back to the
// asking page's bridge, in order, on the GUI thread.
class UpdateService final : public QObject {
    Q_OBJECT
public:
    explicit UpdateService(HostApp* app);

    // The answer goes to `bridge` as the deferred reply `pending`.
    void check(QPointer<HostBridge> bridge, int pending);
    // Downloads, verifies and installs the update of `version` found by the
    // latest check (or a new one), sending "update-download" events tagged
    // with `downloadId`. On success the process ends and the new version
    // starts; the reply comes only on failure.
    void downloadAndInstall(QPointer<HostBridge> bridge, int pending, int downloadId, const QString& version);

    // Called at start-up of the program that an update started: removes the
    // version it replaced.
    static void finishPreviousUpdate();

private:
    HostApp* app_;
    updater::UpdaterSettings settings_;
    std::map<QString, updater::UpdateInfo> found_;
    bool installing_ = false;
    std::shared_ptr<QObject> relay_;
};

}  // namespace velicor::host
