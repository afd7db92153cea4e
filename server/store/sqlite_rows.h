#pragma once
// Row readers and column lists shared by the SQLite store's files.
#include <string>
#include <vector>

#include "domain/types.h"
#include "store/sqlite.h"

namespace velicor {

// Versioned schema: entry N brings user_version N to N+1, inside one transaction.
const std::vector<const char*>& sqliteMigrations();

inline std::string pairKey(const std::string& a, const std::string& b) { return a < b ? a + "|" + b : b + "|" + a; }

inline UserRow readUser(sqlite::Stmt& s, int from = 0) {
    return {s.text(from), s.text(from + 1), s.text(from + 2), s.optText(from + 3)};
}

inline ChannelRow readChannel(sqlite::Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.integer(3), s.optText(4),
            s.text(5) == "voice" ? ChannelKind::Voice : ChannelKind::Text};
}

inline MessageRow readMessage(sqlite::Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.text(3), s.optText(4), s.text(5), s.integer(6)};
}

inline QuestRow readQuest(sqlite::Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.boolean(3), s.optText(4), s.text(5), s.integer(6)};
}

inline constexpr const char* kUserCols = "u.id, u.name, u.email, u.image";
inline constexpr const char* kMessageCols = "id, channel_id, author_id, author_name, author_image, content, created_at";
inline constexpr const char* kQuestCols = "id, server_id, title, done, done_by, created_by, created_at";

}  // namespace velicor
