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

// Creates the data folder if needed and checks that files can be created in
// it: the web profile, the store and the instance lock all live there.
Result<Unit> prepareDataFolder(const QString& folder);

// One JSON file of key-value pairs, held in memory and written on request.
class KeyValueStore {
public:
    explicit KeyValueStore(QString filePath);

    // Reads the file again. A missing or malformed file gives an empty store;
    // a malformed one is kept aside on the next save rather than silently
    // overwritten. A file that exists but cannot be read (no permission, a
    // folder in its place) fails, leaves the store empty and blocks every
    // save until a reload succeeds: its contents are unknown, so writing
    // would destroy them.
    Result<Unit> reload();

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
    // Why the file could not be read; empty when it could.
    const std::string& readError() const { return readError_; }
    // Changed since the last load or save.
    bool dirty() const { return dirty_; }

private:
    QString path_;
    QJsonObject data_;
    bool malformed_ = false;
    bool dirty_ = false;
    std::string readError_;
};

// Checks that the store file at `path` can be read if it exists, without
// changing it.
Result<Unit> checkStoreReadable(const QString& path);

}  // namespace velicor::host
