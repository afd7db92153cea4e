#pragma once
// JSON records of the client contract, built from store rows. REST answers and
// gateway frames use these same builders so both always agree.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>

#include "domain/types.h"

namespace velicor {

// Turns a stored media file name into the absolute URL the client uses as img src.
class MediaUrls {
public:
    MediaUrls() = default;
    explicit MediaUrls(std::string publicOrigin) : base_(std::move(publicOrigin) + "/media/") {}
    std::optional<std::string> url(const std::optional<std::string>& fileName) const {
        if (!fileName || fileName->empty()) return std::nullopt;
        return base_ + *fileName;
    }

private:
    std::string base_ = "/media/";
};

namespace records {

boost::json::object userSummary(const UserRow& u, const MediaUrls& urls);
boost::json::object role(const RoleRow& r);
boost::json::object member(const MemberRow& m, const MediaUrls& urls);
boost::json::object category(const CategoryRow& c);
boost::json::object channel(const ChannelRow& c);
boost::json::object server(const ServerData& s, const MediaUrls& urls);
boost::json::object message(const MessageRow& m, const MediaUrls& urls);
boost::json::object messagePage(const MessagePageRow& p, const MediaUrls& urls);
boost::json::object dmChannel(const DmRow& d, const MediaUrls& urls);
boost::json::object quest(const QuestRow& q);
boost::json::object questList(const std::vector<QuestRow>& quests);
boost::json::object friendLists(const FriendListsRow& f, const MediaUrls& urls);
boost::json::object banList(const std::vector<BanRow>& bans, const MediaUrls& urls);
boost::json::object error(const std::string& code, const std::string& message);

}  // namespace records
}  // namespace velicor
