#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "host/updater/installer.h"

namespace velicor::host::updater {

namespace {

// The Windows installers run in "passive" mode: progress only, no questions,
// and they start the program again when done.
class WindowsInstaller final : public Installer {
public:
    Result<Relaunch> install(const QString& package) override {
        using R = Result<Relaunch>;
        QStringList current = QCoreApplication::arguments();
        if (!current.isEmpty()) current.removeFirst();
        const QString suffix = QFileInfo(package).suffix().toLower();
        if (suffix == QLatin1String("exe")) {
            QStringList args = {QStringLiteral("/P"), QStringLiteral("/R"), QStringLiteral("/UPDATE"),
                                QStringLiteral("/ARGS")};
            args += current;
            if (!QProcess::startDetached(package, args)) return R::fail("cannot start the installer");
            return R::ok({});
        }
        if (suffix == QLatin1String("msi")) {
            const QString msiexec = QDir::fromNativeSeparators(qEnvironmentVariable("SYSTEMROOT")) +
                                    QStringLiteral("/System32/msiexec.exe");
            const QStringList args = {QStringLiteral("/i"), QDir::toNativeSeparators(package),
                                      QStringLiteral("/passive"), QStringLiteral("/promptrestart"),
                                      QStringLiteral("AUTOLAUNCHAPP=True"),
                                      QStringLiteral("LAUNCHAPPARGS=\"%1\"").arg(current.join(QLatin1Char(' ')))};
            if (!QProcess::startDetached(msiexec, args)) return R::fail("cannot start the installer");
            return R::ok({});
        }
        return R::fail("the package is not an .exe or .msi installer");
    }
};

}  // namespace

std::unique_ptr<Installer> createInstaller(const QString&, const QString&) {
    return std::make_unique<WindowsInstaller>();
}

}  // namespace velicor::host::updater
