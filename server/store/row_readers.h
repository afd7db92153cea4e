#pragma once
// Row readers and column lists shared by both stores: the column orders are the
// same in SQLite and PostgreSQL, and each store's statement type offers
// text/optText/integer/boolean by column.
#include <string>

#include "domain/types.h"

namespace velicor {

inline std::string pairKey(const std::string& a, const std::string& b) { return a < b ? a + "|" + b : b + "|" + a; }

template <class Stmt>
UserRow readUser(Stmt& s, int from = 0) {
    return {s.text(from), s.text(from + 1), s.text(from + 2), s.optText(from + 3)};
}

template <class Stmt>
ChannelRow readChannel(Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.integer(3), s.optText(4),
            s.text(5) == "voice" ? ChannelKind::Voice : ChannelKind::Text};
}

template <class Stmt>
MessageRow readMessage(Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.text(3), s.optText(4), s.text(5), s.integer(6)};
}

template <class Stmt>
QuestRow readQuest(Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.boolean(3), s.optText(4), s.text(5), s.integer(6)};
}

inline constexpr const char* kUserCols = "u.id, u.name, u.email, u.image";
inline constexpr const char* kMessageCols = "id, channel_id, author_id, author_name, author_image, content, created_at";
inline constexpr const char* kQuestCols = "id, server_id, title, done, done_by, created_by, created_at";

}  // namespace velicor
