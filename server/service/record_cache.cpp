#include "service/record_cache.h"

namespace velicor {

RecordBytes ServerRecordCache::get(const std::string& serverId,
                                   const std::function<std::optional<std::string>()>& build) {
    std::uint64_t seen;
    {
        std::lock_guard lock(mutex_);
        if (auto it = records_.find(serverId); it != records_.end()) return it->second;
        seen = epoch_;
    }
    std::optional<std::string> built = build();  // outside the lock: reads the store
    if (!built) return nullptr;
    auto bytes = std::make_shared<const std::string>(std::move(*built));
    std::lock_guard lock(mutex_);
    if (epoch_ == seen) records_.emplace(serverId, bytes);
    return bytes;
}

void ServerRecordCache::invalidate(const std::string& serverId) {
    std::lock_guard lock(mutex_);
    ++epoch_;
    records_.erase(serverId);
}

void ServerRecordCache::clear() {
    std::lock_guard lock(mutex_);
    ++epoch_;
    records_.clear();
}

std::size_t ServerRecordCache::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::string spliceArray(const std::vector<RecordBytes>& items) {
    std::size_t size = 2;
    for (const auto& item : items) size += item->size() + 1;
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += *items[i];
    }
    out += ']';
    return out;
}

}  // namespace velicor
