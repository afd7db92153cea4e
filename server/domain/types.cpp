#include "domain/types.h"

namespace velicor {

const MemberRow* ServerData::member(const std::string& userId) const {
    for (const auto& m : members)
        if (m.userId == userId) return &m;
    return nullptr;
}

const RoleRow* ServerData::role(const std::string& roleId) const {
    for (const auto& r : roles)
        if (r.id == roleId) return &r;
    return nullptr;
}

const ChannelRow* ServerData::channel(const std::string& channelId) const {
    for (const auto& c : textChannels)
        if (c.id == channelId) return &c;
    for (const auto& c : voiceRooms)
        if (c.id == channelId) return &c;
    return nullptr;
}

const CategoryRow* ServerData::category(const std::string& categoryId) const {
    for (const auto& c : categories)
        if (c.id == categoryId) return &c;
    return nullptr;
}

}  // namespace velicor
