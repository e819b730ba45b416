#include "report/result_json.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace kistel {
namespace {

TEST(ResultJson, SuccessCarriesEveryFieldWithTextEscaped) {
    PackResult result;
    result.ok = true;
    result.message = "Version v0012 wurde erstellt.";
    result.zip_path = path_from_utf8("/a/\"Zitat\"\\Ordner/Demo-v0012.zip");
    result.project_dir = path_from_utf8("/a/\"Zitat\"\\Ordner");
    result.version = 12;
    result.file_count = 3;
    result.total_bytes = 5000000000;
    result.zip_root = "Mein\u00c4ddon";
    result.zip_roots = {"Mein\u00c4ddon"};
    result.wow_addon = true;
    result.toc_files = {"Mein\u00c4ddon.toc"};
    result.toc_interfaces = {{"Mein\u00c4ddon.toc", {"110000", "11503"}}};
    result.warnings = {"Zeile 1\nZeile\t2"};
    result.externals = {{"Libs/Lib\"Stub", "https://example.org/libstub.git", "0123abcd", true},
                        {"Libs/Ace", "svn://example.org/ace/trunk", "r1234", false}};
    result.findings = {
        {"missing_file", "Mein\u00c4ddon/a.lua", "Mein\u00c4ddon.toc", "Zeile 1\nZeile\t2", true},
        {"keywords_left", "A/a.lua", "@debug@", "t", false, {"A/a.lua", "A/\"b\".lua"}}};
    EXPECT_EQ(result_json(result, 5000000123),
              "{\"ok\":true,\"message\":\"Version v0012 wurde erstellt.\","
              "\"zip\":\"/a/\\\"Zitat\\\"\\\\Ordner/Demo-v0012.zip\","
              "\"project_dir\":\"/a/\\\"Zitat\\\"\\\\Ordner\","
              "\"version\":12,\"version_text\":\"v0012\",\"size\":5000000123,"
              "\"bytes\":5000000000,\"files\":3,\"zip_root\":\"Mein\u00c4ddon\","
              "\"zip_roots\":[\"Mein\u00c4ddon\"],\"toc_files\":[\"Mein\u00c4ddon.toc\"],"
              "\"toc_interfaces\":[{\"toc_file\":\"Mein\u00c4ddon.toc\","
              "\"values\":[\"110000\",\"11503\"]}],\"rewritten_files\":[],"
              "\"externals\":[{\"path\":\"Libs/Lib\\\"Stub\","
              "\"url\":\"https://example.org/libstub.git\",\"revision\":\"0123abcd\","
              "\"from_cache\":true},{\"path\":\"Libs/Ace\",\"url\":\"svn://example.org/ace/trunk\","
              "\"revision\":\"r1234\",\"from_cache\":false}],"
              "\"wow_addon\":true,\"curseforge_ready\":false,"
              "\"warnings\":[\"Zeile 1\\nZeile\\t2\"],"
              "\"findings\":[{\"kind\":\"missing_file\",\"file\":\"Mein\u00c4ddon/a.lua\","
              "\"detail\":\"Mein\u00c4ddon.toc\",\"text\":\"Zeile 1\\nZeile\\t2\","
              "\"blocking\":true},{\"kind\":\"keywords_left\",\"file\":\"A/a.lua\","
              "\"detail\":\"@debug@\",\"text\":\"t\",\"blocking\":false,"
              "\"files\":[\"A/a.lua\",\"A/\\\"b\\\".lua\"]}]}");
}

TEST(ResultJson, UnknownArchiveSizeIsNull) {
    PackResult result;
    result.ok = true;
    result.version = 1;
    const std::string json = result_json(result, std::nullopt);
    EXPECT_NE(json.find(",\"size\":null,"), std::string::npos) << json;
}

TEST(ResultJson, FailureHoldsOnlyOkAndMessage) {
    PackResult result;
    result.message = "Der Quellordner existiert nicht oder ist kein Ordner.";
    result.version = 4;  // set before the failure; not part of a failed result
    result.zip_root = "Demo";
    EXPECT_EQ(result_json(result, 99),
              "{\"ok\":false,\"message\":\"Der Quellordner existiert nicht oder ist kein "
              "Ordner.\"}");
}

}  // namespace
}  // namespace kistel
