#include <algorithm>

#include "api/body.h"
#include "api/guard.h"
#include "api/handlers.h"

namespace json = boost::json;

namespace velicor::api {
namespace {

ChannelKind kindOf(const std::string& word) { return word == "voice" ? ChannelKind::Voice : ChannelKind::Text; }

Result<CategoryRow> categoryNamed(Services& s, const std::string& id) {
    auto cat = s.store.category(id);
    if (!cat) return apiError(Fault::CategoryNotFound);
    return std::move(*cat);
}

// A channel may only be filed under a category of its own server (or none).
Status knownCategory(const ServerData& server, const std::optional<std::string>& categoryId) {
    if (categoryId && !server.category(*categoryId)) return invalidBody("Categoria desconhecida neste servidor.");
    return Ok{};
}

// The client says which list the channel sits in; a channel of the other kind is not the one it means.
Result<ChannelRow> channelNamed(Services& s, const std::string& id, const std::string& kind) {
    auto ch = s.store.channel(id);
    if (!ch || ch->kind != kindOf(kind)) return apiError(Fault::ChannelNotFound);
    return std::move(*ch);
}

// Swaps `id` with its neighbour among `siblings` (ids in position order) inside the
// full ordered list `all`; false when it is already at that end.
bool swapWithNeighbour(std::vector<std::string>& all, const std::vector<std::string>& siblings,
                       const std::string& id, bool up) {
    auto it = std::find(siblings.begin(), siblings.end(), id);
    if (it == siblings.end()) return false;
    if (up ? it == siblings.begin() : std::next(it) == siblings.end()) return false;
    const std::string& other = up ? *std::prev(it) : *std::next(it);
    auto a = std::find(all.begin(), all.end(), id);
    auto b = std::find(all.begin(), all.end(), other);
    std::iter_swap(a, b);
    return true;
}

}  // namespace

Reply createCategory(Services& s, Request& req) {
    VELICOR_TRY(server, serverWithPermission(s, req.param(0), req.me().id, perm::MANAGE_CHANNELS));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(name, body.text("name", 1, 40));
    s.store.addCategory(server.id, name);
    return serverChanged(s, server.id);
}

Reply moveCategory(Services& s, Request& req) {
    VELICOR_TRY(cat, categoryNamed(s, req.param(0)));
    VELICOR_TRY(server, serverWithPermission(s, cat.serverId, req.me().id, perm::MANAGE_CHANNELS));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(direction, body.oneOf("direction", {"up", "down"}));
    std::vector<std::string> ids;
    for (const auto& c : server.categories) ids.push_back(c.id);
    std::vector<std::string> order = ids;
    if (swapWithNeighbour(order, ids, cat.id, direction == "up")) {
        Transaction tx(s.store);
        s.store.setCategoryOrder(order);
        tx.commit();
    }
    return serverChanged(s, server.id);
}

Reply deleteCategory(Services& s, Request& req) {
    VELICOR_TRY(cat, categoryNamed(s, req.param(0)));
    VELICOR_TRY(server, serverWithPermission(s, cat.serverId, req.me().id, perm::MANAGE_CHANNELS));
    Transaction tx(s.store);
    s.store.deleteCategory(cat.id);
    tx.commit();
    return serverChanged(s, server.id);
}

Reply createChannel(Services& s, Request& req) {
    VELICOR_TRY(server, serverWithPermission(s, req.param(0), req.me().id, perm::MANAGE_CHANNELS));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(kind, body.oneOf("kind", {"text", "voice"}));
    VELICOR_TRY(name, body.text("name", 1, 40));
    VELICOR_TRY(categoryId, body.nullableId("categoryId", false));
    VELICOR_CHECK(knownCategory(server, categoryId));
    s.store.addChannel(server.id, kindOf(kind), name, categoryId);
    return serverChanged(s, server.id);
}

Reply moveChannel(Services& s, Request& req) {
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(direction, body.oneOf("direction", {"up", "down"}));
    VELICOR_TRY(kind, body.oneOf("kind", {"text", "voice"}));
    VELICOR_TRY(ch, channelNamed(s, req.param(0), kind));
    VELICOR_TRY(server, serverWithPermission(s, ch.serverId, req.me().id, perm::MANAGE_CHANNELS));
    const auto& list = ch.kind == ChannelKind::Voice ? server.voiceRooms : server.textChannels;
    std::vector<std::string> all, siblings;
    for (const auto& c : list) {
        all.push_back(c.id);
        if (c.categoryId == ch.categoryId) siblings.push_back(c.id);
    }
    if (swapWithNeighbour(all, siblings, ch.id, direction == "up")) {
        Transaction tx(s.store);
        s.store.setChannelOrder(all);
        tx.commit();
    }
    return serverChanged(s, server.id);
}

Reply setChannelCategory(Services& s, Request& req) {
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(kind, body.oneOf("kind", {"text", "voice"}));
    VELICOR_TRY(categoryId, body.nullableId("categoryId", true));
    VELICOR_TRY(ch, channelNamed(s, req.param(0), kind));
    VELICOR_TRY(server, serverWithPermission(s, ch.serverId, req.me().id, perm::MANAGE_CHANNELS));
    VELICOR_CHECK(knownCategory(server, categoryId));
    s.store.setChannelCategory(ch.id, categoryId);
    return serverChanged(s, server.id);
}

Reply channelMessages(Services& s, Request& req) {
    int limit = 50;
    if (auto it = req.query.find("limit"); it != req.query.end()) {
        const std::string& t = it->second;
        if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(t) < 1 || std::stoi(t) > 100)
            return Reply::error(invalidBody("\"limit\" deve ser um número de 1 a 100."));
        limit = std::stoi(t);
    }
    std::optional<std::string> before;
    if (auto it = req.query.find("before"); it != req.query.end() && !it->second.empty()) before = it->second;
    const std::string& channelId = req.param(0);
    if (!s.chat.canReadChannel(req.me().id, channelId)) {
        const bool exists = s.store.channel(channelId) || !s.store.dmParticipants(channelId).empty();
        if (exists) return Reply::error(Fault::NoChannelAccess);
        return Reply::error(Fault::ChannelNotFound);
    }
    return Reply::json(s.chat.messagePage(s.store.messages(channelId, before, limit)));
}

}  // namespace velicor::api
