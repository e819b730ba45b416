#pragma once

// Where an external library comes from and which of its versions is wanted, as a package
// file names it, and the checks made before any program is started for it: the kind of
// repository, an address whose transport cannot run a command, and names no program can
// take for an option.

#include <string>
#include <string_view>
#include <vector>

namespace kistel {

enum class RepositoryType { git, svn, hg };

std::string_view repository_type_name(RepositoryType type);

// One entry of "externals", in either form of the file ("path: url" gives only the two).
struct ExternalRequest {
    std::string path;  // below the package folder, components joined with "/"
    std::string url;
    std::string tag;  // "latest": the newest tag
    std::string branch;
    std::string commit;
    std::string type;  // "git", "svn" or "hg" as written; empty: told from the address
};

inline constexpr std::string_view latest_tag = "latest";

// What a request comes down to once checked.
struct ExternalSource {
    bool ok = false;
    std::string error;  // why not, in the user's words
    RepositoryType type = RepositoryType::git;
    // A tag (not "latest") or a commit, or a Subversion address inside "tags": what was
    // fetched once never changes, so the cache can serve it without asking the network.
    bool pinned = false;
    // The address names a repository on this machine (file://): taken only when the run
    // allows local libraries, since a package file from someone else could otherwise pack
    // the user's own repositories.
    bool local = false;
};

ExternalSource check_external_source(const ExternalRequest& request);

// True for an address of a repository on this machine: the file:// form (also through a
// link such as /proc/self/cwd), in any letter case.
bool is_local_address(std::string_view url);

// A commit hash in hex digits, whole or shortened to at least four.
bool is_commit_hash(std::string_view text);

// The repository type the address suggests when the file names none: Subversion for the
// "svn" transports and for addresses with a "trunk", "tags" or "branches" folder, git for
// everything else (".git" endings, "git://", the git hosts, and any address the rules do
// not place).
RepositoryType repository_type_from_url(std::string_view url);

// A Subversion address split at its "trunk", "tags/<name>" or "branches/<name>" folder.
struct SvnLayout {
    bool found = false;     // none of those folders: the address is used as it is
    std::string root;       // the part before that folder, without a trailing "/"
    std::string fixed_tag;  // the tag the address itself names ("…/tags/1.0/…")
    std::string subpath;    // what follows inside that folder, with a leading "/" or empty
};
SvnLayout svn_layout(std::string_view url);

// A git address may name a folder inside the repository after its ".git"
// ("https://host/o/LibKeystone.git/LibKeystone"): the library is that folder.
struct GitLayout {
    std::string
        repository;       // the address up to and with ".git"; the whole address without a folder
    std::string subpath;  // the folder, components joined with "/"; empty: the whole repository
};
GitLayout git_layout(std::string_view url);

// Where a library lies: the repository, at the version asked for, whose one checkout the
// cache keeps, and the library's folder in that checkout. Libraries that are folders of
// one repository at one version share its checkout: a git address with a folder after its
// ".git", and a Subversion address with a folder inside its trunk, tag or branch (one
// whose folder names only plain characters: the folder is then opened in the export as
// the address spells it). Anything else is a repository of its own, the whole of it.
struct RepositoryPlace {
    ExternalRequest repository;  // the request with the repository's address
    std::string folder;          // components joined with "/"; empty: the whole checkout
};
RepositoryPlace repository_place(RepositoryType type, const ExternalRequest& request);

// The host an address names ("github.com"), without user and port; the address itself
// when it names none.
std::string address_host(std::string_view url);

// True when tag `a` comes before tag `b` in version order: runs of digits compare as
// numbers, everything else letter by letter ("1.10" after "1.9", "v2" after "v1.5").
bool version_before(std::string_view a, std::string_view b);

// The newest of `tags` by version order; empty when there is none.
std::string newest_tag(const std::vector<std::string>& tags);

// True for a path below the package folder that an external may take: relative, no empty,
// "." or ".." component, no backslash and no control character.
bool usable_external_path(std::string_view path);

}  // namespace kistel
