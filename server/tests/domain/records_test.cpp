#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "domain/records.h"

namespace velicor {
namespace {

TEST(Records, PictureFieldsBecomeAbsoluteUrlsOrNull) {
    MediaUrls urls("http://127.0.0.1:8080");
    UserRow withPicture{"u1", "Ana", "ana@x.com", std::string("abc.webp")};
    UserRow without{"u2", "Bia", "bia@x.com", std::nullopt};
    EXPECT_EQ(records::userSummary(withPicture, urls).at("image"), "http://127.0.0.1:8080/media/abc.webp");
    EXPECT_TRUE(records::userSummary(without, urls).at("image").is_null());
    // The e-mail is private: a summary never carries it.
    EXPECT_FALSE(records::userSummary(withPicture, urls).contains("email"));
}

}  // namespace
}  // namespace velicor
