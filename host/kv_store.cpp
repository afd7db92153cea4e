#include "host/kv_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "host/identity.h"

namespace velicor::host {

bool isValidStoreName(const QString& name) {
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}$"));
    return kPlain.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

QString dataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QLatin1String(kIdentifier);
}

KeyValueStore::KeyValueStore(QString filePath) : path_(std::move(filePath)) { reload(); }

void KeyValueStore::reload() {
    data_ = {};
    malformed_ = false;
    dirty_ = false;
    QFile f(path_);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        malformed_ = true;
        return;
    }
    data_ = doc.object();
}

std::optional<QJsonValue> KeyValueStore::get(const QString& key) const {
    const auto it = data_.constFind(key);
    if (it == data_.constEnd()) return std::nullopt;
    return *it;
}

bool KeyValueStore::remove(const QString& key) {
    if (!data_.contains(key)) return false;
    data_.remove(key);
    dirty_ = true;
    return true;
}

QJsonArray KeyValueStore::values() const {
    QJsonArray out;
    for (auto it = data_.constBegin(); it != data_.constEnd(); ++it) out.append(*it);
    return out;
}

QJsonArray KeyValueStore::entries() const {
    QJsonArray out;
    for (auto it = data_.constBegin(); it != data_.constEnd(); ++it) out.append(QJsonArray{it.key(), *it});
    return out;
}

Result<Unit> KeyValueStore::save() {
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath()))
        return Result<Unit>::fail("cannot create folder " + info.absolutePath().toStdString());
    if (malformed_) {
        // Keep what we could not read instead of replacing it without a trace.
        const QString aside = path_ + QStringLiteral(".bad");
        QFile::remove(aside);
        QFile::copy(path_, aside);
        malformed_ = false;
    }
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return Result<Unit>::fail("cannot write " + path_.toStdString() + ": " + f.errorString().toStdString());
    f.write(QJsonDocument(data_).toJson(QJsonDocument::Indented));
    if (!f.commit())
        return Result<Unit>::fail("cannot write " + path_.toStdString() + ": " + f.errorString().toStdString());
    dirty_ = false;
    return Result<Unit>::ok({});
}

}  // namespace velicor::host
