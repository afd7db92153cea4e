// Friends, direct conversations, history and missions through the handlers.
#include "core/crypto.h"
#include "api/world.h"

namespace velicor::testing {
namespace {

std::vector<std::string> userIds(const boost::json::value& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries.as_array()) out.push_back(str(e.at("user").at("id")));
    return out;
}

TEST(Friends, RequestAcceptAndRemoveByLinkId) {
    World w;
    auto lists = w.call(api::requestFriend, w.plain, {}, R"({"name":"  Xu "})").parsed();
    EXPECT_EQ(userIds(lists.at("outgoing")), std::vector<std::string>{w.outsider.id});
    const std::string link = str(lists.at("outgoing").at(0).at("id"));
    EXPECT_EQ(w.events.log.back(), "friendsChanged " + w.plain.id + " " + w.outsider.id);

    auto theirs = json(w.call(api::bootstrap, w.outsider, {})).at("friends");
    EXPECT_EQ(userIds(theirs.at("incoming")), std::vector<std::string>{w.plain.id});
    // Only the receiver accepts.
    EXPECT_EQ(w.call(api::acceptFriend, w.plain, {link}).status, 404);
    EXPECT_EQ(code(w.call(api::requestFriend, w.plain, {}, "{\"userId\":\"" + w.outsider.id + "\"}")), "already_requested");

    lists = w.call(api::acceptFriend, w.outsider, {link}).parsed();
    EXPECT_EQ(userIds(lists.at("friends")), std::vector<std::string>{w.plain.id});
    EXPECT_TRUE(lists.at("incoming").as_array().empty());
    EXPECT_EQ(w.store.friendIds(w.plain.id), std::vector<std::string>{w.outsider.id});
    EXPECT_EQ(code(w.call(api::requestFriend, w.outsider, {}, R"({"name":"Pia"})")), "already_friends");

    EXPECT_EQ(w.call(api::removeFriend, w.owner, {link}).status, 404);  // not his link
    lists = w.call(api::removeFriend, w.plain, {link}).parsed();
    EXPECT_TRUE(lists.at("friends").as_array().empty());
    EXPECT_TRUE(w.store.friendIds(w.outsider.id).empty());
}

TEST(Friends, AskingBackAcceptsAndBadRequestsAreRefused) {
    World w;
    w.call(api::requestFriend, w.plain, {}, R"({"name":"Xu"})");
    auto lists = w.call(api::requestFriend, w.outsider, {}, R"({"name":"Pia"})").parsed();
    EXPECT_EQ(userIds(lists.at("friends")), std::vector<std::string>{w.plain.id});

    struct Case {
        const char* body;
        int status;
        const char* code;
    };
    for (const Case& c : {Case{R"({"name":"Ninguém"})", 404, "user_not_found"},
                          Case{R"({"name":"Olga","userId":"x"})", 400, "invalid_body"},
                          Case{R"({})", 400, "invalid_body"},
                          Case{R"({"name":"Pia"})", 400, "cannot_friend_self"},
                          Case{R"({"name":"   "})", 400, "invalid_body"}}) {
        const Reply r = w.call(api::requestFriend, w.plain, {}, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(code(r), c.code) << c.body;
    }
    ASSERT_TRUE(w.store.createUser("Xu", "outro.xu@x.com", "hash", 1));  // a namesake makes the name ambiguous
    EXPECT_EQ(code(w.call(api::requestFriend, w.owner, {}, R"({"name":"Xu"})")), "ambiguous_name");
}

TEST(DirectMessages, OpeningIsIdempotentAndUnreadFollowsMessages) {
    World w;
    const auto first = w.call(api::openDm, w.plain, {}, "{\"userId\":\"" + w.outsider.id + "\"}").parsed();
    const auto again = w.call(api::openDm, w.outsider, {}, "{\"userId\":\"" + w.plain.id + "\"}").parsed();
    EXPECT_EQ(first.at("id"), again.at("id"));
    EXPECT_EQ(str(first.at("other").at("id")), w.outsider.id);
    EXPECT_FALSE(first.at("other").as_object().contains("email"));
    EXPECT_TRUE(first.at("lastMessage").is_null());
    const std::string dm = str(first.at("id"));

    const Millis later = nowMillis() + 1000;
    auto posted = w.chat.postMessage(w.plain.id, dm, "oi", later);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->dmId, dm);
    ASSERT_TRUE(w.chat.postMessage(w.plain.id, dm, "tudo bem?", later + 1));
    auto mine = *w.chat.dmRecordFor(dm, w.plain.id);
    auto theirs = *w.chat.dmRecordFor(dm, w.outsider.id);
    EXPECT_EQ(mine.at("unread"), 0);
    EXPECT_EQ(theirs.at("unread"), 2);
    EXPECT_EQ(theirs.at("updatedAt"), later + 1);
    EXPECT_EQ(theirs.at("lastMessage").at("content"), "tudo bem?");
    w.store.markDmRead(dm, w.outsider.id);
    EXPECT_EQ(w.chat.dmRecordFor(dm, w.outsider.id)->at("unread"), 0);

    // A third person can neither write nor read it.
    EXPECT_FALSE(w.chat.postMessage(w.owner.id, dm, "intruso", 300));
    EXPECT_EQ(w.call(api::channelMessages, w.owner, {dm}).status, 403);
    EXPECT_FALSE(w.chat.dmRecordFor(dm, w.owner.id));

    EXPECT_EQ(w.call(api::openDm, w.plain, {}, "{\"userId\":\"" + w.plain.id + "\"}").status, 400);
    EXPECT_EQ(w.call(api::openDm, w.plain, {}, R"({"userId":"ghost"})").status, 404);
}

TEST(History, NewestPageOldestFirstWithLimitAndBefore) {
    World w;
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(w.chat.postMessage(w.plain.id, w.textId, "m" + std::to_string(i), i));
    auto contents = [](const boost::json::value& page) {
        std::vector<std::string> out;
        for (const auto& m : page.at("messages").as_array()) out.push_back(str(m.at("content")));
        return out;
    };
    auto page = w.call(api::channelMessages, w.owner, {w.textId}, "", {{"limit", "3"}}).parsed();
    EXPECT_EQ(contents(page), (std::vector<std::string>{"m3", "m4", "m5"}));
    EXPECT_EQ(page.at("hasMore"), true);
    const std::string oldest = str(page.at("messages").at(0).at("id"));
    page = w.call(api::channelMessages, w.owner, {w.textId}, "", {{"limit", "3"}, {"before", oldest}}).parsed();
    EXPECT_EQ(contents(page), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(page.at("hasMore"), false);
    for (const char* bad : {"0", "101", "abc", "-1", ""})
        EXPECT_EQ(w.call(api::channelMessages, w.owner, {w.textId}, "", {{"limit", bad}}).status, 400) << bad;
    EXPECT_EQ(w.call(api::channelMessages, w.owner, {"nowhere"}).status, 404);
    // Outsiders cannot post into a server channel either.
    EXPECT_EQ(w.chat.postMessage(w.outsider.id, w.textId, "oi", 9).error().status, 403);
}

TEST(Missions, DoneBySetOnCompletionAndClearedOnUndo) {
    World w;
    auto list = w.call(api::createQuest, w.plain, {w.serverId}, R"({"title":"  Matar o chefe "})").parsed();
    ASSERT_EQ(list.at("quests").as_array().size(), 1u);
    const auto& q = list.at("quests").at(0);
    EXPECT_EQ(q.at("title"), "Matar o chefe");
    EXPECT_EQ(str(q.at("createdBy")), w.plain.id);
    EXPECT_TRUE(q.at("doneBy").is_null());
    const std::string id = str(q.at("id"));

    list = w.call(api::updateQuest, w.chan, {id}, R"({"done":true})").parsed();
    EXPECT_EQ(list.at("quests").at(0).at("done"), true);
    EXPECT_EQ(str(list.at("quests").at(0).at("doneBy")), w.chan.id);
    list = w.call(api::updateQuest, w.plain, {id}, R"({"done":false})").parsed();
    EXPECT_TRUE(list.at("quests").at(0).at("doneBy").is_null());
    list = w.call(api::updateQuest, w.plain, {id}, R"({"title":"Outro"})").parsed();
    EXPECT_EQ(list.at("quests").at(0).at("title"), "Outro");
    EXPECT_EQ(w.call(api::updateQuest, w.plain, {id}, R"({})").status, 400);
    EXPECT_EQ(w.call(api::updateQuest, w.outsider, {id}, R"({"done":true})").status, 404);
    EXPECT_EQ(w.events.log.back(), "questsChanged " + w.serverId);

    w.call(api::createQuest, w.plain, {w.serverId}, R"({"title":"Segunda"})");
    w.call(api::updateQuest, w.plain, {id}, R"({"done":true})");
    list = w.call(api::clearDoneQuests, w.plain, {w.serverId}).parsed();
    ASSERT_EQ(list.at("quests").as_array().size(), 1u);
    EXPECT_EQ(list.at("quests").at(0).at("title"), "Segunda");
    list = w.call(api::deleteQuest, w.plain, {str(list.at("quests").at(0).at("id"))}).parsed();
    EXPECT_TRUE(list.at("quests").as_array().empty());
}

TEST(Uploads, AvatarByMagicBytesServedBackWithItsType) {
    World w;
    const std::string png("\x89PNG\r\n\x1a\n rest of the picture", 28);
    const Reply r = w.call(api::uploadAvatar, w.plain, {}, png);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string url = str(r.parsed().at("image"));
    ASSERT_EQ(url.rfind("http://test/media/", 0), 0u) << url;
    const std::string name = url.substr(std::string("http://test/media/").size());
    EXPECT_EQ(*w.store.user(w.plain.id)->image, name);

    Request get;
    get.params = {name};
    const Reply file = api::mediaFile(w.services, get);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.contentType, "image/png");
    EXPECT_EQ(file.body, png);

    EXPECT_EQ(code(w.call(api::uploadAvatar, w.plain, {}, "<svg onload=alert(1)>")), "invalid_image");
    w.config.maxUploadBody = 10;
    EXPECT_EQ(w.call(api::uploadAvatar, w.plain, {}, png).status, 413);
    EXPECT_EQ(*w.store.user(w.plain.id)->image, name);  // refused uploads keep the old picture
    for (const char* evil : {"../world.h", "a.svg", ".png", "x/../../etc.png"}) {
        get.params = {evil};
        EXPECT_EQ(api::mediaFile(w.services, get).status, 404) << evil;
    }
}

}  // namespace
}  // namespace velicor::testing
