#pragma once

// A small JSON reader for the services' answers: objects, arrays, strings, numbers,
// true, false and null, nested at most `json_depth_limit` deep. What is not JSON gives
// nothing rather than a guess.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kistel::upload {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's decoded UTF-8, or a number as written
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;  // a repeated key keeps its last value

    bool is(Kind wanted) const { return kind == wanted; }
    // The member `key` of an object, or nothing.
    const JsonValue* member(std::string_view key) const;
    // A member that is a string, or a number as written; "" otherwise.
    std::string member_text(std::string_view key) const;
};

inline constexpr std::size_t json_depth_limit = 64;

std::optional<JsonValue> parse_json(std::string_view text);

}  // namespace kistel::upload
