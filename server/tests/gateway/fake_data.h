// In-memory GatewayData for hub tests: a few users, servers, a conversation
// and friendships, with just enough of each record to check who gets what.
#pragma once

#include <algorithm>
#include <map>
#include <set>

#include "core/errors.h"
#include "gateway/data.h"

namespace velicor::gateway::testing {

struct FakeServer {
    std::vector<std::string> members;
    std::set<std::string> textChannels;
    std::set<std::string> voiceRooms;
};

struct FakeDm {
    std::vector<std::string> participants;
    std::map<std::string, int> unread;
};

class FakeData : public GatewayData {
public:
    std::map<std::string, std::string> names;   // user id -> name
    std::map<std::string, std::string> tokens;  // token -> user id
    std::map<std::string, FakeServer> servers;  // in each user's order of creation
    std::set<std::pair<std::string, std::string>> friendships;
    std::map<std::string, FakeDm> dms;
    std::vector<std::string> stored;  // contents of committed messages
    int nextMessage = 1;

    void befriend(const std::string& a, const std::string& b) { friendships.insert(std::minmax(a, b)); }

    std::optional<Identity> userForToken(const std::string& token) override {
        auto it = tokens.find(token);
        if (it == tokens.end()) return std::nullopt;
        return Identity{it->second, names.at(it->second)};
    }
    std::optional<Identity> user(const std::string& id) override {
        if (!names.count(id)) return std::nullopt;
        return Identity{id, names.at(id)};
    }
    std::optional<boost::json::object> userSummary(const std::string& id) override {
        if (!names.count(id)) return std::nullopt;
        return boost::json::object{{"id", id}, {"name", names.at(id)}, {"image", nullptr}};
    }
    std::vector<std::string> serverIdsOf(const std::string& userId) override {
        std::vector<std::string> ids;
        for (const auto& [id, s] : servers) {
            if (has(s.members, userId)) ids.push_back(id);
        }
        return ids;
    }
    std::vector<std::string> memberIds(const std::string& serverId) override {
        auto it = servers.find(serverId);
        return it == servers.end() ? std::vector<std::string>{} : it->second.members;
    }
    bool isMember(const std::string& serverId, const std::string& userId) override {
        return has(memberIds(serverId), userId);
    }
    std::vector<std::string> friendIds(const std::string& userId) override {
        std::vector<std::string> ids;
        for (const auto& [a, b] : friendships) {
            if (a == userId) ids.push_back(b);
            if (b == userId) ids.push_back(a);
        }
        return ids;
    }
    std::optional<std::string> serverOfVoiceRoom(const std::string& roomId) override {
        for (const auto& [id, s] : servers) {
            if (s.voiceRooms.count(roomId)) return id;
        }
        return std::nullopt;
    }
    std::vector<std::string> dmParticipants(const std::string& dmId) override {
        auto it = dms.find(dmId);
        return it == dms.end() ? std::vector<std::string>{} : it->second.participants;
    }
    boost::json::array serverRecordsOf(const std::string& userId) override {
        boost::json::array list;
        for (const auto& id : serverIdsOf(userId)) list.emplace_back(*serverRecord(id));
        return list;
    }
    std::optional<boost::json::object> serverRecord(const std::string& serverId) override {
        auto it = servers.find(serverId);
        if (it == servers.end()) return std::nullopt;
        boost::json::array members;
        for (const auto& m : it->second.members) members.emplace_back(m);
        return boost::json::object{{"id", serverId}, {"members", members}};
    }
    std::optional<boost::json::object> memberRecord(const std::string& serverId, const std::string& userId) override {
        if (!isMember(serverId, userId)) return std::nullopt;
        return boost::json::object{{"id", userId}, {"name", names.at(userId)}, {"roleIds", boost::json::array{}}};
    }
    boost::json::array dmRecordsOf(const std::string& userId) override {
        boost::json::array list;
        for (const auto& [id, dm] : dms) {
            if (has(dm.participants, userId)) list.emplace_back(*dmRecordFor(id, userId));
        }
        return list;
    }
    std::optional<boost::json::object> dmRecordFor(const std::string& dmId, const std::string& viewer) override {
        auto it = dms.find(dmId);
        if (it == dms.end() || !has(it->second.participants, viewer)) return std::nullopt;
        return boost::json::object{{"id", dmId}, {"unread", it->second.unread[viewer]}};
    }
    boost::json::object friendListsRecord(const std::string& userId) override {
        boost::json::array friends;
        for (const auto& f : friendIds(userId)) friends.emplace_back(f);
        return boost::json::object{{"friends", friends}, {"incoming", boost::json::array{}},
                                   {"outgoing", boost::json::array{}}};
    }
    boost::json::array questRecords(const std::string& serverId) override {
        return boost::json::array{boost::json::object{{"id", "q1"}, {"serverId", serverId}}};
    }
    Result<PostedMessage> postMessage(const std::string& author, const std::string& channel,
                                      const std::string& content) override {
        PostedMessage posted;
        for (const auto& [id, s] : servers) {
            if (s.textChannels.count(channel) && has(s.members, author)) posted.serverId = id;
        }
        if (!posted.serverId) {
            auto dm = dms.find(channel);
            if (dm == dms.end() || !has(dm->second.participants, author)) {
                return apiError(Fault::CannotWriteHere);
            }
            posted.dmId = channel;
            for (const auto& p : dm->second.participants) {
                if (p != author) ++dm->second.unread[p];
            }
        }
        stored.push_back(content);
        posted.message = {{"id", "m" + std::to_string(nextMessage++)},
                          {"channelId", channel},
                          {"authorId", author},
                          {"content", content}};
        return posted;
    }
    void markDmRead(const std::string& dmId, const std::string& userId) override { dms[dmId].unread[userId] = 0; }

private:
    static bool has(const std::vector<std::string>& v, const std::string& x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    }
};

}  // namespace velicor::gateway::testing
