#include "domain/records.h"

namespace json = boost::json;

namespace velicor::records {
namespace {

json::value nullable(const std::optional<std::string>& v) {
    if (v) return json::value(*v);
    return json::value(nullptr);
}

}  // namespace

json::object userSummary(const UserRow& u, const MediaUrls& urls) {
    return {{"id", u.id}, {"name", u.name}, {"image", nullable(urls.url(u.image))}};
}

json::object role(const RoleRow& r) {
    return {{"id", r.id},           {"serverId", r.serverId}, {"name", r.name},
            {"color", nullable(r.color)}, {"position", r.position}, {"hoist", r.hoist},
            {"permissions", r.permissions}};
}

json::object member(const MemberRow& m, const MediaUrls& urls) {
    json::array roleIds;
    for (const auto& id : m.roleIds) roleIds.emplace_back(id);
    return {{"id", m.userId},
            {"name", m.name},
            {"image", nullable(urls.url(m.image))},
            {"roleIds", std::move(roleIds)},
            {"voiceMuted", m.voiceMuted}};
}

json::object category(const CategoryRow& c) {
    return {{"id", c.id}, {"serverId", c.serverId}, {"name", c.name}, {"position", c.position}};
}

json::object channel(const ChannelRow& c) {
    return {{"id", c.id},
            {"serverId", c.serverId},
            {"name", c.name},
            {"position", c.position},
            {"categoryId", nullable(c.categoryId)}};
}

json::object server(const ServerData& s, const MediaUrls& urls) {
    json::array roles, categories, texts, voices, members;
    for (const auto& r : s.roles) roles.emplace_back(role(r));
    for (const auto& c : s.categories) categories.emplace_back(category(c));
    for (const auto& c : s.textChannels) texts.emplace_back(channel(c));
    for (const auto& c : s.voiceRooms) voices.emplace_back(channel(c));
    for (const auto& m : s.members) members.emplace_back(member(m, urls));
    return {{"id", s.id},
            {"name", s.name},
            {"ownerId", s.ownerId},
            {"inviteCode", s.inviteCode},
            {"image", nullable(urls.url(s.image))},
            {"roles", std::move(roles)},
            {"categories", std::move(categories)},
            {"textChannels", std::move(texts)},
            {"voiceRooms", std::move(voices)},
            {"members", std::move(members)}};
}

json::object message(const MessageRow& m, const MediaUrls& urls) {
    return {{"id", m.id},
            {"channelId", m.channelId},
            {"authorId", m.authorId},
            {"authorName", m.authorName},
            {"authorImage", nullable(urls.url(m.authorImage))},
            {"content", m.content},
            {"createdAt", m.createdAt}};
}

json::object messagePage(const MessagePageRow& p, const MediaUrls& urls) {
    json::array list;
    for (const auto& m : p.messages) list.emplace_back(message(m, urls));
    return {{"messages", std::move(list)}, {"hasMore", p.hasMore}};
}

json::object dmChannel(const DmRow& d, const MediaUrls& urls) {
    json::value last = nullptr;
    if (d.lastMessage) last = message(*d.lastMessage, urls);
    return {{"id", d.id},
            {"other", userSummary(d.other, urls)},
            {"lastMessage", std::move(last)},
            {"unread", d.unread},
            {"updatedAt", d.updatedAt}};
}

json::object quest(const QuestRow& q) {
    return {{"id", q.id},         {"serverId", q.serverId},   {"title", q.title},        {"done", q.done},
            {"doneBy", nullable(q.doneBy)}, {"createdBy", q.createdBy}, {"createdAt", q.createdAt}};
}

json::object questList(const std::vector<QuestRow>& quests) {
    json::array list;
    for (const auto& q : quests) list.emplace_back(quest(q));
    return {{"quests", std::move(list)}};
}

json::object friendLists(const FriendListsRow& f, const MediaUrls& urls) {
    auto entries = [&](const std::vector<FriendEntryRow>& rows) {
        json::array list;
        for (const auto& e : rows) list.emplace_back(json::object{{"id", e.linkId}, {"user", userSummary(e.user, urls)}});
        return list;
    };
    return {{"friends", entries(f.friends)}, {"incoming", entries(f.incoming)}, {"outgoing", entries(f.outgoing)}};
}

json::object banList(const std::vector<BanRow>& bans, const MediaUrls& urls) {
    json::array list;
    for (const auto& b : bans) list.emplace_back(json::object{{"user", userSummary(b.user, urls)}, {"createdAt", b.createdAt}});
    return {{"bans", std::move(list)}};
}

json::object error(const std::string& code, const std::string& message) {
    return {{"error", json::object{{"code", code}, {"message", message}}}};
}

}  // namespace velicor::records
