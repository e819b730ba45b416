#pragma once

// The keywords the build service acts on in a release's .lua, .xml and .toc files, as one
// table: what tells a keyword of its own from any other "@name@" text a file holds (format
// placeholders such as "@SPELLID@", bytes of a binary file).

#include <span>
#include <string_view>

namespace kistel::addon {

// Where a simple keyword's value comes from.
enum class KeywordSource {
    project,  // the project's version, last commit, its author and date
    build,    // the moment of the build
    file,     // the file's own last commit
};

struct ServiceKeyword {
    std::string_view keyword;  // "@project-version@"
    KeywordSource source;
};

// Every simple keyword the build service replaces, as its documentation lists them.
std::span<const ServiceKeyword> build_service_keywords();

// "@localization(...)@", the form every translation keyword is named in.
inline constexpr std::string_view localization_keyword = "@localization(...)@";

// Whether `keyword` ("@name@") is one the build service acts on: a simple keyword of the
// table, the translation keyword, or the marker of a block it knows ("@debug@",
// "@end-version-cata@", "@non-retail@"), in any letter case for the markers.
bool is_build_service_keyword(std::string_view keyword);

}  // namespace kistel::addon
