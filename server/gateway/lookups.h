// What the hub asks storage over and over (a server's members, a user's friends and
// servers, a room's server, a conversation's participants), kept on the network thread
// and answered from memory once read. Entries are forgotten only by the committed-change
// events the hub receives (from this process or another instance), never by the code
// that made a change, so every instance's copy stays true the same way.
//
// A read is issued once per key: callers that arrive while it is in flight wait behind
// it and run in their arrival order, which keeps, say, two messages of one channel in
// order even when the first had to wait for the member list.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velicor::gateway {

template <class V>
class Lookup {
public:
    using Use = std::function<void(const V*)>;  // nullptr: the read failed
    using Shared = std::shared_ptr<const V>;
    using UseShared = std::function<void(Shared)>;  // keeps the value alive past a forget
    using Fetch = std::function<void(const std::string& key, std::function<void(std::optional<V>)> got)>;

    explicit Lookup(Fetch fetch) : fetch_(std::move(fetch)) {}
    // A copy (a hub snapshot, as the fuzz target takes) keeps the known values; reads
    // in flight stay with the original, whose callers wait for them.
    Lookup(const Lookup& other) : fetch_(other.fetch_) { copyKnown(other); }
    Lookup& operator=(const Lookup& other) {
        if (this != &other) {
            fetch_ = other.fetch_;
            slots_.clear();
            copyKnown(other);
        }
        return *this;
    }

    // Runs `use` with the value now if it is known, otherwise once it has been read.
    void with(const std::string& key, Use use) {
        withShared(key, [use = std::move(use)](const Shared& value) { use(value.get()); });
    }
    void withShared(const std::string& key, UseShared use) {
        if (auto it = slots_.find(key); it != slots_.end()) {
            if (it->second->value) return use(it->second->value);
            it->second->waiting.push_back(std::move(use));
            return;
        }
        auto slot = std::make_shared<Slot>();
        slot->waiting.push_back(std::move(use));
        slots_.emplace(key, slot);
        fetch_(key, [this, key, slot](std::optional<V> got) { arrived(key, slot, std::move(got)); });
    }
    // A change made the value stale. Callers already waiting still get the read in
    // flight (they came before the change reached us); later ones read again.
    void forget(const std::string& key) { slots_.erase(key); }
    void clear() { slots_.clear(); }
    bool known(const std::string& key) const {
        auto it = slots_.find(key);
        return it != slots_.end() && it->second->value != nullptr;
    }
    std::size_t size() const { return slots_.size(); }

private:
    struct Slot {
        Shared value;
        std::vector<UseShared> waiting;
    };

    void copyKnown(const Lookup& other) {
        for (const auto& [key, slot] : other.slots_) {
            if (!slot->value) continue;
            auto copy = std::make_shared<Slot>();
            copy->value = slot->value;
            slots_.emplace(key, std::move(copy));
        }
    }

    void arrived(const std::string& key, const std::shared_ptr<Slot>& slot, std::optional<V> got) {
        auto it = slots_.find(key);
        const bool current = it != slots_.end() && it->second == slot;
        if (got) {
            slot->value = std::make_shared<const V>(std::move(*got));
        } else if (current) {
            slots_.erase(it);  // a failed read is tried again by the next caller
        }
        std::vector<UseShared> waiting = std::move(slot->waiting);
        slot->waiting.clear();
        for (auto& use : waiting) use(slot->value);
    }

    Fetch fetch_;
    std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace velicor::gateway
