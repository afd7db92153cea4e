#include <gtest/gtest.h>

#include <sstream>

#include "auth/password_hasher.h"
#include "ops/user_command.h"
#include "store/sqlite_store.h"

namespace velicor {
namespace {

TEST(UserAdd, CreatesTheAccountWithAOneTimePasswordThatSignsIn) {
    SqliteStore store{":memory:"};
    std::ostringstream out, err;
    ASSERT_EQ(addUser(store, "  Ana.Souza@Exemplo.com ", out, err), 0) << err.str();
    auto user = store.userByEmail("ana.souza@exemplo.com");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name, "ana.souza");
    const std::string text = out.str();
    const std::string marker = "one-time password: ";
    const auto at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string password = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
    EXPECT_GE(password.size(), 16u);
    auto hash = store.passwordHash(user->id);
    ASSERT_TRUE(hash);
    EXPECT_TRUE(verifyPassword(*hash, password));
    EXPECT_EQ(hash->find(password), std::string::npos) << "only the hash is kept";
}

TEST(UserAdd, RefusesBadAndTakenAddressesWithoutTouchingTheStore) {
    SqliteStore store{":memory:"};
    std::ostringstream out, err;
    ASSERT_EQ(addUser(store, "ana@exemplo.com", out, err), 0);
    const auto before = store.userByEmail("ana@exemplo.com")->id;
    for (const char* bad : {"ANA@exemplo.com", "sem-arroba", "a@b", "", "a b@c.com"}) {
        std::ostringstream o, e;
        EXPECT_EQ(addUser(store, bad, o, e), 1) << bad;
        EXPECT_FALSE(e.str().empty()) << bad;
        EXPECT_TRUE(o.str().empty()) << bad;
    }
    EXPECT_EQ(store.userByEmail("ana@exemplo.com")->id, before);
}

}  // namespace
}  // namespace velicor
