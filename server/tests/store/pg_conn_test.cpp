#include <gtest/gtest.h>

#include "store/open_store.h"
#include "store/pg_conn.h"

namespace velicor {
namespace {

// The shared statements are written with "?"; PostgreSQL numbers its
// placeholders, and a "?" inside a quoted literal or name is text, not a value.
struct PlaceholderCase {
    const char* name;
    const char* sql;
    const char* numbered;
};

class Placeholders : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(Placeholders, AreNumberedInOrderOutsideQuotes) {
    EXPECT_EQ(pg::numberPlaceholders(GetParam().sql), GetParam().numbered);
}

INSTANTIATE_TEST_SUITE_P(
    Pg, Placeholders,
    ::testing::Values(
        PlaceholderCase{"none", "SELECT 1", "SELECT 1"},
        PlaceholderCase{"inOrder", "UPDATE t SET a = ? WHERE id = ? AND b = ?",
                        "UPDATE t SET a = $1 WHERE id = $2 AND b = $3"},
        PlaceholderCase{"pastTen", "VALUES (?,?,?,?,?,?,?,?,?,?,?)", "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11)"},
        PlaceholderCase{"inLiteral", "SELECT '?' || ?, 'it''s ?' , ?", "SELECT '?' || $1, 'it''s ?' , $2"},
        PlaceholderCase{"inQuotedName", "SELECT \"a?\" FROM t WHERE x = ?", "SELECT \"a?\" FROM t WHERE x = $1"},
        PlaceholderCase{"withCast", "SELECT pg_advisory_lock(?::bigint)", "SELECT pg_advisory_lock($1::bigint)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(OpenStore, PostgresOnlyForItsUrlSchemes) {
    for (const char* url : {"postgres://u@127.0.0.1:5432/db", "postgresql://127.0.0.1/db"})
        EXPECT_TRUE(isPostgresUrl(url)) << url;
    for (const char* path : {":memory:", "./data/velicor.db", "/srv/postgres://x.db", "postgres.db", "Postgres://x"})
        EXPECT_FALSE(isPostgresUrl(path)) << path;
}

TEST(OpenStore, AnUnreachableServerIsAStorageErrorThatKeepsThePasswordOut) {
    try {
        openStore("postgresql://velicor:s3gredo@127.0.0.1:1/velicor?connect_timeout=2", 100);
        FAIL() << "opened a store on a closed port";
    } catch (const StorageError& e) {
        EXPECT_EQ(std::string(e.what()).find("s3gredo"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("cannot connect to PostgreSQL"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace velicor
