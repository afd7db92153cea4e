#include "host/kv_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "host/identity.h"

namespace velicor::host {

bool isValidStoreName(const QString& name) {
    // JSON files only: the folder also holds the web profile and the lock
    // that keeps a second launch out, which a page must never rewrite.
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,94}\\.json$"));
    return kPlain.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

QString dataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QLatin1String(kIdentifier);
}

Result<Unit> checkStoreReadable(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return Result<Unit>::ok({});
    QFile f(path);
    if (info.isDir() || !f.open(QIODevice::ReadOnly)) {
        const QString why = info.isDir() ? QStringLiteral("é uma pasta") : f.errorString();
        return Result<Unit>::fail("não foi possível ler " + path.toStdString() + " (" + why.toStdString() + ")");
    }
    return Result<Unit>::ok({});
}

Result<Unit> prepareDataFolder(const QString& folder) {
    const std::string where = folder.toStdString();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return Result<Unit>::fail("a pasta de dados " + where + " não pode ser usada (existe um arquivo com esse nome)");
    if (!QDir().mkpath(folder)) return Result<Unit>::fail("não foi possível criar a pasta de dados " + where);
    QTemporaryFile probe(folder + QStringLiteral("/.write-check-XXXXXX"));
    if (!probe.open())
        return Result<Unit>::fail("não é possível gravar na pasta de dados " + where + " (" +
                                  probe.errorString().toStdString() + ")");
    return Result<Unit>::ok({});
}

KeyValueStore::KeyValueStore(QString filePath) : path_(std::move(filePath)) { (void)reload(); }

Result<Unit> KeyValueStore::reload() {
    data_ = {};
    malformed_ = false;
    dirty_ = false;
    readError_.clear();
    if (auto readable = checkStoreReadable(path_); !readable) {
        readError_ = readable.error();
        return readable;
    }
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return Result<Unit>::ok({});  // gone since the check
    const QByteArray bytes = f.readAll();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        malformed_ = true;
        return Result<Unit>::ok({});
    }
    data_ = doc.object();
    return Result<Unit>::ok({});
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
    if (!readError_.empty()) return Result<Unit>::fail(readError_ + "; nada foi gravado");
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
