#pragma once
// The one storage interface. Handlers and the gateway see only this; SQLite is the
// default implementation and PostgreSQL the other (store/open_store.h picks one).
//
// Threading: one instance is used from one thread only (the server opens one
// connection for the network thread's reads and one for the storage thread);
// implementations need no locks.
//
// Calls answer rows (domain/types.h); JSON records and the rules of who may do
// what live above, in service/ and api/.
//
// Errors: broken infrastructure (disk, corrupt file, a lock held too long, a lost
// connection) throws StorageError; expected outcomes are optionals and bools.
#include <optional>
#include <string>
#include <vector>

#include "domain/types.h"

namespace velicor {

class Store {
public:
    Store() = default;
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // ---- Transactions. Use the Transaction guard below; nested use is not supported.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // ---- Accounts and sessions
    // None when the (normalised) e-mail is taken.
    virtual std::optional<UserRow> createUser(const std::string& name, const std::string& email,
                                       const std::string& passwordHash, Millis now) = 0;
    virtual std::optional<UserRow> user(const std::string& userId) = 0;
    virtual std::optional<UserRow> userByEmail(const std::string& email) = 0;
    virtual std::vector<UserRow> usersByName(const std::string& exactName) = 0;
    virtual std::optional<std::string> passwordHash(const std::string& userId) = 0;
    virtual void setPasswordHash(const std::string& userId, const std::string& hash) = 0;
    virtual void setUserName(const std::string& userId, const std::string& name) = 0;
    virtual void setUserImage(const std::string& userId, const std::optional<std::string>& fileName) = 0;

    // Sessions are found by the SHA-256 of the bearer token; the token itself is never stored.
    virtual SessionRow createSession(const std::string& userId, const std::string& tokenHash, Millis now,
                                     Millis expiresAt) = 0;
    virtual std::optional<SessionRow> sessionByTokenHash(const std::string& tokenHash, Millis now) = 0;
    virtual void deleteSession(const std::string& tokenHash) = 0;
    virtual void deleteOtherSessions(const std::string& userId, const std::string& keepTokenHash) = 0;
    // Drops sessions past their expiry; answers how many.
    virtual int purgeExpiredSessions(Millis now) = 0;
    // The gateway's "hello": the user a bearer token belongs to, if it is valid now.
    std::optional<UserRow> userForToken(const std::string& bearerToken, Millis now);

    // ---- Servers
    virtual std::string createServer(const std::string& ownerId, const std::string& name,
                                     const std::string& inviteCode, Millis now) = 0;
    virtual std::optional<ServerData> server(const std::string& serverId) = 0;
    // The user's servers in his own order.
    virtual std::vector<ServerData> serversOfUser(const std::string& userId) = 0;
    virtual std::vector<std::string> serverIdsOfUser(const std::string& userId) = 0;  // same order
    virtual std::optional<std::string> serverIdByInvite(const std::string& inviteCode) = 0;
    virtual bool inviteCodeTaken(const std::string& inviteCode) = 0;
    virtual void renameServer(const std::string& serverId, const std::string& name) = 0;
    virtual void setServerImage(const std::string& serverId, const std::optional<std::string>& fileName) = 0;
    virtual void setInviteCode(const std::string& serverId, const std::string& inviteCode) = 0;
    // Ids not among the user's servers are ignored; servers not named keep their relative order after the named.
    virtual void setServerOrder(const std::string& userId, const std::vector<std::string>& serverIds) = 0;
    virtual std::vector<std::string> memberIds(const std::string& serverId) = 0;
    virtual bool isMember(const std::string& serverId, const std::string& userId) = 0;
    virtual void addMember(const std::string& serverId, const std::string& userId, Millis now) = 0;
    virtual void removeMember(const std::string& serverId, const std::string& userId) = 0;
    virtual void setMemberRoles(const std::string& serverId, const std::string& userId,
                                const std::vector<std::string>& roleIds) = 0;
    virtual void setMemberVoiceMuted(const std::string& serverId, const std::string& userId, bool muted) = 0;

    // ---- Bans
    virtual bool isBanned(const std::string& serverId, const std::string& userId) = 0;
    virtual void addBan(const std::string& serverId, const std::string& userId, const std::string& byUserId,
                        Millis now) = 0;
    virtual bool removeBan(const std::string& serverId, const std::string& userId) = 0;
    virtual std::vector<BanRow> bans(const std::string& serverId) = 0;

    // ---- Categories and channels. New ones go last.
    virtual std::string addCategory(const std::string& serverId, const std::string& name) = 0;
    virtual std::optional<CategoryRow> category(const std::string& categoryId) = 0;
    // Its channels stay, outside any category.
    virtual void deleteCategory(const std::string& categoryId) = 0;
    virtual void setCategoryOrder(const std::vector<std::string>& orderedIds) = 0;
    virtual std::string addChannel(const std::string& serverId, ChannelKind kind, const std::string& name,
                                   const std::optional<std::string>& categoryId) = 0;
    // A text channel or voice room by id.
    virtual std::optional<ChannelRow> channel(const std::string& channelId) = 0;
    virtual void setChannelCategory(const std::string& channelId, const std::optional<std::string>& categoryId) = 0;
    virtual void setChannelOrder(const std::vector<std::string>& orderedIds) = 0;
    // The gateway's lookups: the server of a voice room / of a text channel.
    std::optional<std::string> serverOfVoiceRoom(const std::string& roomId);
    std::optional<std::string> serverOfTextChannel(const std::string& channelId);

    // ---- Roles. New ones go last (lowest in the hierarchy).
    virtual std::string addRole(const RoleRow& role) = 0;
    virtual std::optional<RoleRow> role(const std::string& roleId) = 0;
    virtual void updateRole(const RoleRow& role) = 0;
    virtual void deleteRole(const std::string& roleId) = 0;  // also taken from every member
    virtual void setRoleOrder(const std::vector<std::string>& orderedIds) = 0;

    // ---- Messages
    // Newest `limit` messages (before the message `beforeId` when given), oldest first.
    virtual MessagePageRow messages(const std::string& channelId, const std::optional<std::string>& beforeId,
                                    int limit) = 0;
    virtual MessageRow addMessage(const std::string& channelId, const UserRow& author, const std::string& content,
                                  Millis now) = 0;
    // The number of the last message stored in any channel (0: none).
    virtual std::int64_t latestMessageSeq() = 0;

    // ---- Direct conversations
    // The conversation of the pair, created when missing (idempotent per pair).
    virtual std::string openDm(const std::string& userA, const std::string& userB, Millis now) = 0;
    // The conversation as `viewerId` sees it; none when he is not a participant.
    virtual std::optional<DmRow> dm(const std::string& dmId, const std::string& viewerId) = 0;
    virtual std::vector<DmRow> dmsOfUser(const std::string& userId) = 0;  // newest activity first
    virtual std::vector<std::string> dmParticipants(const std::string& dmId) = 0;
    // After a new message: the others' unread grows by one and updatedAt moves.
    virtual void dmMessageAdded(const std::string& dmId, const std::string& authorId, Millis now) = 0;
    virtual void markDmRead(const std::string& dmId, const std::string& userId) = 0;

    // ---- Friends
    virtual std::optional<FriendLink> friendLink(const std::string& linkId) = 0;
    virtual std::optional<FriendLink> friendLinkBetween(const std::string& userA, const std::string& userB) = 0;
    virtual std::string addFriendRequest(const std::string& fromUserId, const std::string& toUserId, Millis now) = 0;
    virtual void acceptFriendLink(const std::string& linkId) = 0;
    virtual void deleteFriendLink(const std::string& linkId) = 0;
    virtual FriendListsRow friendLists(const std::string& userId) = 0;
    virtual std::vector<std::string> friendIds(const std::string& userId) = 0;  // accepted friendships only

    // ---- Missions
    virtual std::vector<QuestRow> quests(const std::string& serverId) = 0;  // oldest first
    virtual std::string addQuest(const std::string& serverId, const std::string& title, const std::string& createdBy,
                                 Millis now) = 0;
    virtual std::optional<QuestRow> quest(const std::string& questId) = 0;
    virtual void updateQuest(const QuestRow& quest) = 0;
    virtual void deleteQuest(const std::string& questId) = 0;
    virtual void deleteDoneQuests(const std::string& serverId) = 0;
};

// Rolls back unless committed; keeps failed requests from storing anything.
class Transaction {
public:
    explicit Transaction(Store& store) : store_(store) { store_.begin(); }
    ~Transaction() {
        if (!done_) {
            try {
                store_.rollback();
            } catch (...) {  // a failed rollback must not hide the original failure
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        store_.commit();
        done_ = true;
    }

private:
    Store& store_;
    bool done_ = false;
};

}  // namespace velicor
