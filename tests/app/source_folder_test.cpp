#include "app/source_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

using test::TempDir;

struct DropCase {
    const char* what;
    std::string dropped;
    std::string path;  // empty: nothing usable
};

// Where the cases' paths start: a file manager on Windows writes the drive into its URIs
// ("file:///C:/srv/Addon"), and only a path with a drive is absolute there.
#ifdef _WIN32
const std::string top = "C:/";
const std::string uri_top = "file:///C:/";
#else
const std::string top = "/";
const std::string uri_top = "file:///";
#endif

TEST(DroppedPath, TakesTheFirstEntryOfAUriListOrAPlainPath) {
    const DropCase cases[] = {
        {"a URI without host", uri_top + "home/anna/Addon", top + "home/anna/Addon"},
        {"a URI with host", "file://laptop/" + uri_top.substr(8) + "home/anna/Addon",
         top + "home/anna/Addon"},
        {"a URI with localhost", "file://localhost/" + uri_top.substr(8) + "srv/Addon",
         top + "srv/Addon"},
        {"a URI with one slash", "file:/" + uri_top.substr(8) + "srv/Addon", top + "srv/Addon"},
        {"the scheme in capitals", "FILE:///" + uri_top.substr(8) + "srv/Addon", top + "srv/Addon"},
        {"a trailing slash stays", uri_top + "srv/Addon/", top + "srv/Addon/"},
        {"CR LF at the end", uri_top + "srv/Addon\r\n", top + "srv/Addon"},
        {"percent escapes", uri_top + "home/anna/Mein%20Addon%2523",
         top + "home/anna/Mein Addon%23"},
        {"escapes in both cases", uri_top + "srv/%C3%84%c3%b6", top + "srv/\xC3\x84\xC3\xB6"},
        {"a broken escape stays", uri_top + "srv/100%/x%4", top + "srv/100%/x%4"},
        {"an escape that is no hex", uri_top + "srv/%zz", top + "srv/%zz"},
        {"the first of several", uri_top + "srv/Eins\r\n" + uri_top + "srv/Zwei\r\n",
         top + "srv/Eins"},
        {"comments and blank lines first", "# von Nautilus\r\n\r\n  \n" + uri_top + "srv/Eins\n",
         top + "srv/Eins"},
        {"LF only", uri_top + "srv/Eins\n" + uri_top + "srv/Zwei", top + "srv/Eins"},
        {"a plain path", top + "srv/Mein Addon", top + "srv/Mein Addon"},
        {"a plain path keeps its percent sign", top + "srv/100%20", top + "srv/100%20"},
        {"a plain path with a line end", top + "srv/Addon\n", top + "srv/Addon"},
        {"nothing", "", ""},
        {"only a comment", "# nichts\r\n", ""},
        {"a relative path", "Addon", ""},
        {"words", "Mein Addon", ""},
        {"a web address", "https://example.org/Addon", ""},
        {"another scheme", "trash:///Addon", ""},
        {"a URI with host only", "file://laptop", ""},
        {"a first entry that is unusable decides", "https://example.org/\n" + uri_top + "srv/Eins",
         ""},
        {"a NUL byte by escape", uri_top + "srv/a%00b", ""},
#ifdef _WIN32
        // As Explorer hands a folder over: backslashes, no URI.
        {"a Windows path", "C:\\Users\\anna\\Mein Addon\r\n", "C:\\Users\\anna\\Mein Addon"},
        {"a path without a drive is not absolute", "/srv/Addon", ""},
        {"a drive alone is not absolute", "file:///C:", ""},
#else
        {"a drive is only a folder name here", "file:///C:/srv/Addon", "/C:/srv/Addon"},
#endif
    };
    for (const DropCase& drop : cases) {
        // In the system's own form: the separators are backslashes on Windows.
        std::string expected = drop.path;
        std::replace(expected.begin(), expected.end(), '/',
                     static_cast<char>(std::filesystem::path::preferred_separator));
        EXPECT_EQ(dropped_path(drop.dropped), expected) << drop.what;
    }
}

TEST(FirstFolder, SkipsWhatIsNoFolderAndMakesTheFolderAbsolute) {
    const TempDir work;
    test::write_file(work / "Addon/Addon.toc", "## Title: x\n");
    test::write_file(work / "datei.txt", "x");
    // The folder as the system writes it (backslashes on Windows).
    const std::string folder = path_to_utf8((work / "Addon").lexically_normal());
    const std::string file = path_to_utf8(work / "datei.txt");
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));

    EXPECT_EQ(first_folder({}), "");
    EXPECT_EQ(first_folder({"", "--hilfe", path_to_utf8(work / "fehlt"), file}), "");
    EXPECT_EQ(first_folder({file, folder, path_to_utf8(work.path())}), folder);

    // Relative to the working directory, with its steps resolved: "." from inside the
    // folder names the folder itself.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work / "Addon");
    const std::string from_inside = first_folder({"datei.txt", "."});
    const std::string from_above = first_folder({"../Addon/./"});
    std::filesystem::current_path(before);
    // The folder, with a separator at its end where the system's library leaves one
    // (Linux does, Windows does not).
    for (const std::string& found : {from_inside, from_above}) {
        EXPECT_TRUE(found == folder || found == folder + separator) << found;
    }
}

TEST(NamesFolder, OnlyAnExistingFolderCounts) {
    const TempDir work;
    test::write_file(work / "datei.txt", "x");
    std::filesystem::create_directories(work / "Ordner");
    EXPECT_TRUE(names_folder(path_to_utf8(work / "Ordner")));
    EXPECT_FALSE(names_folder(path_to_utf8(work / "datei.txt")));
    EXPECT_FALSE(names_folder(path_to_utf8(work / "fehlt")));
    EXPECT_FALSE(names_folder(""));
    // What a C string would cut off must not make a folder of it.
    EXPECT_FALSE(names_folder(path_to_utf8(work / "Ordner") + std::string(1, '\0') + "x"));
}

TEST(UnusableArguments, SaysForEachWhyItIsNoFolder) {
    const TempDir work;
    test::write_file(work / "datei.txt", "x");
    std::filesystem::create_directories(work / "Ordner");
    const std::string file = path_to_utf8(work / "datei.txt");
    const std::string missing = path_to_utf8(work / "fehlt");
    const std::string folder = path_to_utf8(work / "Ordner");
    EXPECT_EQ(unusable_arguments_text({}), "");
    EXPECT_EQ(unusable_arguments_text({folder}), "");
    EXPECT_EQ(unusable_arguments_text({missing, folder, file}),
              "Der Ordner existiert nicht: " + missing + "\nDas ist kein Ordner: " + file);
    // A NUL byte names nothing, not the file before it.
    EXPECT_EQ(unusable_arguments_text({file + std::string(1, '\0')}),
              "Der Ordner existiert nicht: " + file + std::string(1, '\0'));
}

}  // namespace
}  // namespace kistel
