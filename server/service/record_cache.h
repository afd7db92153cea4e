#pragma once
// Server records kept serialised: one server's record is the same for every member who
// sees it (no field depends on the viewer), so "ready" and GET /bootstrap splice the
// same bytes instead of rebuilding and re-serialising a 1,000-member list per request.
//
// Filled by whichever thread reads the store, emptied by the gateway's committed-change
// events (local or from another instance), hence the lock. A fill that read the store
// before an invalidation and finishes after it is dropped, so a change another instance
// committed while we were reading can never be papered over by the older bytes.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velicor {

using RecordBytes = std::shared_ptr<const std::string>;

class ServerRecordCache {
public:
    // The cached bytes, or those `build` serialises (nullopt: no such server).
    RecordBytes get(const std::string& serverId, const std::function<std::optional<std::string>()>& build);
    void invalidate(const std::string& serverId);
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, RecordBytes> records_;
    std::uint64_t epoch_ = 0;  // bumped by every invalidation
};

// "[a,b,…]" from serialised JSON values.
std::string spliceArray(const std::vector<RecordBytes>& items);

}  // namespace velicor
