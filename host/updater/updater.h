#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "host/result.h"
#include "host/updater/manifest.h"

namespace velicor::host::updater {

struct UpdaterSettings {
    QStringList endpoints;
    // Base64 of the publisher's minisign public key file.
    QByteArray publicKey;
    QString currentVersion;
    QString os = QStringLiteral("linux");
    QString arch = QStringLiteral("x86_64");
    QString packageType;
    qint64 maxManifestBytes = 1 << 20;
    qint64 maxPackageBytes = qint64(512) << 20;
    int timeoutMs = 30'000;
};

// An update on offer, as the page receives it.
struct UpdateInfo {
    QString version;
    QString currentVersion;
    QString date;
    QString notes;
    QJsonObject raw;
    PackageEntry package;

    QJsonObject toJson() const;
};

// Asks the endpoints in order and takes the first valid manifest. No update
// (nothing) when its version is not above the current one; a failure when no
// endpoint answered with a valid manifest or it has no package for us.
// Blocks: runs on a thread of its own.
Result<std::optional<UpdateInfo>> checkForUpdate(const UpdaterSettings& settings);

struct DownloadEvents {
    std::function<void(std::optional<qint64>)> started;
    std::function<void(qint64)> progress;
    std::function<void()> finished;
};

// Downloads the package into `folder` (a fresh temporary folder) and checks
// its signature against the built-in key; answers the file's path only when
// it verifies, and removes it otherwise. Blocks like checkForUpdate.
Result<QString> downloadVerified(const UpdaterSettings& settings, const PackageEntry& package, const QString& folder,
                                 const DownloadEvents& events);

}  // namespace velicor::host::updater
