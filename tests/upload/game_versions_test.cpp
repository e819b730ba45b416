#include "upload/game_versions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kistel::upload {
namespace {

TEST(GameVersions, InterfaceValuesBecomePatchesOfTheirGameType) {
    struct Case {
        const char* value;
        const char* patch;  // nullptr: none
        const char* type;
    };
    const Case cases[] = {
        {"110200", "11.2.0", "retail"},
        {"110107", "11.1.7", "retail"},
        {"100207", "10.2.7", "retail"},
        {"11507", "1.15.7", "classic"},
        {"20504", "2.5.4", "bc"},
        {"30403", "3.4.3", "wotlk"},
        {"40402", "4.4.2", "cata"},
        {"50500", "5.5.0", "mop"},
        {"1150", nullptr, ""},
        {"1102000", nullptr, ""},
        {"11.2.0", nullptr, ""},
        {"00100", nullptr, ""},
        {"", nullptr, ""},
        {"11020x", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<GamePatch> patch = game_patch(c.value);
        ASSERT_EQ(patch.has_value(), c.patch != nullptr);
        if (!patch) continue;
        EXPECT_EQ(patch->patch, c.patch);
        EXPECT_EQ(patch->game_type, c.type);
        EXPECT_EQ(patch->interface_value, c.value);
    }
    const std::vector<GamePatch> patches = game_patches({"110200", "x", "11507", "110200"});
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].patch, "11.2.0");
    EXPECT_EQ(patches[1].patch, "1.15.7");
}

TEST(GameVersions, EachServicesListIsReadAndMapped) {
    const std::vector<GamePatch> patches = game_patches({"110200", "11507", "50500"});
    struct Case {
        Service service;
        const char* answer;
        std::vector<std::string> ids;
        std::vector<std::string> unknown;
    };
    const Case cases[] = {
        {Service::curseforge,
         R"([{"id":13001,"gameVersionTypeID":517,"name":"11.2.0"},
             {"id":12001,"gameVersionTypeID":67408,"name":"1.15.7"},
             {"id":"bad","name":"5.5.0"},{"id":99,"name":"11.2.1"}])",
         {"13001", "12001"},
         {"5.5.0"}},
        // Wago's patches count only for their own game type.
        {Service::wago,
         R"({"patches":{"retail":["11.2.0","5.5.0"],"classic":["1.15.7"],"mop":[]}})",
         {"11.2.0", "1.15.7"},
         {"5.5.0"}},
        {Service::wowinterface,
         R"([{"id":"11.2.0","interface":"110200"},{"id":"5.5.0"},{"name":"1.15.7"}])",
         {"11.2.0", "5.5.0"},
         {"1.15.7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(service_key(c.service)));
        const auto list = parse_version_list(c.service, c.answer);
        ASSERT_TRUE(list);
        std::vector<std::string> unknown;
        std::vector<std::string> ids;
        for (const ServiceVersion& version : map_patches(patches, *list, unknown)) {
            ids.push_back(version.id);
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(unknown, c.unknown);
    }
    // An answer of another shape is no list.
    EXPECT_FALSE(parse_version_list(Service::curseforge, R"({"id":1})"));
    EXPECT_FALSE(parse_version_list(Service::wago, R"(["11.2.0"])"));
    EXPECT_FALSE(parse_version_list(Service::wowinterface, "<html>"));
}

TEST(GameVersions, TheCacheServesADayAndNoLonger) {
    test::TempDir dir;
    const std::filesystem::path folder = dir / "cache";
    EXPECT_FALSE(cached_version_list(folder, Service::wago));
    store_version_list(folder, Service::wago, "{\"patches\":{}}");
    EXPECT_EQ(cached_version_list(folder, Service::wago), "{\"patches\":{}}");
    EXPECT_FALSE(cached_version_list(folder, Service::curseforge));  // one file per service
    const std::filesystem::path file = folder / "wago-versions.json";
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& [written, fresh] :
         std::vector<std::pair<std::filesystem::file_time_type, bool>>{
             {now - std::chrono::hours(23), true},
             {now - std::chrono::hours(25), false},
             {now + std::chrono::hours(2), false}}) {
        std::filesystem::last_write_time(file, written);
        EXPECT_EQ(cached_version_list(folder, Service::wago).has_value(), fresh);
    }
    // A link in the cache file's place is not followed.
    test::write_file(dir / "elsewhere.json", "[]");
    std::filesystem::remove(folder / "curseforge-versions.json");
    std::error_code error;
    std::filesystem::create_symlink(dir / "elsewhere.json", folder / "curseforge-versions.json",
                                    error);
    if (!error) {
        EXPECT_FALSE(cached_version_list(folder, Service::curseforge));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "wago-versions.json.part"));
}

}  // namespace
}  // namespace kistel::upload
