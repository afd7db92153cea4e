#include "host/hotkey_registry.h"

#include "host/accelerator.h"
#include "host/hotkeys.h"

namespace velicor::host {

HotkeyRegistry::HotkeyRegistry(std::unique_ptr<GlobalHotkeys> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    connect(backend_.get(), &GlobalHotkeys::activated, this, &HotkeyRegistry::onActivated);
}

HotkeyRegistry::~HotkeyRegistry() {
    for (auto& [key, e] : entries_) backend_->release(e.id);
}

Result<Unit> HotkeyRegistry::add(QObject* owner, const QString& text) {
    auto parsed = parseAccelerator(text.toStdString());
    if (!parsed) return Result<Unit>::fail(parsed.error());
    const std::string key = canonicalText(parsed.value());
    if (auto it = entries_.find(key); it != entries_.end()) {
        // A page that went away without unregistering leaves its entry
        // behind; the combination is free again.
        if (it->second.owner) return Result<Unit>::fail("shortcut already registered: " + text.toStdString());
        backend_->release(it->second.id);
        entries_.erase(it);
    }
    const int id = nextId_++;
    auto grabbed = backend_->grab(id, parsed.value());
    if (!grabbed) return Result<Unit>::fail(grabbed.error());
    entries_[key] = Entry{id, text, owner};
    return Result<Unit>::ok({});
}

Result<Unit> HotkeyRegistry::remove(const QString& text) {
    auto parsed = parseAccelerator(text.toStdString());
    if (!parsed) return Result<Unit>::fail(parsed.error());
    if (auto it = entries_.find(canonicalText(parsed.value())); it != entries_.end()) {
        backend_->release(it->second.id);
        entries_.erase(it);
    }
    return Result<Unit>::ok({});
}

Result<bool> HotkeyRegistry::contains(const QString& text) const {
    auto parsed = parseAccelerator(text.toStdString());
    if (!parsed) return Result<bool>::fail(parsed.error());
    return Result<bool>::ok(entries_.count(canonicalText(parsed.value())) > 0);
}

void HotkeyRegistry::releaseOwner(const QObject* owner) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.owner.isNull() || it->second.owner.data() == owner) {
            backend_->release(it->second.id);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void HotkeyRegistry::onActivated(int id, bool pressed) {
    for (auto& [key, e] : entries_) {
        if (e.id != id) continue;
        // Copies: a receiver may unregister (and so erase) this entry.
        QObject* owner = e.owner.data();
        const QString text = e.text;
        if (owner) Q_EMIT triggered(owner, text, pressed);
        return;
    }
}

}  // namespace velicor::host
