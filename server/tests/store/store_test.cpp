#include <gtest/gtest.h>

#include <filesystem>

#include "core/crypto.h"
#include "service/chat_service.h"
#include "store/sqlite_store.h"

namespace velicor {
namespace {

TEST(SqliteStore, FileDatabaseKeepsDataAcrossRestartsAndMigratesOnce) {
    const auto path = std::filesystem::path(::testing::TempDir()) / ("velicor-" + newId() + ".db");
    std::string userId;
    {
        SqliteStore store(path.string());
        EXPECT_EQ(store.schemaVersion(), 1);
        userId = store.createUser("Ana", "ana@x.com", "h", 1).value().id;
        store.createSession(userId, sha256Hex("token"), 1, nowMillis() + 60000);
        store.createSession(userId, sha256Hex("old"), 1, 1000);
    }
    SqliteStore again(path.string());
    EXPECT_EQ(again.schemaVersion(), 1);
    EXPECT_EQ(again.userByEmail("ana@x.com")->id, userId);
    EXPECT_TRUE(again.sessionByTokenHash(sha256Hex("token"), nowMillis()));
    EXPECT_FALSE(again.sessionByTokenHash(sha256Hex("token"), nowMillis() + 60000));  // expired by then
    EXPECT_FALSE(again.sessionByTokenHash(sha256Hex("old"), 500));  // dropped at start
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

TEST(SqliteStore, TransactionRollsBackEverythingUnlessCommitted) {
    SqliteStore store(":memory:");
    const auto owner = store.createUser("Ana", "ana@x.com", "h", 1).value();
    {
        Transaction tx(store);
        store.createServer(owner.id, "Perdido", "aaaaaaaaaa", 1);
    }
    EXPECT_TRUE(store.serversOfUser(owner.id).empty());
    EXPECT_FALSE(store.inviteCodeTaken("aaaaaaaaaa"));
    {
        Transaction tx(store);
        store.createServer(owner.id, "Salvo", "bbbbbbbbbb", 1);
        tx.commit();
    }
    EXPECT_EQ(store.serversOfUser(owner.id).size(), 1u);
}

TEST(SqliteStore, DuplicateEmailIsAnExpectedFailureAndTokensResolveOnlyByHash) {
    SqliteStore store(":memory:");
    const auto u = store.createUser("Ana", "ana@x.com", "h", 1).value();
    EXPECT_FALSE(store.createUser("Outra", "ana@x.com", "h", 1));
    store.createSession(u.id, sha256Hex("the-token"), 1, nowMillis() + 60000);
    EXPECT_EQ(store.userForToken("the-token", nowMillis())->id, u.id);
    EXPECT_FALSE(store.userForToken(sha256Hex("the-token"), nowMillis()));  // the stored hash is not a token
    EXPECT_FALSE(store.userForToken("", nowMillis()));
}

TEST(SqliteStore, InputIsBoundNeverSpliced) {
    SqliteStore store(":memory:");
    const std::string evil = "x'); DROP TABLE users; --";
    const auto u = store.createUser(evil, "e@x.com", "h", 1).value();
    EXPECT_EQ(store.usersByName(evil).size(), 1u);
    EXPECT_EQ(store.user(u.id)->name, evil);
}

TEST(SqliteStore, GatewayLookupsDistinguishRoomsFromTextChannels) {
    SqliteStore store(":memory:");
    const auto u = store.createUser("Ana", "ana@x.com", "h", 1).value();
    const std::string sid = store.createServer(u.id, "S", "cccccccccc", 1);
    const auto s = *store.server(sid);
    EXPECT_EQ(store.serverOfVoiceRoom(s.voiceRooms.at(0).id), sid);
    EXPECT_FALSE(store.serverOfVoiceRoom(s.textChannels.at(0).id));
    EXPECT_EQ(store.serverOfTextChannel(s.textChannels.at(0).id), sid);
    EXPECT_EQ(store.memberIds(sid), std::vector<std::string>{u.id});
    ChatService chat(store, MediaUrls());
    EXPECT_EQ(chat.serverRecordsOf(u.id).size(), 1u);
    EXPECT_EQ(chat.memberRecord(sid, u.id)->at("id"), u.id.c_str());
}

}  // namespace
}  // namespace velicor

namespace velicor {
namespace {

TEST(SqliteDb, CachedStatementsAreResetBetweenUsesAndNestedUseGetsItsOwn) {
    sqlite::Db db(":memory:");
    db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    const char* sql = "SELECT v FROM t WHERE v >= ? ORDER BY v";
    {
        auto outer = db.prepare(sql);
        outer.with(2);
        ASSERT_TRUE(outer.step());
        auto inner = db.prepare(sql);  // same text while the first is mid-iteration
        inner.with(1);
        ASSERT_TRUE(inner.step());
        EXPECT_EQ(inner.integer(0), 1);
        EXPECT_EQ(outer.integer(0), 2);
    }
    auto again = db.prepare(sql);  // left mid-row above: must start over with fresh bindings
    again.with(3);
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.integer(0), 3);
    EXPECT_FALSE(again.step());
}

}  // namespace
}  // namespace velicor
