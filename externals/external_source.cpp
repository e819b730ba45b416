#include "externals/external_source.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/text.h"

namespace kistel {

namespace {

bool has_blank_or_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

// The scheme of "scheme://rest", lower case; empty when the text does not have that form.
std::string url_scheme(std::string_view url) {
    const std::size_t end = url.find("://");
    if (end == std::string_view::npos || end == 0) return {};
    const std::string_view scheme = url.substr(0, end);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return to_lower_ascii(scheme);
}

// The text after "scheme://" up to the first "/", without a "user@" in front.
std::string_view url_host(std::string_view url) {
    std::string_view rest = url.substr(url.find("://") + 3);
    rest = rest.substr(0, rest.find('/'));
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) rest = rest.substr(at + 1);
    return rest;
}

std::string_view url_path(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return url;
    const std::size_t slash = url.find('/', scheme_end + 3);
    return slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
}

bool allowed_scheme(RepositoryType type, std::string_view scheme) {
    static constexpr std::array<std::string_view, 5> git{"https", "http", "git", "ssh", "file"};
    static constexpr std::array<std::string_view, 5> svn{"https", "http", "svn", "svn+ssh", "file"};
    static constexpr std::array<std::string_view, 4> hg{"https", "http", "ssh", "file"};
    auto in = [scheme](const auto& list) {
        return std::find(list.begin(), list.end(), scheme) != list.end();
    };
    switch (type) {
        case RepositoryType::git:
            return in(git);
        case RepositoryType::svn:
            return in(svn);
        case RepositoryType::hg:
            return in(hg);
    }
    return false;
}

// Why the address cannot be handed to the repository program; empty when it can.
std::string url_problem(std::string_view url, RepositoryType type) {
    if (url.empty()) return "keine Adresse angegeben";
    if (has_blank_or_control(url)) return "die Adresse enthält Leer- oder Steuerzeichen";
    if (url.front() == '-') return "die Adresse beginnt mit „-“";
    const std::string scheme = url_scheme(url);
    if (scheme.empty()) {
        // git reads "transport::address" as a helper program to start ("ext::" runs any
        // command), so that form is refused however the rest looks.
        if (url.find("::") != std::string_view::npos) {
            return "die Form „Weg::Adresse“ kann Befehle ausführen und wird nicht benutzt";
        }
        const std::size_t colon = url.find(':');
        const std::size_t slash = url.find('/');
        if (type == RepositoryType::git && colon != std::string_view::npos &&
            (slash == std::string_view::npos || colon < slash)) {
            // The short ssh form "user@host:path".
            std::string_view host = url.substr(0, colon);
            const std::size_t at = host.rfind('@');
            if (at != std::string_view::npos) host = host.substr(at + 1);
            if (host.empty() || host.front() == '-') return "der Rechnername beginnt mit „-“";
            return {};
        }
        return "ein lokaler Ordner wird nur als file://-Adresse genommen";
    }
    if (!allowed_scheme(type, scheme)) {
        return "der Übertragungsweg „" + scheme + "“ ist für " +
               std::string(repository_type_name(type)) +
               " nicht erlaubt (erlaubt: https, http, git, ssh, svn, file)";
    }
    const std::string_view host = url_host(url);
    if (!host.empty() && host.front() == '-') return "der Rechnername beginnt mit „-“";
    return {};
}

// Why a tag or branch name cannot be used; empty when it can.
std::string ref_problem(std::string_view name, std::string_view what) {
    const std::string label(what);
    if (has_blank_or_control(name)) return label + " enthält Leer- oder Steuerzeichen";
    if (name.front() == '-') return label + " beginnt mit „-“";
    if (name.find("..") != std::string_view::npos || name.front() == '/' || name.back() == '/' ||
        name.find_first_of("~^:?*[\\@{") != std::string_view::npos) {
        return label + " „" + std::string(name) + "“ ist kein gültiger Name";
    }
    return {};
}

bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// True when "/<segment>" stands in `path` as a whole component.
std::size_t find_segment(std::string_view path, std::string_view segment) {
    std::size_t from = 0;
    while (true) {
        const std::size_t at = path.find(segment, from);
        if (at == std::string_view::npos) return at;
        const std::size_t end = at + segment.size();
        if (at > 0 && path[at - 1] == '/' && (end == path.size() || path[end] == '/')) return at;
        from = at + 1;
    }
}

}  // namespace

std::string_view repository_type_name(RepositoryType type) {
    switch (type) {
        case RepositoryType::git:
            return "git";
        case RepositoryType::svn:
            return "svn";
        case RepositoryType::hg:
            return "hg";
    }
    return "git";
}

RepositoryType repository_type_from_url(std::string_view url) {
    const std::string scheme = url_scheme(url);
    if (scheme == "svn" || scheme == "svn+ssh") return RepositoryType::svn;
    if (scheme == "git") return RepositoryType::git;
    std::string_view path = url_path(url);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 4 && to_lower_ascii(path.substr(path.size() - 4)) == ".git")
        return RepositoryType::git;
    if (to_lower_ascii(path).find(".git/") != std::string::npos) return RepositoryType::git;
    if (!scheme.empty()) {
        const std::string host = to_lower_ascii(url_host(url));
        for (std::string_view git_host :
             {"github.com", "gitlab.com", "bitbucket.org", "codeberg.org"}) {
            if (host == git_host) return RepositoryType::git;
        }
    }
    if (svn_layout(url).found) return RepositoryType::svn;
    return RepositoryType::git;
}

SvnLayout svn_layout(std::string_view url) {
    SvnLayout layout;
    const std::string_view path = url_path(url);
    const std::size_t path_start = url.size() - path.size();
    struct Folder {
        std::string_view name;
        bool named;  // followed by a tag or branch name
    };
    std::size_t best = std::string_view::npos;
    Folder found{};
    for (const Folder folder :
         {Folder{"trunk", false}, Folder{"tags", true}, Folder{"branches", true}}) {
        const std::size_t at = find_segment(path, folder.name);
        if (at != std::string_view::npos && (best == std::string_view::npos || at < best)) {
            best = at;
            found = folder;
        }
    }
    if (best == std::string_view::npos) return layout;
    std::string_view after = path.substr(best + found.name.size());
    std::string name;
    if (found.named) {
        if (after.size() < 2) return layout;  // "…/tags" alone names no tag
        after.remove_prefix(1);
        const std::size_t slash = after.find('/');
        name = std::string(after.substr(0, slash));
        after = slash == std::string_view::npos ? std::string_view{} : after.substr(slash);
    }
    while (!after.empty() && after.back() == '/') after.remove_suffix(1);
    layout.found = true;
    layout.root = std::string(url.substr(0, path_start + best - 1));
    if (found.name == "tags") layout.fixed_tag = name;
    layout.subpath = std::string(after);
    if (found.name == "branches") {
        // A branch address is used as it is; only its root and subpath are of interest.
        layout.root += "/branches/" + name;
    }
    return layout;
}

namespace {

// The type a request names, or the address suggests; false for a name no program has.
bool repository_type_of(const ExternalRequest& request, RepositoryType& type) {
    const std::string name = to_lower_ascii(request.type);
    if (name.empty()) {
        type = repository_type_from_url(request.url);
    } else if (name == "git") {
        type = RepositoryType::git;
    } else if (name == "svn") {
        type = RepositoryType::svn;
    } else if (name == "hg") {
        type = RepositoryType::hg;
    } else {
        return false;
    }
    return true;
}

// Why the path, the address or a git folder behind ".git" cannot be used; empty when all can.
std::string place_problem(const ExternalRequest& request, RepositoryType type) {
    if (!usable_external_path(request.path)) {
        return "der Pfad „" + request.path + "“ liegt nicht sicher im Paketordner";
    }
    if (const std::string problem = url_problem(request.url, type); !problem.empty()) {
        return "Adresse abgelehnt: " + problem;
    }
    if (type == RepositoryType::git) {
        const GitLayout layout = git_layout(request.url);
        if (!layout.subpath.empty() && !usable_external_path(layout.subpath)) {
            return "der Ordner „" + layout.subpath + "“ hinter .git ist kein Pfad im Repository";
        }
    }
    return {};
}

// Why the tag, branch or commit cannot be used; empty when they can.
std::string version_problem(const ExternalRequest& request, RepositoryType type) {
    if (!request.tag.empty() && request.tag != latest_tag) {
        if (std::string problem = ref_problem(request.tag, "der Tag"); !problem.empty()) {
            return problem;
        }
    }
    if (!request.branch.empty()) {
        if (std::string problem = ref_problem(request.branch, "der Zweig"); !problem.empty()) {
            return problem;
        }
    }
    if (!request.commit.empty() && !is_commit_hash(request.commit)) {
        return "der Commit „" + request.commit + "“ ist keine Prüfsumme in Hexziffern";
    }
    if (type != RepositoryType::svn) return {};
    if (!request.branch.empty() || !request.commit.empty()) {
        return "Subversion-Bibliotheken kennen nur „tag“ (ein Zweig steht in der Adresse)";
    }
    if (!request.tag.empty() && !svn_layout(request.url).found) {
        return "die Adresse hat keinen Ordner trunk, tags oder branches, in dem ein Tag "
               "gesucht werden könnte";
    }
    return {};
}

// What was fetched once never changes: a tag (not "latest"), a commit, or a Subversion
// address inside "tags".
bool is_pinned(const ExternalRequest& request, RepositoryType type) {
    const bool named_tag = !request.tag.empty() && request.tag != latest_tag;
    if (type == RepositoryType::svn) {
        return named_tag || (request.tag.empty() && !svn_layout(request.url).fixed_tag.empty());
    }
    return named_tag || !request.commit.empty();
}

}  // namespace

ExternalSource check_external_source(const ExternalRequest& request) {
    ExternalSource source;
    if (!repository_type_of(request, source.type)) {
        source.error = "unbekannter Typ „" + request.type + "“ (git, svn oder hg)";
        return source;
    }
    source.error = place_problem(request, source.type);
    if (source.error.empty()) source.error = version_problem(request, source.type);
    if (!source.error.empty()) return source;
    source.pinned = is_pinned(request, source.type);
    source.local = is_local_address(request.url);
    source.ok = true;
    return source;
}

bool is_local_address(std::string_view url) {
    return url_scheme(url) == "file";
}

bool is_commit_hash(std::string_view text) {
    return text.size() >= 4 && text.size() <= 64 && is_hex(text);
}

GitLayout git_layout(std::string_view url) {
    GitLayout layout{std::string(url), {}};
    const std::string_view path = url_path(url);
    const std::size_t at = to_lower_ascii(path).find(".git/");
    if (at == std::string::npos) return layout;
    const std::size_t split = url.size() - path.size() + at + 4;
    std::string_view folder = url.substr(split + 1);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) return layout;
    layout.repository = std::string(url.substr(0, split));
    layout.subpath = std::string(folder);
    return layout;
}

namespace {

// A Subversion folder that is taken from the export by its name as written: no escapes,
// no peg revision, nothing the server would read otherwise than the file system.
bool plain_svn_folder(std::string_view folder) {
    if (!usable_external_path(folder)) return false;
    return std::none_of(folder.begin(), folder.end(), [](char c) {
        return c == '%' || c == '@' || c == '?' || c == '#' || c == ';';
    });
}

}  // namespace

RepositoryPlace repository_place(RepositoryType type, const ExternalRequest& request) {
    RepositoryPlace place{request, {}};
    if (type == RepositoryType::git) {
        GitLayout layout = git_layout(request.url);
        place.repository.url = std::move(layout.repository);
        place.folder = std::move(layout.subpath);
    } else if (type == RepositoryType::svn) {
        const SvnLayout layout = svn_layout(request.url);
        const std::string_view folder = layout.subpath.empty()
                                            ? std::string_view{}
                                            : std::string_view(layout.subpath).substr(1);
        if (layout.found && !folder.empty() && plain_svn_folder(folder)) {
            std::string_view url = request.url;
            while (!url.empty() && url.back() == '/') url.remove_suffix(1);
            if (url.ends_with(layout.subpath)) {
                place.repository.url =
                    std::string(url.substr(0, url.size() - layout.subpath.size()));
                place.folder = std::string(folder);
            }
        }
    }
    return place;
}

std::string address_host(std::string_view url) {
    if (!url_scheme(url).empty()) {
        std::string_view host = url_host(url);
        // "[::1]:8080" keeps its brackets; "host:22" loses its port.
        const std::size_t colon = host.rfind(':');
        if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
            host = host.substr(0, colon);
        }
        return std::string(host.empty() ? url : host);
    }
    // "user@host:path", as ssh takes it.
    std::string_view rest = url.substr(0, url.find(':'));
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) rest = rest.substr(at + 1);
    return std::string(rest.empty() ? url : rest);
}

bool version_before(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t i_end = i;
            std::size_t j_end = j;
            while (i_end < a.size() && digit(a[i_end])) ++i_end;
            while (j_end < b.size() && digit(b[j_end])) ++j_end;
            std::string_view x = a.substr(i, i_end - i);
            std::string_view y = b.substr(j, j_end - j);
            while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = i_end;
            j = j_end;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;
}

std::string newest_tag(const std::vector<std::string>& tags) {
    std::string newest;
    for (const std::string& tag : tags) {
        if (newest.empty() || version_before(newest, tag)) newest = tag;
    }
    return newest;
}

bool usable_external_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos)
        return false;
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return false;
    }
    if (path.size() >= 2 && path[1] == ':') return false;  // a drive letter
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view part = path.substr(from, slash - from);
        if (part.empty() || part == "." || part == "..") return false;
        from = slash + 1;
    }
    return true;
}

}  // namespace kistel
