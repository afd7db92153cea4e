#pragma once
// One plain function per endpoint. Authenticated handlers find the caller in
// `req.user`; path placeholders in `req.params`.
#include <boost/asio/awaitable.hpp>

#include "api/exchange.h"
#include "api/services.h"

namespace velicor::api {

// Accounts (password work runs on the hashing pool, hence awaitable).
boost::asio::awaitable<Reply> signUp(Services& s, Request& req);
boost::asio::awaitable<Reply> signIn(Services& s, Request& req);
boost::asio::awaitable<Reply> changePassword(Services& s, Request& req);
Reply signOut(Services& s, Request& req);
Reply getSession(Services& s, Request& req);
// Public: who this server is and who may sign up.
Reply serverInfo(Services& s, Request& req);

// The caller
Reply bootstrap(Services& s, Request& req);
Reply updateMe(Services& s, Request& req);
Reply setServerOrder(Services& s, Request& req);
Reply uploadAvatar(Services& s, Request& req);

// Servers and members
Reply createServer(Services& s, Request& req);
Reply joinServer(Services& s, Request& req);
Reply renameServer(Services& s, Request& req);
Reply regenerateInvite(Services& s, Request& req);
Reply uploadServerIcon(Services& s, Request& req);
Reply leaveServer(Services& s, Request& req);
Reply moderate(Services& s, Request& req);
Reply listBans(Services& s, Request& req);
Reply unban(Services& s, Request& req);
Reply setMemberRoles(Services& s, Request& req);

// Channels and categories
Reply createCategory(Services& s, Request& req);
Reply moveCategory(Services& s, Request& req);
Reply deleteCategory(Services& s, Request& req);
Reply createChannel(Services& s, Request& req);
Reply moveChannel(Services& s, Request& req);
Reply setChannelCategory(Services& s, Request& req);
Reply channelMessages(Services& s, Request& req);

// Roles
Reply createRole(Services& s, Request& req);
Reply updateRole(Services& s, Request& req);
Reply deleteRole(Services& s, Request& req);
Reply moveRole(Services& s, Request& req);

// Friends and direct conversations
Reply openDm(Services& s, Request& req);
Reply requestFriend(Services& s, Request& req);
Reply acceptFriend(Services& s, Request& req);
Reply removeFriend(Services& s, Request& req);

// Missions
Reply listQuests(Services& s, Request& req);
Reply createQuest(Services& s, Request& req);
Reply updateQuest(Services& s, Request& req);
Reply deleteQuest(Services& s, Request& req);
Reply clearDoneQuests(Services& s, Request& req);

// Voice and media
Reply voiceToken(Services& s, Request& req);
Reply mediaFile(Services& s, Request& req);

}  // namespace velicor::api
