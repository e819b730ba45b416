#include "externals/external_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/externals/external_request.h"

namespace kistel {
namespace {

using test::req;

struct SourceCase {
    ExternalRequest request;
    bool ok;
    RepositoryType type;
    bool pinned;
    std::string error_part;  // a piece of the message when refused
};

TEST(ExternalSource, TypeTransportAndPinning) {
    const std::vector<SourceCase> cases = {
        // Told from the address.
        {req("Libs/A", "https://github.com/o/LibA"), true, RepositoryType::git, false, ""},
        {req("Libs/A", "https://example.org/o/LibA.git"), true, RepositoryType::git, false, ""},
        {req("Libs/A", "git://example.org/o/LibA"), true, RepositoryType::git, false, ""},
        {req("Libs/A", "svn://svn.wowace.com/wow/libstub/mainline/trunk"), true,
         RepositoryType::svn, false, ""},
        {req("Libs/A", "https://repos.wowace.com/wow/libstub/trunk"), true, RepositoryType::svn,
         false, ""},
        {req("Libs/A", "https://repos.wowace.com/wow/libstub/tags/1.0"), true, RepositoryType::svn,
         true, ""},
        {req("Libs/A", "https://repos.wowace.com/wow/cbh/trunk/CallbackHandler-1.0", "latest"),
         true, RepositoryType::svn, false, ""},
        {req("Libs/A", "https://repos.wowace.com/wow/cbh/trunk", "1.0"), true, RepositoryType::svn,
         true, ""},
        {req("Libs/A", "https://example.org/somewhere/lib"), true, RepositoryType::git, false, ""},
        {req("Libs/A", "git@github.com:o/LibA.git"), true, RepositoryType::git, false, ""},
        // Told by type:, whatever the address suggests.
        {req("Libs/A", "https://repos.curseforge.net/wow/libsuit-2-0", "", "", "", "hg"), true,
         RepositoryType::hg, false, ""},
        {req("Libs/A", "https://example.org/x/trunk", "", "", "", "git"), true, RepositoryType::git,
         false, ""},
        {req("Libs/A", "https://example.org/x", "", "", "", "cvs"), false, RepositoryType::git,
         false, "unbekannter Typ"},
        // Pinned or not.
        {req("Libs/A", "https://github.com/o/A", "v1.0"), true, RepositoryType::git, true, ""},
        {req("Libs/A", "https://github.com/o/A", "latest"), true, RepositoryType::git, false, ""},
        {req("Libs/A", "https://github.com/o/A", "", "main"), true, RepositoryType::git, false, ""},
        {req("Libs/A", "https://github.com/o/A", "", "", "0123abcd"), true, RepositoryType::git,
         true, ""},
        // Refused: transports that run commands, option-like texts, odd names.
        {req("Libs/A", "ext::sh -c touch% /tmp/x"), false, RepositoryType::git, false, "Leer"},
        {req("Libs/A", "ext::sh%20-c%20id", "", "", "", "git"), false, RepositoryType::git, false,
         "Weg::Adresse"},
        {req("Libs/A", "fd::3", "", "", "", "git"), false, RepositoryType::git, false,
         "Weg::Adresse"},
        {req("Libs/A", "--upload-pack=touch%20x"), false, RepositoryType::git, false,
         "beginnt mit „-“"},
        {req("Libs/A", "ssh://-oProxyCommand=touch%20x/repo"), false, RepositoryType::git, false,
         "Rechnername"},
        {req("Libs/A", "-oProxyCommand=x:repo"), false, RepositoryType::git, false,
         "beginnt mit „-“"},
        {req("Libs/A", "ftp://example.org/a.git"), false, RepositoryType::git, false, "„ftp“"},
        {req("Libs/A", "svn+ssh://example.org/repo/trunk"), true, RepositoryType::svn, false, ""},
        {req("Libs/A", "svn+foo://example.org/repo/trunk", "", "", "", "svn"), false,
         RepositoryType::svn, false, "„svn+foo“"},
        {req("Libs/A", "svn://example.org/repo/trunk", "", "", "", "git"), false,
         RepositoryType::git, false, "„svn“"},
        {req("Libs/A", "/home/me/lib"), false, RepositoryType::git, false, "file://"},
        {req("Libs/A", "https://github.com/o/A", "-f"), false, RepositoryType::git, false,
         "beginnt mit „-“"},
        {req("Libs/A", "https://github.com/o/A", "", "a..b"), false, RepositoryType::git, false,
         "kein gültiger"},
        {req("Libs/A", "https://github.com/o/A", "", "", "main"), false, RepositoryType::git, false,
         "Hexziffern"},
        {req("Libs/A", "https://example.org/r/trunk", "", "dev"), false, RepositoryType::svn, false,
         "nur „tag“"},
        {req("Libs/A", "https://example.org/r/lib", "1.0", "", "", "svn"), false,
         RepositoryType::svn, false, "trunk, tags oder branches"},
        {req("../Libs", "https://github.com/o/A"), false, RepositoryType::git, false, "Pfad"},
        {req("/Libs", "https://github.com/o/A"), false, RepositoryType::git, false, "Pfad"},
        {req("", "https://github.com/o/A"), false, RepositoryType::git, false, "Pfad"},
    };
    for (const SourceCase& test : cases) {
        SCOPED_TRACE(test.request.url + " tag=" + test.request.tag);
        const ExternalSource source = check_external_source(test.request);
        EXPECT_EQ(source.ok, test.ok) << source.error;
        if (test.ok) {
            EXPECT_EQ(source.type, test.type);
            EXPECT_EQ(source.pinned, test.pinned);
        } else {
            EXPECT_NE(source.error.find(test.error_part), std::string::npos) << source.error;
        }
    }
}

TEST(ExternalSource, SvnLayoutSplitsAtTheStandardFolders) {
    struct Case {
        std::string url;
        bool found;
        std::string root, fixed_tag, subpath;
    };
    const std::vector<Case> cases = {
        {"https://h/wow/cbh/trunk/CallbackHandler-1.0", true, "https://h/wow/cbh", "",
         "/CallbackHandler-1.0"},
        {"https://h/wow/libstub/trunk", true, "https://h/wow/libstub", "", ""},
        {"https://h/wow/libstub/trunk/", true, "https://h/wow/libstub", "", ""},
        {"svn://h/wow/libstub/tags/1.0", true, "svn://h/wow/libstub", "1.0", ""},
        {"svn://h/r/tags/2.1/Sub/Deep", true, "svn://h/r", "2.1", "/Sub/Deep"},
        {"svn://h/r/branches/dev/Sub", true, "svn://h/r/branches/dev", "", "/Sub"},
        {"svn://h/r/trunkated/x", false, "", "", ""},
        {"svn://h/r/tags", false, "", "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url);
        const SvnLayout layout = svn_layout(test.url);
        EXPECT_EQ(layout.found, test.found);
        if (!test.found) continue;
        EXPECT_EQ(layout.root, test.root);
        EXPECT_EQ(layout.fixed_tag, test.fixed_tag);
        EXPECT_EQ(layout.subpath, test.subpath);
    }
}

TEST(ExternalSource, GitAddressWithAFolderAfterItsRepository) {
    struct Case {
        std::string url, repository, subpath;
    };
    const std::vector<Case> cases = {
        {"https://github.com/o/LibKeystone.git/LibKeystone", "https://github.com/o/LibKeystone.git",
         "LibKeystone"},
        {"https://h/o/L.git/A/B/", "https://h/o/L.git", "A/B"},
        {"https://h/o/L.git", "https://h/o/L.git", ""},
        {"https://h/o/L.git/", "https://h/o/L.git/", ""},
        {"https://h/o/L", "https://h/o/L", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url);
        const GitLayout layout = git_layout(test.url);
        EXPECT_EQ(layout.repository, test.repository);
        EXPECT_EQ(layout.subpath, test.subpath);
    }
    EXPECT_EQ(repository_type_from_url("https://example.org/o/L.git/L"), RepositoryType::git);
    const ExternalSource outside =
        check_external_source(req("Libs/L", "https://example.org/o/L.git/../x"));
    EXPECT_FALSE(outside.ok);
    EXPECT_NE(outside.error.find("hinter .git"), std::string::npos) << outside.error;
}

// Which checkout a library lies in: folders of one repository at one version share it; an
// address whose folder the export could not be opened by as written is its own.
TEST(ExternalSource, TheRepositoryALibraryLiesIn) {
    struct Case {
        RepositoryType type;
        std::string url, repository, folder;
    };
    const std::vector<Case> cases = {
        {RepositoryType::git, "https://h/o/Ace3.git/AceDB-3.0", "https://h/o/Ace3.git",
         "AceDB-3.0"},
        {RepositoryType::git, "https://h/o/Ace3.git/A/B/", "https://h/o/Ace3.git", "A/B"},
        {RepositoryType::git, "https://h/o/Ace3.git", "https://h/o/Ace3.git", ""},
        {RepositoryType::git, "https://h/o/Ace3", "https://h/o/Ace3", ""},
        {RepositoryType::svn, "https://h/wow/ace3/trunk/AceDB-3.0", "https://h/wow/ace3/trunk",
         "AceDB-3.0"},
        {RepositoryType::svn, "svn://h/r/tags/1.0/Sub/Deep/", "svn://h/r/tags/1.0", "Sub/Deep"},
        {RepositoryType::svn, "svn://h/r/branches/b/Sub", "svn://h/r/branches/b", "Sub"},
        {RepositoryType::svn, "svn://h/r/trunk", "svn://h/r/trunk", ""},
        {RepositoryType::svn, "svn://h/r/plain/Sub", "svn://h/r/plain/Sub", ""},
        {RepositoryType::svn, "svn://h/r/trunk/My%20Lib", "svn://h/r/trunk/My%20Lib", ""},
        {RepositoryType::svn, "svn://h/r/trunk/Lib@12", "svn://h/r/trunk/Lib@12", ""},
        {RepositoryType::svn, "svn://h/r/trunk/a/../b", "svn://h/r/trunk/a/../b", ""},
        {RepositoryType::hg, "https://h/r/trunk/Sub", "https://h/r/trunk/Sub", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ExternalRequest request;
        request.path = "Libs/X";
        request.url = c.url;
        request.tag = "latest";
        const RepositoryPlace place = repository_place(c.type, request);
        EXPECT_EQ(place.repository.url, c.repository);
        EXPECT_EQ(place.folder, c.folder);
        EXPECT_EQ(place.repository.tag, "latest");
        EXPECT_EQ(place.repository.path, "Libs/X");
    }
}

TEST(ExternalSource, NewestTagByVersionOrder) {
    EXPECT_EQ(newest_tag({"1.9", "1.10", "1.2"}), "1.10");
    EXPECT_EQ(newest_tag({"v1.5", "v2", "v1.50"}), "v2");
    EXPECT_EQ(newest_tag({"v1.5", "v1.50", "v1.49"}), "v1.50");
    EXPECT_EQ(newest_tag({"r7", "r10", "r9"}), "r10");
    EXPECT_EQ(newest_tag({"1.0", "1.0.1"}), "1.0.1");
    EXPECT_EQ(newest_tag({}), "");
    EXPECT_TRUE(version_before("1.09", "1.10"));
    EXPECT_FALSE(version_before("1.10", "1.9"));
    EXPECT_FALSE(version_before("2", "2"));
}

}  // namespace
}  // namespace kistel
