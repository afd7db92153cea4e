#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

#include "host/result.h"

namespace velicor::host {

// True for a plain store file name ("prefs.json"): no folders, no parent
// references, no hidden files. Pages choose the name, so it must never
// reach outside the data folder.
bool isValidStoreName(const QString& name);

// Per-user data folder named after the application identifier.
QString dataDirectory();

// One JSON file of key-value pairs, held in memory and written on request.
class KeyValueStore {
public:
    explicit KeyValueStore(QString filePath);

    // Reads the file again. A missing, unreadable or malformed file gives an
    // empty store; a malformed one is kept aside on the next save rather than
    // silently overwritten.
    void reload();

    std::optional<QJsonValue> get(const QString& key) const;
    bool has(const QString& key) const { return data_.contains(key); }
    void set(const QString& key, const QJsonValue& value) {
        data_.insert(key, value);
        dirty_ = true;
    }
    bool remove(const QString& key);
    void clear() {
        dirty_ = dirty_ || !data_.isEmpty();
        data_ = {};
    }
    QStringList keys() const { return data_.keys(); }
    QJsonArray values() const;
    // [[key, value], ...]
    QJsonArray entries() const;
    qsizetype length() const { return data_.size(); }

    // Writes the whole file atomically: readers see the old or the new
    // contents, never a torn file.
    Result<Unit> save();

    const QString& path() const { return path_; }
    bool loadedMalformedFile() const { return malformed_; }
    // Changed since the last load or save.
    bool dirty() const { return dirty_; }

private:
    QString path_;
    QJsonObject data_;
    bool malformed_ = false;
    bool dirty_ = false;
};

}  // namespace velicor::host
