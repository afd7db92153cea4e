#pragma once
// Plain rows the store hands out. Picture fields hold the stored media file name;
// records.h turns them into URLs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velicor {

using Millis = std::int64_t;

struct UserRow {
    std::string id;
    std::string name;
    std::string email;
    std::optional<std::string> image;
};

struct RoleRow {
    std::string id;
    std::string serverId;
    std::string name;
    std::optional<std::string> color;
    std::int64_t position = 0;
    bool hoist = false;
    std::int64_t permissions = 0;
};

struct MemberRow {
    std::string userId;
    std::string name;
    std::optional<std::string> image;
    std::vector<std::string> roleIds;
    bool voiceMuted = false;
};

struct CategoryRow {
    std::string id;
    std::string serverId;
    std::string name;
    std::int64_t position = 0;
};

enum class ChannelKind { Text, Voice };

struct ChannelRow {
    std::string id;
    std::string serverId;
    std::string name;
    std::int64_t position = 0;
    std::optional<std::string> categoryId;
    ChannelKind kind = ChannelKind::Text;
};

// A server with everything its record shows; lists ordered by position.
struct ServerData {
    std::string id;
    std::string name;
    std::string ownerId;
    std::string inviteCode;
    std::optional<std::string> image;
    std::vector<RoleRow> roles;
    std::vector<CategoryRow> categories;
    std::vector<ChannelRow> textChannels;
    std::vector<ChannelRow> voiceRooms;
    std::vector<MemberRow> members;

    const MemberRow* member(const std::string& userId) const;
    const RoleRow* role(const std::string& roleId) const;
    const ChannelRow* channel(const std::string& channelId) const;  // text or voice
    const CategoryRow* category(const std::string& categoryId) const;
};

struct MessageRow {
    std::string id;
    std::string channelId;
    std::string authorId;
    std::string authorName;
    std::optional<std::string> authorImage;
    std::string content;
    Millis createdAt = 0;
    // Set by addMessage: its place among all messages, and that of its channel's previous one (0: none).
    std::int64_t seq = 0;
    std::int64_t prevSeq = 0;
};

struct MessagePageRow {
    std::vector<MessageRow> messages;  // oldest first
    bool hasMore = false;
};

// A direct conversation as one participant sees it.
struct DmRow {
    std::string id;
    UserRow other;
    std::optional<MessageRow> lastMessage;
    std::int64_t unread = 0;
    Millis updatedAt = 0;
};

struct QuestRow {
    std::string id;
    std::string serverId;
    std::string title;
    bool done = false;
    std::optional<std::string> doneBy;
    std::string createdBy;
    Millis createdAt = 0;
};

struct FriendLink {
    std::string id;
    std::string fromUserId;  // who asked
    std::string toUserId;
    bool accepted = false;
};

struct FriendEntryRow {
    std::string linkId;
    UserRow user;
};

struct FriendListsRow {
    std::vector<FriendEntryRow> friends;
    std::vector<FriendEntryRow> incoming;
    std::vector<FriendEntryRow> outgoing;
};

struct BanRow {
    UserRow user;
    Millis createdAt = 0;
};

struct SessionRow {
    std::string id;
    std::string userId;
    Millis createdAt = 0;
    Millis expiresAt = 0;
};

}  // namespace velicor
