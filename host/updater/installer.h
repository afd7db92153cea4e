#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "host/result.h"

namespace velicor::host::updater {

// How a verified package turns into the running program. One implementation
// per system: Linux (portable folder replaced in place, Debian package through
// the system's package tool), Windows (the .exe and .msi installers).
struct Relaunch {
    // The program to start once this process is on its way out; empty when
    // the system's installer starts it itself. A replaced portable folder is
    // kept beside the new one as <folder>.old-update until the new program
    // runs and removes it.
    QString program;
};

class Installer {
public:
    virtual ~Installer() = default;
    // `package` is a verified file inside a temporary folder of this update.
    virtual Result<Relaunch> install(const QString& package) = 0;
    // Undo `install` when the new program could not be started.
    virtual void rollback() {}
};

// `executable` is this program's file; `packageType` what it was installed
// from (see installedPackageType).
std::unique_ptr<Installer> createInstaller(const QString& executable, const QString& packageType);

// Start of the failure a Debian package gives when the system's package tool
// could not install it: the rest is where the verified file was kept, for the
// user to install it by hand.
inline constexpr const char* kKeptPackagePrefix = "install the update yourself: ";

// The package type recorded next to the program ("deb", "tarball"), or
// empty for a program that was not installed from one of our packages.
QString installedPackageType(const QString& executable);

}  // namespace velicor::host::updater
