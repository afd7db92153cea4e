#include <gtest/gtest.h>

#include "domain/permissions.h"

namespace velicor {
namespace {

using perm::Authority;

ServerData makeServer() {
    ServerData s;
    s.id = "s";
    s.ownerId = "owner";
    s.roles = {{"r1", "s", "Top", std::nullopt, 1, false, perm::MODERATE},
               {"r3", "s", "Low", "#00ff00", 3, true, perm::MANAGE_CHANNELS},
               {"ra", "s", "Adm", std::nullopt, 5, false, perm::ADMIN},
               {"r2", "s", "Mid", std::nullopt, 2, false, perm::MANAGE_ROLES}};
    s.members = {{"owner", "O", std::nullopt, {}, false},
                 {"both", "B", std::nullopt, {"r3", "r1", "ghost"}, false},
                 {"mid", "M", std::nullopt, {"r2"}, false},
                 {"low", "L", std::nullopt, {"r3"}, false},
                 {"adm", "A", std::nullopt, {"ra"}, false},
                 {"none", "N", std::nullopt, {}, false},
                 {"none2", "N2", std::nullopt, {}, false}};
    return s;
}

TEST(Authority, OwnerIsAboveEverythingEvenWithoutMembership) {
    ServerData s = makeServer();
    s.members.erase(s.members.begin());
    auto a = perm::computeAuthority(s, "owner");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isOwner);
    EXPECT_EQ(a->perms, perm::ALL);
    EXPECT_EQ(a->rank, -1);
}

TEST(Authority, UnionOfBitsAndBestRankIgnoringUnknownRoles) {
    auto a = perm::computeAuthority(makeServer(), "both");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->perms, perm::MODERATE | perm::MANAGE_CHANNELS);
    EXPECT_EQ(a->rank, 1);
    EXPECT_FALSE(perm::computeAuthority(makeServer(), "stranger"));
}

TEST(Authority, AdminBitGrantsEveryPermissionAndNoneGrantsNothing) {
    const ServerData s = makeServer();
    for (std::int64_t bit : {perm::MANAGE_CHANNELS, perm::MANAGE_ROLES, perm::MODERATE, perm::KICK_BAN,
                             perm::MANAGE_SERVER}) {
        EXPECT_TRUE(perm::hasPermission(perm::computeAuthority(s, "adm"), bit)) << bit;
        EXPECT_FALSE(perm::hasPermission(std::nullopt, bit)) << bit;
    }
    EXPECT_FALSE(perm::hasPermission(perm::computeAuthority(s, "low"), perm::MODERATE));
}

struct ActCase {
    const char* name;
    const char* actor;
    const char* target;
    bool allowed;
};

class CanActOn : public ::testing::TestWithParam<ActCase> {};

TEST_P(CanActOn, FollowsTheHierarchy) {
    const ServerData s = makeServer();
    const auto& c = GetParam();
    EXPECT_EQ(perm::canActOn(perm::computeAuthority(s, c.actor), perm::computeAuthority(s, c.target)), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanActOn,
                         ::testing::Values(ActCase{"ownerOnAnyone", "owner", "both", true},
                                           ActCase{"nobodyOnOwner", "both", "owner", false},
                                           ActCase{"ownerOnHimself", "owner", "owner", false},
                                           ActCase{"higherOnLower", "mid", "low", true},
                                           ActCase{"lowerOnHigher", "low", "mid", false},
                                           ActCase{"equalRanks", "low", "low", false},
                                           ActCase{"roleOnRoleless", "adm", "none", true},
                                           ActCase{"rolelessOnRoleless", "none", "none2", false},
                                           ActCase{"strangerActs", "stranger", "none", false},
                                           ActCase{"onStranger", "owner", "stranger", false}),
                         [](const auto& p) { return std::string(p.param.name); });

std::vector<std::string> ids(const std::vector<RoleRow>& roles) {
    std::vector<std::string> out;
    for (const auto& r : roles) out.push_back(r.id);
    return out;
}

TEST(AssignableRoles, StrictlyBelowAndAdminOnlyForAdmins) {
    const ServerData s = makeServer();
    // rank 2 with MANAGE_ROLES, no ADMIN: below him are r3 and ra, but ra carries ADMIN.
    EXPECT_EQ(ids(perm::assignableRoles(s, perm::computeAuthority(s, "mid"))), std::vector<std::string>{"r3"});
    EXPECT_EQ(ids(perm::assignableRoles(s, perm::computeAuthority(s, "owner"))),
              (std::vector<std::string>{"r1", "r2", "r3", "ra"}));
    EXPECT_TRUE(perm::assignableRoles(s, perm::computeAuthority(s, "low")).empty());
    // An ADMIN holder at rank 5 has nothing strictly below him.
    EXPECT_TRUE(perm::assignableRoles(s, perm::computeAuthority(s, "adm")).empty());
}

TEST(IsRoleEditable, NeedsManageRolesAndAStrictlyLowerRole) {
    const ServerData s = makeServer();
    const auto mid = perm::computeAuthority(s, "mid");
    EXPECT_TRUE(perm::isRoleEditable(mid, *s.role("r3")));
    EXPECT_FALSE(perm::isRoleEditable(mid, *s.role("r2")));
    EXPECT_FALSE(perm::isRoleEditable(mid, *s.role("r1")));
    EXPECT_TRUE(perm::isRoleEditable(perm::computeAuthority(s, "owner"), *s.role("r1")));
    EXPECT_FALSE(perm::isRoleEditable(perm::computeAuthority(s, "low"), *s.role("ra")));
}

}  // namespace
}  // namespace velicor
