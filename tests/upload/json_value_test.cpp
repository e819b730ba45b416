#include "upload/json_value.h"

#include <gtest/gtest.h>

#include <string>

namespace kistel::upload {
namespace {

TEST(JsonValue, ReadsTheServicesAnswers) {
    const auto value = parse_json(
        R"( [ {"id": 13001, "name": "11.2.0", "ok": true, "none": null, "x": -1.5e2},
              {"id": "w\u00e4\ud83d\ude00\n", "list": [], "obj": {}} ] )");
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->is(JsonValue::Kind::array));
    ASSERT_EQ(value->items.size(), 2u);
    const JsonValue& first = value->items[0];
    EXPECT_EQ(first.member_text("id"), "13001");
    EXPECT_EQ(first.member("id")->number, 13001);
    EXPECT_EQ(first.member_text("name"), "11.2.0");
    EXPECT_TRUE(first.member("ok")->boolean);
    EXPECT_TRUE(first.member("none")->is(JsonValue::Kind::null));
    EXPECT_EQ(first.member("x")->number, -150);
    EXPECT_EQ(first.member("missing"), nullptr);
    EXPECT_EQ(first.member_text("ok"), "");  // not a string or a number
    EXPECT_EQ(value->items[1].member_text("id"), "w\xC3\xA4\xF0\x9F\x98\x80\n");
    EXPECT_TRUE(value->items[1].member("list")->is(JsonValue::Kind::array));
    EXPECT_EQ(value->member("id"), nullptr);  // an array has no members
}

TEST(JsonValue, RefusesWhatIsNotJson) {
    const char* broken[] = {
        "",        "[",   "{\"a\":}", "{\"a\" 1}", "[1,]",     "{,}",        "01",
        "1.",      "-",   "1e",       "\"abc",     "\"a\\x\"", "\"\\u12\"",  "\"a\nb\"",
        "[1] [2]", "tru", "{1:2}",    "nul",       "[1 2]",    "{\"a\":1,}",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_json(text));
    }
}

TEST(JsonValue, NestingIsLimitedAndLoneSurrogatesBecomeTheReplacement) {
    const std::string deep(json_depth_limit + 1, '[');
    EXPECT_FALSE(parse_json(deep + std::string(json_depth_limit + 1, ']')));
    const std::string fits(json_depth_limit, '[');
    EXPECT_TRUE(parse_json(fits + std::string(json_depth_limit, ']')));
    EXPECT_EQ(parse_json(R"("\ud800x")")->text, "\xEF\xBF\xBDx");
    EXPECT_EQ(parse_json(R"("\udc00")")->text, "\xEF\xBF\xBD");
    EXPECT_EQ(parse_json(R"({"a":1,"a":2})")->member_text("a"), "2");
}

}  // namespace
}  // namespace kistel::upload
