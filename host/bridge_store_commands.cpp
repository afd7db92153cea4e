// Key-value store files in the data folder: "store.load" opens one by name,
// every other operation needs it open.
#include <QJsonArray>

#include "host/bridge_handlers.h"
#include "host/host_app.h"
#include "host/kv_store.h"

namespace velicor::host::handlers {

namespace {

template <class F>
QJsonObject withStore(const CommandCall& c, F&& f, bool load = false) {
    const QJsonValue path = c.args.value(QLatin1String("path"));
    if (!path.isString()) return argError(c, "path", "a string");
    auto opened = c.app.store(path.toString(), load);
    if (!opened) return replyFail(opened.error());
    return f(*opened.value());
}

template <class F>
QJsonObject withKey(const CommandCall& c, F&& f) {
    return withStore(c, [&](KeyValueStore& s) {
        const QJsonValue key = c.args.value(QLatin1String("key"));
        if (!key.isString()) return argError(c, "key", "a string");
        return f(s, key.toString());
    });
}

}  // namespace

QJsonObject storeLoad(const CommandCall& c) {
    return withStore(c, [](KeyValueStore&) { return replyOk(); }, true);
}
QJsonObject storeGet(const CommandCall& c) {
    return withKey(c, [](KeyValueStore& s, const QString& key) {
        const auto v = s.get(key);
        return replyOk(v ? QJsonObject{{"found", true}, {"value", *v}} : QJsonObject{{"found", false}});
    });
}
QJsonObject storeSet(const CommandCall& c) {
    return withKey(c, [&](KeyValueStore& s, const QString& key) {
        if (!c.args.contains(QLatin1String("value"))) return argError(c, "value", "a JSON value");
        s.set(key, c.args.value(QLatin1String("value")));
        return replyOk();
    });
}
QJsonObject storeHas(const CommandCall& c) {
    return withKey(c, [](KeyValueStore& s, const QString& key) { return replyOk(s.has(key)); });
}
QJsonObject storeDelete(const CommandCall& c) {
    return withKey(c, [](KeyValueStore& s, const QString& key) { return replyOk(s.remove(key)); });
}
QJsonObject storeClear(const CommandCall& c) {
    return withStore(c, [](KeyValueStore& s) {
        s.clear();
        return replyOk();
    });
}
QJsonObject storeKeys(const CommandCall& c) {
    return withStore(c, [](KeyValueStore& s) { return replyOk(QJsonArray::fromStringList(s.keys())); });
}
QJsonObject storeValues(const CommandCall& c) {
    return withStore(c, [](KeyValueStore& s) { return replyOk(s.values()); });
}
QJsonObject storeEntries(const CommandCall& c) {
    return withStore(c, [](KeyValueStore& s) { return replyOk(s.entries()); });
}
QJsonObject storeLength(const CommandCall& c) {
    return withStore(c, [](KeyValueStore& s) { return replyOk(static_cast<double>(s.length())); });
}
QJsonObject storeReload(const CommandCall& c) {
    return withStore(c, [](KeyValueStore& s) {
        auto r = s.reload();
        return r ? replyOk() : replyFail(r.error());
    });
}
QJsonObject storeSave(const CommandCall& c) {
    return withStore(c, [](KeyValueStore& s) {
        auto r = s.save();
        return r ? replyOk() : replyFail(r.error());
    });
}

}  // namespace velicor::host::handlers
