#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "host/result.h"
#include "host/updater/semver.h"

namespace velicor::host::updater {

struct PackageEntry {
    QString url;
    QString signature;  // Base64 of the package's minisign signature file
};

struct UpdateManifest {
    SemVer version;
    QString versionText;
    QString notes;
    QString pubDate;  // as published; checked to be an RFC 3339 date and time
    std::optional<QJsonObject> platforms;
    std::optional<QString> url;
    std::optional<QString> signature;
    QJsonObject raw;
};

// A manifest document: a JSON object with a semantic `version`, optional
// `notes` and `pub_date` (RFC 3339; an unparsable date makes the whole
// manifest invalid) and either `platforms` or a top-level `url`/`signature`.
Result<UpdateManifest> parseManifest(const QByteArray& body);

// Target keys this program looks up, most specific first: the general key
// (`os`-`arch`) with the package type appended, then the general key.
QStringList targetKeys(const QString& os, const QString& arch, const QString& packageType);

// The package for this program: with `platforms` the first of `keys` that is
// present (and well formed), else the top-level `url` and `signature`.
Result<PackageEntry> choosePackage(const UpdateManifest& manifest, const QStringList& keys);

struct EndpointValues {
    QString currentVersion;
    QString target;
    QString arch;
    QString bundleType;
};

// Fills "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}"
// (also percent-encoded) into an endpoint address.
QString fillEndpoint(QString endpoint, const EndpointValues& values);

}  // namespace velicor::host::updater
