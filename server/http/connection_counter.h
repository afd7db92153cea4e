#pragma once
// Open connections in total and per remote address, with the limits of both.
// A ticket stands for one connection; dropping it (when the socket closes, even
// after an upgrade to the gateway) frees the place. Network thread only.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "http/upgrade.h"

namespace velicor {

class ConnectionCounter : public std::enable_shared_from_this<ConnectionCounter> {
public:
    ConnectionCounter(std::size_t maxTotal, std::size_t maxPerAddress) : maxTotal_(maxTotal), maxPerAddress_(maxPerAddress) {}

    // Empty when a limit is reached.
    ConnectionTicket admit(const std::string& address) {
        auto& mine = perAddress_[address];
        if (total_ >= maxTotal_ || mine >= maxPerAddress_) {
            if (mine == 0) perAddress_.erase(address);
            return {};
        }
        ++total_;
        ++mine;
        auto self = shared_from_this();
        return std::shared_ptr<void>(static_cast<void*>(self.get()), [self, address](void*) { self->release(address); });
    }
    std::size_t total() const { return total_; }

private:
    void release(const std::string& address) {
        --total_;
        auto it = perAddress_.find(address);
        if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
    }

    std::size_t maxTotal_;
    std::size_t maxPerAddress_;
    std::size_t total_ = 0;
    std::unordered_map<std::string, std::size_t> perAddress_;
};

}  // namespace velicor
