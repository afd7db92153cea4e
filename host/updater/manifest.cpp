#include "host/updater/manifest.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace velicor::host::updater {

namespace {

// RFC 3339 "date-time": full date, "T" (or a space, which the RFC allows),
// time with optional fraction, and "Z" or an offset. QDateTime then rejects
// dates that do not exist (month 13, 30 February).
bool isRfc3339(const QString& text) {
    static const QRegularExpression shape(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"));
    const auto m = shape.match(text);
    if (!m.hasMatch()) return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // 60 is a leap second.
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    if (!date.isValid() || hour > 23 || minute > 59 || second > 60) return false;
    const QString zone = m.captured(8);
    if (zone.size() == 6 && (zone.mid(1, 2).toInt() > 23 || zone.mid(4, 2).toInt() > 59)) return false;
    return true;
}

std::optional<QString> textField(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

}  // namespace

Result<UpdateManifest> parseManifest(const QByteArray& body) {
    using R = Result<UpdateManifest>;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return R::fail("manifest: not JSON (" + error.errorString().toStdString() + ")");
    if (!doc.isObject()) return R::fail("manifest: not a JSON object");
    const QJsonObject o = doc.object();
    UpdateManifest m;
    m.raw = o;
    const auto version = textField(o, "version");
    if (!version) return R::fail("manifest: `version` missing");
    const auto parsed = parseSemVer(version->toStdString());
    if (!parsed) return R::fail("manifest: `version` is not a semantic version");
    m.version = *parsed;
    m.versionText = *version;
    if (o.contains(QLatin1String("notes"))) {
        const auto notes = textField(o, "notes");
        if (!notes) return R::fail("manifest: `notes` is not text");
        m.notes = *notes;
    }
    if (o.contains(QLatin1String("pub_date"))) {
        const auto date = textField(o, "pub_date");
        if (!date || !isRfc3339(*date)) return R::fail("manifest: `pub_date` is not an RFC 3339 date and time");
        m.pubDate = *date;
    }
    if (o.contains(QLatin1String("platforms"))) {
        if (!o.value(QLatin1String("platforms")).isObject()) return R::fail("manifest: `platforms` is not an object");
        m.platforms = o.value(QLatin1String("platforms")).toObject();
    }
    m.url = textField(o, "url");
    m.signature = textField(o, "signature");
    return R::ok(std::move(m));
}

QStringList targetKeys(const QString& os, const QString& arch, const QString& packageType) {
    const QString general = os + QLatin1Char('-') + arch;
    if (packageType.isEmpty()) return {general};
    return {general + QLatin1Char('-') + packageType, general};
}

Result<PackageEntry> choosePackage(const UpdateManifest& manifest, const QStringList& keys) {
    using R = Result<PackageEntry>;
    if (manifest.platforms) {
        for (const QString& key : keys) {
            if (!manifest.platforms->contains(key)) continue;
            const QJsonValue entry = manifest.platforms->value(key);
            if (!entry.isObject()) return R::fail("manifest: the entry for " + key.toStdString() + " is not an object");
            const auto url = textField(entry.toObject(), "url");
            const auto signature = textField(entry.toObject(), "signature");
            if (!url) return R::fail("the `url` field was not set on the updater response");
            if (!signature) return R::fail("the `signature` field was not set on the updater response");
            return R::ok({*url, *signature});
        }
        return R::fail("the platform `" + keys.value(0).toStdString() + "` was not found on the response `platforms` object");
    }
    if (!manifest.url) return R::fail("the `url` field was not set on the updater response");
    if (!manifest.signature) return R::fail("the `signature` field was not set on the updater response");
    return R::ok({*manifest.url, *manifest.signature});
}

QString fillEndpoint(QString endpoint, const EndpointValues& values) {
    const std::pair<const char*, const QString*> fields[] = {
        {"current_version", &values.currentVersion},
        {"target", &values.target},
        {"arch", &values.arch},
        {"bundle_type", &values.bundleType},
    };
    for (const auto& [name, value] : fields) {
        const QString plain = QStringLiteral("{{%1}}").arg(QLatin1String(name));
        const QString encoded = QStringLiteral("%7B%7B%1%7D%7D").arg(QLatin1String(name));
        const QString filled = QString::fromLatin1(QUrl::toPercentEncoding(*value));
        endpoint.replace(plain, filled);
        endpoint.replace(encoded, filled, Qt::CaseInsensitive);
    }
    return endpoint;
}

}  // namespace velicor::host::updater
