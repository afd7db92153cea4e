#pragma once
// SqlStore's messages, direct conversations, friends and missions: included by the two files that instantiate
// it (sqlite_store.cpp, pg_store.cpp), nowhere else.
#include <algorithm>

#include "core/crypto.h"
#include "store/row_readers.h"
#include "store/sql_store.h"

namespace velicor {

// ---- Messages

template <class Db>
MessagePageRow SqlStore<Db>::messages(const std::string& channelId, const std::optional<std::string>& beforeId,
                                     int limit) {
    MessagePageRow page;
    std::string sql = std::string("SELECT ") + kMessageCols + " FROM messages WHERE channel_id = ?";
    if (beforeId) sql += " AND seq < COALESCE((SELECT seq FROM messages WHERE id = ? AND channel_id = ?), -1)";
    sql += " ORDER BY seq DESC LIMIT ?";
    auto q = db_.prepare(sql);
    if (beforeId)
        q.with(channelId, *beforeId, channelId, static_cast<std::int64_t>(limit) + 1);
    else
        q.with(channelId, static_cast<std::int64_t>(limit) + 1);
    while (q.step()) page.messages.push_back(readMessage(q));
    if (page.messages.size() > static_cast<std::size_t>(limit)) {
        page.hasMore = true;
        page.messages.pop_back();
    }
    std::reverse(page.messages.begin(), page.messages.end());
    return page;
}

template <class Db>
MessageRow SqlStore<Db>::addMessage(const std::string& channelId, const UserRow& author, const std::string& content,
                                   Millis now) {
    MessageRow m{newId(), channelId, author.id, author.name, author.image, content, now};
    // Writers of one channel take turns until they commit, so the order of `seq`
    // within a channel is the order its messages became visible: a reader never
    // sees a later message before an earlier one, and every instance of a cluster
    // can deliver them in that order (each names its predecessor).
    serialised({"channel:" + channelId}, [&] {
        auto q = db_.prepare(std::string("INSERT INTO messages (") + kMessageCols +
                             ") VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING seq");
        q.with(m.id, m.channelId, m.authorId, m.authorName, m.authorImage, m.content, m.createdAt);
        if (q.step()) m.seq = q.integer(0);
        auto prev = db_.prepare("SELECT COALESCE(MAX(seq), 0) FROM messages WHERE channel_id = ? AND seq < ?");
        prev.with(channelId, m.seq);
        if (prev.step()) m.prevSeq = prev.integer(0);
    });
    return m;
}

template <class Db>
std::int64_t SqlStore<Db>::latestMessageSeq() {
    auto q = db_.prepare("SELECT COALESCE(MAX(seq), 0) FROM messages");
    return q.step() ? q.integer(0) : 0;
}

template <class Db>
std::optional<MessageRow> SqlStore<Db>::lastMessage(const std::string& channelId) {
    auto q = db_.prepare(std::string("SELECT ") + kMessageCols +
                         " FROM messages WHERE channel_id = ? ORDER BY seq DESC LIMIT 1");
    q.with(channelId);
    if (!q.step()) return std::nullopt;
    return readMessage(q);
}

// ---- Direct conversations

template <class Db>
std::string SqlStore<Db>::openDm(const std::string& userA, const std::string& userB, Millis now) {
    const std::string& a = std::min(userA, userB);
    const std::string& b = std::max(userA, userB);
    {
        auto q = db_.prepare("SELECT id FROM dms WHERE user_a = ? AND user_b = ?");
        q.with(a, b);
        if (q.step()) return q.text(0);
    }
    const std::string id = newId();
    db_.prepare("INSERT INTO dms (id, user_a, user_b, created_at, updated_at) VALUES (?, ?, ?, ?, ?)")
        .with(id, a, b, now, now)
        .run();
    return id;
}

template <class Db>
std::optional<DmRow> SqlStore<Db>::dm(const std::string& dmId, const std::string& viewerId) {
    std::string otherId;
    DmRow row;
    {
        auto q = db_.prepare(
            "SELECT user_a, user_b, unread_a, unread_b, updated_at FROM dms WHERE id = ? AND (user_a = ? OR user_b = ?)");
        q.with(dmId, viewerId, viewerId);
        if (!q.step()) return std::nullopt;
        const bool viewerIsA = q.text(0) == viewerId;
        otherId = viewerIsA ? q.text(1) : q.text(0);
        row.unread = viewerIsA ? q.integer(2) : q.integer(3);
        row.updatedAt = q.integer(4);
    }
    auto other = user(otherId);
    if (!other) return std::nullopt;
    other->email.clear();
    row.id = dmId;
    row.other = std::move(*other);
    row.lastMessage = lastMessage(dmId);
    return row;
}

template <class Db>
std::vector<DmRow> SqlStore<Db>::dmsOfUser(const std::string& userId) {
    std::vector<std::string> ids;
    {
        auto q = db_.prepare("SELECT id FROM dms WHERE user_a = ? OR user_b = ? ORDER BY updated_at DESC, id");
        q.with(userId, userId);
        while (q.step()) ids.push_back(q.text(0));
    }
    std::vector<DmRow> out;
    for (const auto& id : ids)
        if (auto d = dm(id, userId)) out.push_back(std::move(*d));
    return out;
}

template <class Db>
std::vector<std::string> SqlStore<Db>::dmParticipants(const std::string& dmId) {
    auto q = db_.prepare("SELECT user_a, user_b FROM dms WHERE id = ?");
    q.with(dmId);
    if (!q.step()) return {};
    return {q.text(0), q.text(1)};
}

template <class Db>
void SqlStore<Db>::dmMessageAdded(const std::string& dmId, const std::string& authorId, Millis now) {
    db_.prepare("UPDATE dms SET updated_at = CASE WHEN updated_at > ? THEN updated_at ELSE ? END, "
                "unread_a = unread_a + (CASE WHEN user_a = ? THEN 0 ELSE 1 END), "
                "unread_b = unread_b + (CASE WHEN user_b = ? THEN 0 ELSE 1 END) WHERE id = ?")
        .with(now, now, authorId, authorId, dmId)
        .run();
}

template <class Db>
void SqlStore<Db>::markDmRead(const std::string& dmId, const std::string& userId) {
    db_.prepare("UPDATE dms SET unread_a = CASE WHEN user_a = ? THEN 0 ELSE unread_a END, "
                "unread_b = CASE WHEN user_b = ? THEN 0 ELSE unread_b END WHERE id = ?")
        .with(userId, userId, dmId)
        .run();
}

// ---- Friends

template <class Db>
std::optional<FriendLink> SqlStore<Db>::friendLink(const std::string& linkId) {
    auto q = db_.prepare("SELECT id, from_user, to_user, accepted FROM friend_links WHERE id = ?");
    q.with(linkId);
    if (!q.step()) return std::nullopt;
    return FriendLink{q.text(0), q.text(1), q.text(2), q.boolean(3)};
}

template <class Db>
std::optional<FriendLink> SqlStore<Db>::friendLinkBetween(const std::string& userA, const std::string& userB) {
    auto q = db_.prepare("SELECT id, from_user, to_user, accepted FROM friend_links WHERE pair_key = ?");
    q.with(pairKey(userA, userB));
    if (!q.step()) return std::nullopt;
    return FriendLink{q.text(0), q.text(1), q.text(2), q.boolean(3)};
}

template <class Db>
std::string SqlStore<Db>::addFriendRequest(const std::string& fromUserId, const std::string& toUserId, Millis now) {
    const std::string id = newId();
    db_.prepare("INSERT INTO friend_links (id, from_user, to_user, pair_key, created_at) VALUES (?, ?, ?, ?, ?)")
        .with(id, fromUserId, toUserId, pairKey(fromUserId, toUserId), now)
        .run();
    return id;
}

template <class Db>
void SqlStore<Db>::acceptFriendLink(const std::string& linkId) {
    db_.prepare("UPDATE friend_links SET accepted = 1 WHERE id = ?").with(linkId).run();
}

template <class Db>
void SqlStore<Db>::deleteFriendLink(const std::string& linkId) {
    db_.prepare("DELETE FROM friend_links WHERE id = ?").with(linkId).run();
}

template <class Db>
FriendListsRow SqlStore<Db>::friendLists(const std::string& userId) {
    FriendListsRow lists;
    auto q = db_.prepare(std::string("SELECT f.id, f.from_user, f.accepted, ") + kUserCols +
                         " FROM friend_links f JOIN users u ON u.id = "
                         "(CASE WHEN f.from_user = ? THEN f.to_user ELSE f.from_user END) "
                         "WHERE f.from_user = ? OR f.to_user = ? ORDER BY u.name, f.created_at");
    q.with(userId, userId, userId);
    while (q.step()) {
        FriendEntryRow e{q.text(0), readUser(q, 3)};
        e.user.email.clear();
        if (q.boolean(2))
            lists.friends.push_back(std::move(e));
        else if (q.text(1) == userId)
            lists.outgoing.push_back(std::move(e));
        else
            lists.incoming.push_back(std::move(e));
    }
    return lists;
}

template <class Db>
std::vector<std::string> SqlStore<Db>::friendIds(const std::string& userId) {
    auto q = db_.prepare("SELECT CASE WHEN from_user = ? THEN to_user ELSE from_user END FROM friend_links "
                         "WHERE accepted = 1 AND (from_user = ? OR to_user = ?)");
    q.with(userId, userId, userId);
    std::vector<std::string> out;
    while (q.step()) out.push_back(q.text(0));
    return out;
}

// ---- Missions

template <class Db>
std::vector<QuestRow> SqlStore<Db>::quests(const std::string& serverId) {
    auto q = db_.prepare(std::string("SELECT ") + kQuestCols + " FROM quests WHERE server_id = ? ORDER BY seq");
    q.with(serverId);
    std::vector<QuestRow> out;
    while (q.step()) out.push_back(readQuest(q));
    return out;
}

template <class Db>
std::string SqlStore<Db>::addQuest(const std::string& serverId, const std::string& title, const std::string& createdBy,
                                  Millis now) {
    const std::string id = newId();
    db_.prepare("INSERT INTO quests (id, server_id, title, created_by, created_at) VALUES (?, ?, ?, ?, ?)")
        .with(id, serverId, title, createdBy, now)
        .run();
    return id;
}

template <class Db>
std::optional<QuestRow> SqlStore<Db>::quest(const std::string& questId) {
    auto q = db_.prepare(std::string("SELECT ") + kQuestCols + " FROM quests WHERE id = ?");
    q.with(questId);
    if (!q.step()) return std::nullopt;
    return readQuest(q);
}

template <class Db>
void SqlStore<Db>::updateQuest(const QuestRow& quest) {
    db_.prepare("UPDATE quests SET title = ?, done = ?, done_by = ? WHERE id = ?")
        .with(quest.title, quest.done, quest.doneBy, quest.id)
        .run();
}

template <class Db>
void SqlStore<Db>::deleteQuest(const std::string& questId) {
    db_.prepare("DELETE FROM quests WHERE id = ?").with(questId).run();
}

template <class Db>
void SqlStore<Db>::deleteDoneQuests(const std::string& serverId) {
    db_.prepare("DELETE FROM quests WHERE server_id = ? AND done = 1").with(serverId).run();
}

}  // namespace velicor
