#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include "host/result.h"

namespace velicor::host {

// Name of the local socket through which launches of one user on one data
// folder find each other: the same user and folder give the same name,
// anything else a different one.
QString instanceSocketName(const QString& user, const QString& dataFolder);

// One running program per user and data folder: two would share the web
// profile and each rewrite prefs.json from its own memory, undoing the
// other's changes. The first launch holds a lock file in the data folder for
// its whole life and listens on a private local socket; a later launch asks
// it to show its window and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    SingleInstance(const QString& dataFolder, const QString& socketPath);

    enum class Role { First, HandedOver };
    // First: this process runs the program. HandedOver: the running one was
    // asked to show itself and has confirmed; this process ends with 0.
    // Fails when neither is possible (the running one does not answer).
    Result<Role> claim();
    // Gives up the first-launch role (lock and socket) so a new process can
    // take it while this one is still ending: a restart.
    void release();

Q_SIGNALS:
    // Another launch asked for the main window.
    void showRequested();

private:
    Result<Role> listen();
    void onConnection();

    QLockFile lock_;
    QString socketPath_;
    QLocalServer server_;
};

// Socket path for this user and data folder, in the user's private runtime
// folder.
QString defaultInstanceSocketPath(const QString& dataFolder);

}  // namespace velicor::host
