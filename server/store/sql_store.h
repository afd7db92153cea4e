#pragma once
// Both stores' statements, written once: the SQL they send is the same in
// SQLite and PostgreSQL (placeholders "?", upserts with ON CONFLICT, ties broken
// by rowid), and each store's connection type (sqlite::Db, pg::Conn) offers the
// same prepare/with/step/run/changes calls. The stores themselves add opening,
// migrations and transactions.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "store/store.h"

namespace velicor {

// An older program must not write into tables it does not understand.
inline void refuseNewerSchema(int have, int want) {
    if (have > want)
        throw std::runtime_error("database schema version " + std::to_string(have) +
                                 " is newer than this program knows (" + std::to_string(want) +
                                 "); run a newer velicor-server");
}

template <class Db>
class SqlStore : public Store {
public:
    int purgeExpiredSessions(Millis now) override;

    std::optional<UserRow> createUser(const std::string& name, const std::string& email, const std::string& passwordHash,
                               Millis now) override;
    std::optional<UserRow> user(const std::string& userId) override;
    std::optional<UserRow> userByEmail(const std::string& email) override;
    std::vector<UserRow> usersByName(const std::string& exactName) override;
    std::optional<std::string> passwordHash(const std::string& userId) override;
    void setPasswordHash(const std::string& userId, const std::string& hash) override;
    void setUserName(const std::string& userId, const std::string& name) override;
    void setUserImage(const std::string& userId, const std::optional<std::string>& fileName) override;
    SessionRow createSession(const std::string& userId, const std::string& tokenHash, Millis now,
                             Millis expiresAt) override;
    std::optional<SessionRow> sessionByTokenHash(const std::string& tokenHash, Millis now) override;
    void deleteSession(const std::string& tokenHash) override;
    void deleteOtherSessions(const std::string& userId, const std::string& keepTokenHash) override;

    std::string createServer(const std::string& ownerId, const std::string& name, const std::string& inviteCode,
                             Millis now) override;
    std::optional<ServerData> server(const std::string& serverId) override;
    std::vector<ServerData> serversOfUser(const std::string& userId) override;
    std::vector<std::string> serverIdsOfUser(const std::string& userId) override;
    std::optional<std::string> serverIdByInvite(const std::string& inviteCode) override;
    bool inviteCodeTaken(const std::string& inviteCode) override;
    void renameServer(const std::string& serverId, const std::string& name) override;
    void setServerImage(const std::string& serverId, const std::optional<std::string>& fileName) override;
    void setInviteCode(const std::string& serverId, const std::string& inviteCode) override;
    void setServerOrder(const std::string& userId, const std::vector<std::string>& serverIds) override;
    std::vector<std::string> memberIds(const std::string& serverId) override;
    bool isMember(const std::string& serverId, const std::string& userId) override;
    void addMember(const std::string& serverId, const std::string& userId, Millis now) override;
    void removeMember(const std::string& serverId, const std::string& userId) override;
    void setMemberRoles(const std::string& serverId, const std::string& userId,
                        const std::vector<std::string>& roleIds) override;
    void setMemberVoiceMuted(const std::string& serverId, const std::string& userId, bool muted) override;

    bool isBanned(const std::string& serverId, const std::string& userId) override;
    void addBan(const std::string& serverId, const std::string& userId, const std::string& byUserId,
                Millis now) override;
    bool removeBan(const std::string& serverId, const std::string& userId) override;
    std::vector<BanRow> bans(const std::string& serverId) override;

    std::string addCategory(const std::string& serverId, const std::string& name) override;
    std::optional<CategoryRow> category(const std::string& categoryId) override;
    void deleteCategory(const std::string& categoryId) override;
    void setCategoryOrder(const std::vector<std::string>& orderedIds) override;
    std::string addChannel(const std::string& serverId, ChannelKind kind, const std::string& name,
                           const std::optional<std::string>& categoryId) override;
    std::optional<ChannelRow> channel(const std::string& channelId) override;
    void setChannelCategory(const std::string& channelId, const std::optional<std::string>& categoryId) override;
    void setChannelOrder(const std::vector<std::string>& orderedIds) override;

    std::string addRole(const RoleRow& role) override;
    std::optional<RoleRow> role(const std::string& roleId) override;
    void updateRole(const RoleRow& role) override;
    void deleteRole(const std::string& roleId) override;
    void setRoleOrder(const std::vector<std::string>& orderedIds) override;

    MessagePageRow messages(const std::string& channelId, const std::optional<std::string>& beforeId,
                            int limit) override;
    MessageRow addMessage(const std::string& channelId, const UserRow& author, const std::string& content,
                          Millis now) override;
    std::int64_t latestMessageSeq() override;

    std::string openDm(const std::string& userA, const std::string& userB, Millis now) override;
    std::optional<DmRow> dm(const std::string& dmId, const std::string& viewerId) override;
    std::vector<DmRow> dmsOfUser(const std::string& userId) override;
    std::vector<std::string> dmParticipants(const std::string& dmId) override;
    void dmMessageAdded(const std::string& dmId, const std::string& authorId, Millis now) override;
    void markDmRead(const std::string& dmId, const std::string& userId) override;

    std::optional<FriendLink> friendLink(const std::string& linkId) override;
    std::optional<FriendLink> friendLinkBetween(const std::string& userA, const std::string& userB) override;
    std::string addFriendRequest(const std::string& fromUserId, const std::string& toUserId, Millis now) override;
    void acceptFriendLink(const std::string& linkId) override;
    void deleteFriendLink(const std::string& linkId) override;
    FriendListsRow friendLists(const std::string& userId) override;
    std::vector<std::string> friendIds(const std::string& userId) override;

    std::vector<QuestRow> quests(const std::string& serverId) override;
    std::string addQuest(const std::string& serverId, const std::string& title, const std::string& createdBy,
                         Millis now) override;
    std::optional<QuestRow> quest(const std::string& questId) override;
    void updateQuest(const QuestRow& quest) override;
    void deleteQuest(const std::string& questId) override;
    void deleteDoneQuests(const std::string& serverId) override;

protected:
    template <class... Args>
    explicit SqlStore(Args&&... args) : db_(std::forward<Args>(args)...) {}

    void migrate();
    void loadServerParts(ServerData& s);
    std::optional<MessageRow> lastMessage(const std::string& channelId);
    void setOrder(std::string_view table, const std::vector<std::string>& orderedIds);
    // Runs `write`, a read-then-write sequence (the next place in a list), while no
    // other connection of the database runs one of the same scopes: PostgreSQL's
    // read committed would let two of them read the same "last" (pg::Conn takes an
    // advisory lock per scope); SQLite's single writer lock already keeps them apart.
    template <class F>
    void serialised(std::vector<std::string> scopes, F&& write) {
        if constexpr (requires(Db& d) { d.serialised(scopes, write); }) {
            db_.serialised(std::move(scopes), write);
        } else {
            write();
        }
    }


    Db db_;
};

}  // namespace velicor
