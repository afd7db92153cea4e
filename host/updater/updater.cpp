#include "host/updater/updater.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include "host/updater/fetch.h"
#include "host/updater/minisign.h"

namespace velicor::host::updater {

namespace {

// A plain file name from the package address; the address never picks a
// folder.
QString fileNameFor(const QUrl& url) {
    QString name = url.fileName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name.prepend(QStringLiteral("package"));
    return name;
}

}  // namespace

QJsonObject UpdateInfo::toJson() const {
    return {{"version", version},       {"currentVersion", currentVersion},
            {"date", date.isEmpty() ? QJsonValue() : QJsonValue(date)},
            {"body", notes},            {"rawJson", raw}};
}

Result<std::optional<UpdateInfo>> checkForUpdate(const UpdaterSettings& settings) {
    using R = Result<std::optional<UpdateInfo>>;
    if (settings.endpoints.isEmpty()) return R::fail("Updater does not have any endpoints set.");
    const auto current = parseSemVer(settings.currentVersion.toStdString());
    if (!current) return R::fail("the program's own version is not a semantic version");
    const QStringList keys = targetKeys(settings.os, settings.arch, settings.packageType);
    const EndpointValues values{settings.currentVersion, settings.os, settings.arch, settings.packageType};

    std::optional<UpdateManifest> manifest;
    for (const QString& endpoint : settings.endpoints) {
        const QUrl url(fillEndpoint(endpoint, values));
        const auto body = fetchBytes(url, "application/json",
                                     {settings.maxManifestBytes, settings.timeoutMs, 5});
        if (!body) continue;
        auto parsed = parseManifest(body.value());
        if (!parsed) continue;
        manifest = std::move(parsed.value());
        break;
    }
    if (!manifest) return R::fail("Could not fetch a valid release JSON from the remote");
    if (compare(manifest->version, *current) != std::strong_ordering::greater) return R::ok(std::nullopt);
    const auto package = choosePackage(*manifest, keys);
    if (!package) return R::fail(package.error());
    UpdateInfo info{manifest->versionText, settings.currentVersion, manifest->pubDate, manifest->notes,
                    manifest->raw, package.value()};
    return R::ok(std::move(info));
}

Result<QString> downloadVerified(const UpdaterSettings& settings, const PackageEntry& package, const QString& folder,
                                 const DownloadEvents& events) {
    using R = Result<QString>;
    const auto key = parsePublicKey(QByteArray::fromBase64(settings.publicKey));
    if (settings.publicKey.isEmpty() || !key) return R::fail("this build has no valid update public key");
    const QUrl url(package.url);
    const QString path = QDir(folder).absoluteFilePath(fileNameFor(url));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return R::fail("cannot write " + path.toStdString());
    bool writeFailed = false;
    const auto fetched = fetch(url, "application/octet-stream",
                               {settings.maxPackageBytes, settings.timeoutMs, 5},
                               {events.started, [&](const QByteArray& piece) {
                                    if (file.write(piece) != piece.size()) {
                                        writeFailed = true;
                                        return false;
                                    }
                                    if (events.progress) events.progress(piece.size());
                                    return true;
                                }});
    file.close();
    auto failWith = [&](const std::string& why) {
        QFile::remove(path);
        return R::fail(why);
    };
    if (writeFailed) return failWith("cannot write " + path.toStdString());
    if (!fetched) return failWith(fetched.error());
    if (events.finished) events.finished();

    const auto signature =
        QByteArray::fromBase64Encoding(package.signature.toLatin1().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || package.signature.trimmed().isEmpty()) return failWith("the signature is not valid Base64");
    if (!file.open(QIODevice::ReadOnly)) return failWith("cannot read " + path.toStdString());
    const auto verified = verifyMinisign(file, *signature, key.value(), settings.maxPackageBytes);
    file.close();
    if (!verified) return failWith(verified.error());
    return R::ok(path);
}

}  // namespace velicor::host::updater
