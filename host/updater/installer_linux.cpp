#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>

#include "host/updater/installer.h"

namespace velicor::host::updater {

namespace {

constexpr int kToolMs = 10 * 60 * 1000;

Result<Unit> run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10'000)) return Result<Unit>::fail("cannot start " + program.toStdString());
    if (!p.waitForFinished(kToolMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return Result<Unit>::fail(program.toStdString() + " failed: " + p.readAll().trimmed().right(400).toStdString());
    return Result<Unit>::ok({});
}

// The portable folder <root> (holding bin/velicor) is swapped whole for the
// new version with one atomic exchange, so the program is never half old,
// half new, and the old folder stays as <root>.old-update until the new
// program has started and removes it.
class TarballInstaller final : public Installer {
public:
    explicit TarballInstaller(QString executable) : executable_(std::move(executable)) {}

    Result<Relaunch> install(const QString& package) override {
        using R = Result<Relaunch>;
        const QFileInfo exe(executable_);
        root_ = QDir::cleanPath(exe.absoluteDir().absoluteFilePath(QStringLiteral("..")));
        const QString relative = QDir(root_).relativeFilePath(exe.absoluteFilePath());
        // The new version is unpacked beside the old one, on the same file
        // system, so the exchange below is a rename.
        staged_ = root_ + QStringLiteral(".new-update");
        QDir(staged_).removeRecursively();
        if (!QDir().mkpath(staged_)) return R::fail("cannot create " + staged_.toStdString());
        // GNU tar refuses members with ".." and strips leading "/", so a
        // package cannot write outside the staging folder.
        if (auto r = run(QStringLiteral("tar"), {QStringLiteral("-xzf"), package, QStringLiteral("-C"), staged_,
                                                 QStringLiteral("--strip-components=1"),
                                                 QStringLiteral("--no-same-owner")});
            !r) {
            QDir(staged_).removeRecursively();
            return R::fail(r.error());
        }
        const QFileInfo next(QDir(staged_).absoluteFilePath(relative));
        if (!next.isFile() || !next.isExecutable()) {
            QDir(staged_).removeRecursively();
            return R::fail("the package holds no " + relative.toStdString());
        }
        if (::renameat2(AT_FDCWD, QFile::encodeName(staged_).constData(), AT_FDCWD,
                        QFile::encodeName(root_).constData(), RENAME_EXCHANGE) != 0) {
            const std::string why = std::strerror(errno);
            QDir(staged_).removeRecursively();
            return R::fail("cannot swap in the new version: " + why);
        }
        swapped_ = true;
        // After the exchange the staging name holds the old version.
        old_ = root_ + QStringLiteral(".old-update");
        QDir(old_).removeRecursively();
        if (QFile::rename(staged_, old_)) staged_ = old_;
        return R::ok({QDir(root_).absoluteFilePath(relative)});
    }

    void rollback() override {
        if (!swapped_) return;
        ::renameat2(AT_FDCWD, QFile::encodeName(staged_).constData(), AT_FDCWD, QFile::encodeName(root_).constData(),
                    RENAME_EXCHANGE);
        QDir(staged_).removeRecursively();
        swapped_ = false;
    }

private:
    QString executable_;
    QString root_;
    QString staged_;
    QString old_;
    bool swapped_ = false;
};

// A Debian package goes to the system's package tool behind the usual
// administrator prompt. Where there is no such prompt the file is kept in the
// user's download folder and the failure names it.
class DebInstaller final : public Installer {
public:
    explicit DebInstaller(QString executable) : executable_(std::move(executable)) {}

    Result<Relaunch> install(const QString& package) override {
        using R = Result<Relaunch>;
        const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        if (!pkexec.isEmpty()) {
            const auto r = run(pkexec, {QStringLiteral("/usr/bin/apt-get"), QStringLiteral("install"),
                                        QStringLiteral("-y"), QStringLiteral("--allow-downgrades"), package});
            if (r) return R::ok({executable_});
        }
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty()) folder = QDir::homePath();
        const QString kept = QDir(folder).absoluteFilePath(QFileInfo(package).fileName());
        QFile::remove(kept);
        if (!QFile::copy(package, kept)) return R::fail("the update could not be installed or kept");
        return R::fail(kKeptPackagePrefix + kept.toStdString());
    }

private:
    QString executable_;
};

class NoInstaller final : public Installer {
public:
    Result<Relaunch> install(const QString&) override {
        return Result<Relaunch>::fail("this copy of the program was not installed from a package");
    }
};

}  // namespace

std::unique_ptr<Installer> createInstaller(const QString& executable, const QString& packageType) {
    if (packageType == QLatin1String("tarball")) return std::make_unique<TarballInstaller>(executable);
    if (packageType == QLatin1String("deb")) return std::make_unique<DebInstaller>(executable);
    return std::make_unique<NoInstaller>();
}

}  // namespace velicor::host::updater
