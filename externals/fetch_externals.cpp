#include "externals/fetch_externals.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

#include "pkgmeta/package_description.h"
#include "platform/platform.h"
#include "platform/run_program.h"
#include "platform/utf8.h"

namespace kistel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view marker_name = "fertig";
constexpr std::string_view files_folder = "files";
// Externals that name externals that name externals…: a chain this deep is a loop.
constexpr int nesting_limit = 6;

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xf];
        value >>= 4;
    }
    return text;
}

std::string random_suffix() {
    std::random_device device;
    return hex((static_cast<std::uint64_t>(device()) << 32) ^ device());
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
    return std::string(text);
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trimmed(text.substr(from, end - from));
        if (!line.empty()) lines.push_back(std::move(line));
        from = end + 1;
    }
    return lines;
}

// What a published cache entry says about itself.
struct Marker {
    std::string revision;
    std::string tag;
};

std::optional<Marker> read_marker(const fs::path& entry) {
    std::error_code error;
    if (!fs::is_directory(entry / files_folder, error)) return std::nullopt;
    std::ifstream in(entry / marker_name, std::ios::binary);
    if (!in) return std::nullopt;
    Marker marker;
    bool complete = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("revision=", 0) == 0) marker.revision = line.substr(9);
        if (line.rfind("tag=", 0) == 0) marker.tag = line.substr(4);
        if (line == "end") complete = true;
    }
    if (!complete || marker.revision.empty()) return std::nullopt;
    return marker;
}

bool write_marker(const FileOps& ops, const fs::path& file, const std::string& text,
                  std::error_code& error) {
    const FileHandle handle = ops.create_new(file, error);
    if (handle == no_file) return false;
    const bool written =
        ops.write(handle, text.data(), text.size(), error) && ops.sync(handle, error);
    std::error_code close_error;
    const bool closed = ops.close(handle, close_error);
    if (written && !closed) error = close_error;
    return written && closed;
}

// The programs' settings that keep them from reading anything the user or a repository
// configured: an empty configuration file and an empty folder of hooks, kept in the cache.
struct Quiet {
    fs::path empty_config;
    fs::path no_hooks;
    fs::path svn_config;
};

bool prepare_quiet(const fs::path& root, Quiet& quiet, std::error_code& error) {
    quiet.empty_config = root / "leere-einstellungen";
    quiet.no_hooks = root / "keine-hooks";
    quiet.svn_config = root / "svn-einstellungen";
    fs::create_directories(quiet.no_hooks, error);
    if (error) return false;
    fs::create_directories(quiet.svn_config, error);
    if (error) return false;
    if (!fs::exists(quiet.empty_config, error)) {
        std::ofstream(quiet.empty_config, std::ios::binary).flush();
    }
    return fs::exists(quiet.empty_config, error);
}

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Runner {
  public:
    Runner(const FetchOptions& options, const Quiet& quiet) : options_(options), quiet_(quiet) {}

    ProgramResult git(std::vector<std::string> arguments) const {
        std::vector<std::string> all = {"git"};
        const std::string hooks = path_to_utf8(quiet_.no_hooks);
        for (const std::string& setting :
             {"core.hooksPath=" + hooks, std::string("core.fsmonitor=false"),
              std::string("credential.helper="), std::string("protocol.allow=never"),
              std::string("protocol.https.allow=always"), std::string("protocol.http.allow=always"),
              std::string("protocol.git.allow=always"), std::string("protocol.ssh.allow=always"),
              std::string("protocol.file.allow=always"), std::string("submodule.recurse=false"),
              std::string("advice.detachedHead=false"), std::string("init.defaultBranch=main")}) {
            all.push_back("-c");
            all.push_back(setting);
        }
        all.insert(all.end(), arguments.begin(), arguments.end());
        Environment environment = {
            {"GIT_TERMINAL_PROMPT", "0"},
            {"GIT_ASKPASS", std::nullopt},
            {"SSH_ASKPASS", std::nullopt},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_CONFIG_GLOBAL", path_to_utf8(quiet_.empty_config)},
            {"GIT_CONFIG_SYSTEM", path_to_utf8(quiet_.empty_config)},
            {"GIT_ALLOW_PROTOCOL", "https:http:git:ssh:file"},
            {"GIT_PROTOCOL_FROM_USER", "0"},
            {"GIT_DIR", std::nullopt},
            {"GIT_WORK_TREE", std::nullopt},
            {"GIT_INDEX_FILE", std::nullopt},
            {"GIT_CONFIG", std::nullopt},
            {"GIT_CONFIG_PARAMETERS", std::nullopt},
            {"GIT_CONFIG_COUNT", std::nullopt},
            {"GIT_EXTERNAL_DIFF", std::nullopt},
        };
        // ssh would ask for a password on the terminal, beyond the empty input.
        if (std::getenv("GIT_SSH_COMMAND") == nullptr && std::getenv("GIT_SSH") == nullptr) {
            environment.emplace_back("GIT_SSH_COMMAND", "ssh -o BatchMode=yes");
        }
        return run(std::move(all), std::move(environment));
    }

    ProgramResult svn(std::vector<std::string> arguments) const {
        std::vector<std::string> all = {"svn", "--non-interactive", "--no-auth-cache",
                                        "--config-dir", path_to_utf8(quiet_.svn_config)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        Environment environment = {{"LC_ALL", "C"}};
        if (std::getenv("SVN_SSH") == nullptr)
            environment.emplace_back("SVN_SSH", "ssh -o BatchMode=yes");
        return run(std::move(all), std::move(environment));
    }

    ProgramResult hg(std::vector<std::string> arguments) const {
        // Only the empty file is read for settings, so no extension and no hook is loaded.
        std::vector<std::string> all = {"hg",       "--noninteractive",
                                        "--config", "ui.archivemeta=false",
                                        "--config", "ui.ssh=ssh -o BatchMode=yes"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run(std::move(all),
                   {{"HGRCPATH", path_to_utf8(quiet_.empty_config)}, {"HGPLAIN", "1"}});
    }

  private:
    ProgramResult run(std::vector<std::string> arguments, Environment environment) const {
        ProgramRun program;
        program.arguments = std::move(arguments);
        program.environment = std::move(environment);
        program.time_limit = options_.time_limit;
        program.cancelled = options_.cancelled;
        return run_program(program);
    }

    const FetchOptions& options_;
    const Quiet& quiet_;
};

// The reason a program's run failed, in the user's words.
std::string failure_text(const std::string& program, const ProgramResult& result,
                         const FetchOptions& options) {
    if (result.not_found) return program + " ist nicht installiert (nicht im Suchpfad gefunden)";
    if (result.cancelled) return "abgebrochen";
    if (result.timed_out) {
        return program + " hat nach " +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::seconds>(options.time_limit).count()) +
               " s nicht geantwortet und wurde beendet";
    }
    if (!result.started) return program + " konnte nicht gestartet werden: " + result.failure;
    std::vector<std::string> lines = lines_of(result.errors);
    std::string last =
        lines.empty() ? "Status " + std::to_string(result.exit_status) : lines.back();
    for (const std::string& line : lines) {
        // git and svn put the real reason on the line that says "fatal:"/"E…:".
        if (line.rfind("fatal:", 0) == 0 || line.rfind("svn: E", 0) == 0 ||
            line.rfind("abort:", 0) == 0) {
            last = line;
            break;
        }
    }
    return program + " meldet: " + last;
}

// One fetch into a new folder: the files, the revision and the tag it took.
struct Fetch {
    bool ok = false;
    bool same_as_cached = false;  // the network has what the cache already holds
    bool unreachable = false;     // the fetch failed before any answer about the version
    bool cancelled = false;
    std::string error;
    std::string revision;
    std::string tag;
    std::string note;
};

Fetch failed(const std::string& program, const ProgramResult& result, const FetchOptions& options) {
    Fetch fetch;
    fetch.error = failure_text(program, result, options);
    fetch.cancelled = result.cancelled;
    return fetch;
}

std::vector<std::string> remote_tag_names(const std::string& output) {
    std::vector<std::string> tags;
    for (const std::string& line : lines_of(output)) {
        const std::size_t at = line.find("refs/tags/");
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + 10);
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "^{}") == 0) continue;
        tags.push_back(std::move(name));
    }
    return tags;
}

Fetch fetch_git(const Runner& runner, const ExternalRequest& request, const fs::path& into,
                const std::optional<Marker>& cached, const FetchOptions& options) {
    Fetch fetch;
    const GitLayout layout = git_layout(request.url);
    const std::string& url = layout.repository;
    // A library that is a folder of its repository: the clone goes beside, the folder
    // is then moved into place.
    const fs::path clone_folder = layout.subpath.empty() ? into : into.parent_path() / "clone";
    const std::string target = path_to_utf8(clone_folder);
    std::string ref;
    if (!request.commit.empty()) {
        ref = request.commit;
    } else if (request.tag == latest_tag) {
        const ProgramResult listing = runner.git({"ls-remote", "--tags", "--refs", "--", url});
        if (!listing.succeeded()) {
            fetch = failed("git", listing, options);
            fetch.unreachable = true;
            return fetch;
        }
        ref = newest_tag(remote_tag_names(listing.output));
        if (ref.empty()) {
            fetch.note = "keine Tags: der Standardzweig wurde genommen";
        } else {
            fetch.tag = ref;
            if (cached && cached->tag == ref) {
                fetch.ok = fetch.same_as_cached = true;
                fetch.revision = cached->revision;
                return fetch;
            }
        }
    } else if (!request.tag.empty()) {
        ref = request.tag;
        fetch.tag = ref;
    } else {
        ref = request.branch;
    }
    if (cached && request.commit.empty() && fetch.tag.empty()) {
        // A branch: ask which commit it is at before fetching it again.
        const ProgramResult head =
            runner.git({"ls-remote", "--", url, ref.empty() ? "HEAD" : "refs/heads/" + ref});
        if (!head.succeeded()) {
            fetch = failed("git", head, options);
            fetch.unreachable = true;
            return fetch;
        }
        const std::vector<std::string> lines = lines_of(head.output);
        if (!lines.empty() &&
            lines.front().substr(0, lines.front().find('\t')) == cached->revision) {
            fetch.ok = fetch.same_as_cached = true;
            fetch.revision = cached->revision;
            return fetch;
        }
    }
    if (!request.commit.empty()) {
        const ProgramResult init = runner.git({"init", "-q", "--", target});
        if (!init.succeeded()) return failed("git", init, options);
        ProgramResult got = runner.git(
            {"-C", target, "fetch", "-q", "--depth", "1", "--no-tags", "--", url, request.commit});
        std::string checkout = "FETCH_HEAD";
        if (!got.succeeded() && !got.cancelled && !got.timed_out) {
            // A short commit, or a host that hands out only what a branch or tag reaches:
            // the whole history, then the commit in it.
            got = runner.git({"-C", target, "fetch", "-q", "--no-tags", "--", url,
                              "+refs/heads/*:refs/remotes/origin/*", "+refs/tags/*:refs/tags/*"});
            checkout = request.commit;
        }
        if (!got.succeeded()) return failed("git", got, options);
        const ProgramResult out =
            runner.git({"-C", target, "checkout", "-q", "--detach", checkout + "^{commit}", "--"});
        if (!out.succeeded()) return failed("git", out, options);
    } else {
        std::vector<std::string> clone = {"clone",           "-q",       "--depth", "1",
                                          "--single-branch", "--no-tags"};
        if (!ref.empty()) {
            clone.push_back("--branch");
            clone.push_back(ref);
        }
        clone.insert(clone.end(), {"--", url, target});
        const ProgramResult got = runner.git(clone);
        if (!got.succeeded()) {
            fetch = failed("git", got, options);
            fetch.note.clear();
            return fetch;
        }
    }
    const ProgramResult head = runner.git({"-C", target, "rev-parse", "HEAD"});
    if (!head.succeeded()) return failed("git", head, options);
    fetch.revision = trimmed(head.output);
    if (!request.commit.empty() && fetch.revision.rfind(request.commit, 0) != 0) {
        fetch.error = "git hat einen anderen Commit geholt als „" + request.commit + "“";
        return fetch;
    }
    std::error_code error;
    if (!layout.subpath.empty()) {
        const fs::path folder = clone_folder / path_from_utf8(layout.subpath);
        if (!fs::is_directory(folder, error) || is_link(folder)) {
            fetch.error = "der Ordner „" + layout.subpath + "“ fehlt im Repository";
            return fetch;
        }
        fs::rename(folder, into, error);
        if (!error) fs::remove_all(clone_folder, error);
        if (error) {
            fetch.error = "der Ordner „" + layout.subpath +
                          "“ lässt sich nicht übernehmen: " + error_text(error);
            return fetch;
        }
    }
    fs::remove_all(into / ".git", error);
    if (error) {
        fetch.error = "die git-Verwaltungsdaten lassen sich nicht entfernen: " + error_text(error);
        return fetch;
    }
    fetch.ok = true;
    return fetch;
}

Fetch fetch_svn(const Runner& runner, const ExternalRequest& request, const fs::path& into,
                const std::optional<Marker>& cached, const FetchOptions& options) {
    Fetch fetch;
    const SvnLayout layout = svn_layout(request.url);
    std::string address = request.url;
    if (request.tag == latest_tag) {
        const ProgramResult listing = runner.svn({"list", "--", layout.root + "/tags"});
        std::vector<std::string> tags;
        if (listing.succeeded()) {
            for (std::string line : lines_of(listing.output)) {
                if (!line.empty() && line.back() == '/') line.pop_back();
                if (!line.empty()) tags.push_back(line);
            }
        } else if (listing.not_found || listing.cancelled || listing.timed_out) {
            fetch = failed("svn", listing, options);
            fetch.unreachable = true;
            return fetch;
        }
        const std::string tag = newest_tag(tags);
        if (tag.empty()) {
            fetch.note = "keine Tags: trunk wurde genommen";
            address = layout.root + "/trunk" + layout.subpath;
        } else {
            fetch.tag = tag;
            address = layout.root + "/tags/" + tag + layout.subpath;
        }
    } else if (!request.tag.empty()) {
        fetch.tag = request.tag;
        address = layout.root + "/tags/" + request.tag + layout.subpath;
    } else if (!layout.fixed_tag.empty()) {
        fetch.tag = layout.fixed_tag;
    }
    const ProgramResult info = runner.svn({"info", "--", address});
    if (!info.succeeded()) {
        fetch = failed("svn", info, options);
        fetch.unreachable = true;
        return fetch;
    }
    // The revision the repository is at pins what is exported; the one the folder last
    // changed in names it, so that an unchanged library keeps its name.
    std::string now;
    std::string changed;
    for (const std::string& line : lines_of(info.output)) {
        if (line.rfind("Revision: ", 0) == 0) now = line.substr(10);
        if (line.rfind("Last Changed Rev: ", 0) == 0) changed = line.substr(18);
    }
    if (now.empty() || changed.empty()) {
        fetch.error = "svn info nennt keine Revision";
        return fetch;
    }
    fetch.revision = "r" + changed;
    if (cached && cached->revision == fetch.revision && cached->tag == fetch.tag) {
        fetch.ok = fetch.same_as_cached = true;
        return fetch;
    }
    // The peg revision pins the address to the revision just read; an "@" of its own in the
    // address could not be taken for one then.
    const ProgramResult got =
        runner.svn({"export", "-q", "--", address + "@" + now, path_to_utf8(into)});
    if (!got.succeeded()) return failed("svn", got, options);
    fetch.ok = true;
    return fetch;
}

Fetch fetch_hg(const Runner& runner, const ExternalRequest& request, const fs::path& into,
               const std::optional<Marker>& cached, const FetchOptions& options) {
    Fetch fetch;
    const fs::path repository = into.parent_path() / "hg";
    const std::string repo = path_to_utf8(repository);
    std::string wanted = request.commit;
    if (wanted.empty() && request.tag != latest_tag) wanted = request.tag;
    if (wanted.empty() && request.tag != latest_tag) wanted = request.branch;
    if (cached && request.commit.empty() && request.tag.empty()) {
        const ProgramResult id = runner.hg(
            {"identify", "--id", "-r", wanted.empty() ? "default" : wanted, "--", request.url});
        if (!id.succeeded()) {
            fetch = failed("hg", id, options);
            fetch.unreachable = true;
            return fetch;
        }
        const std::string short_id = trimmed(id.output);
        if (!short_id.empty() && cached->revision.rfind(short_id, 0) == 0) {
            fetch.ok = fetch.same_as_cached = true;
            fetch.revision = cached->revision;
            return fetch;
        }
    }
    std::vector<std::string> clone = {"clone", "-q", "-U"};
    // A tag is written down in a later changeset than the one it names, so a clone of only
    // the tagged changeset would not know the tag: tags take the whole history.
    if (!wanted.empty() && request.tag.empty()) {
        clone.push_back("-r");
        clone.push_back(wanted);
    }
    clone.insert(clone.end(), {"--", request.url, repo});
    const ProgramResult got = runner.hg(clone);
    if (!got.succeeded()) {
        fetch = failed("hg", got, options);
        fetch.unreachable = true;
        return fetch;
    }
    if (request.tag == latest_tag) {
        const ProgramResult tags = runner.hg({"-R", repo, "tags", "-q"});
        if (!tags.succeeded()) return failed("hg", tags, options);
        std::vector<std::string> names = lines_of(tags.output);
        names.erase(std::remove(names.begin(), names.end(), "tip"), names.end());
        wanted = newest_tag(names);
        if (wanted.empty()) fetch.note = "keine Tags: der Zweig default wurde genommen";
        fetch.tag = wanted;
    } else if (!request.tag.empty()) {
        fetch.tag = request.tag;
    }
    if (wanted.empty()) wanted = "default";
    const ProgramResult node =
        runner.hg({"-R", repo, "log", "-r", wanted, "-l", "1", "--template", "{node}"});
    if (!node.succeeded()) return failed("hg", node, options);
    fetch.revision = trimmed(node.output);
    if (cached && cached->revision == fetch.revision) {
        fetch.ok = fetch.same_as_cached = true;
        return fetch;
    }
    const ProgramResult out = runner.hg(
        {"-R", repo, "archive", "-r", fetch.revision, "-t", "files", "--", path_to_utf8(into)});
    if (!out.succeeded()) return failed("hg", out, options);
    std::error_code error;
    fs::remove_all(repository, error);
    fetch.ok = true;
    return fetch;
}

bool below_any(std::string_view path, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/') {
            return true;
        }
    }
    return false;
}

// The files of a fetched external that go into the archive.
std::vector<std::string> archive_files(const fs::path& folder,
                                       const std::vector<std::string>& nested_paths) {
    const PackageDescriptionRead own = read_package_description(folder);
    PackageDescription rules;
    if (own.found && own.error.empty()) rules = own.description;
    std::vector<std::string> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        const std::string relative = generic_utf8(entry.path().lexically_relative(folder));
        const bool link = is_link(entry.path());
        if (link || package_excludes(rules, relative) || below_any(relative, nested_paths) ||
            std::find(nested_paths.begin(), nested_paths.end(), relative) != nested_paths.end()) {
            if (!link && entry.is_directory()) walk.disable_recursion_pending();
            if (link) walk.disable_recursion_pending();
            continue;
        }
        std::error_code kind_error;
        if (entry.is_regular_file(kind_error)) files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void remove_leftovers(const fs::path& root, const std::string& key) {
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(root, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (name.rfind(key + ".part-", 0) == 0 || name.rfind(key + ".old-", 0) == 0) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& leftover : leftovers) fs::remove_all(leftover, error);
}

std::string program_name(RepositoryType type) {
    return std::string(repository_type_name(type));
}

}  // namespace

ExternalRequest external_request(const ExternalLibrary& library) {
    ExternalRequest request;
    request.path = library.path;
    request.url = library.url;
    request.tag = library.tag;
    request.branch = library.branch;
    request.commit = library.commit;
    request.type = library.type;
    // The build service checks out whatever "commit" names, and real package files name
    // branches there ("commit: main"): a name that is no hash in hex digits is such a ref,
    // fetched as a branch (which takes a tag's name as well), and never pinned.
    if (!request.commit.empty() && !is_commit_hash(request.commit) && request.branch.empty()) {
        request.branch = std::exchange(request.commit, {});
    }
    return request;
}

std::vector<ExternalRequest> read_external_requests(const fs::path& folder) {
    std::vector<ExternalRequest> requests;
    const PackageDescriptionRead read = read_package_description(folder);
    if (!read.found || !read.error.empty()) return requests;
    for (const ExternalLibrary& library : read.description.externals) {
        requests.push_back(external_request(library));
    }
    return requests;
}

fs::path default_externals_cache() {
    const fs::path base = program_cache_folder();
    return base.empty() ? base : base / "externals";
}

FetchedExternal fetch_external(const ExternalRequest& request, const FetchOptions& options,
                               std::vector<ExternalRequest>* nested) {
    FetchedExternal result;
    result.path = request.path;
    result.url = request.url;
    const ExternalSource source = check_external_source(request);
    if (!source.ok) {
        result.error = source.error;
        return result;
    }
    const fs::path root =
        options.cache_root.empty() ? default_externals_cache() : options.cache_root;
    if (root.empty()) {
        result.error =
            "kein Ordner für den Zwischenspeicher (weder XDG_CACHE_HOME noch HOME gesetzt)";
        return result;
    }
    std::error_code error;
    Quiet quiet;
    if (!prepare_quiet(root, quiet, error)) {
        result.error = "der Zwischenspeicher " + path_to_utf8(root) +
                       " lässt sich nicht anlegen: " + error_text(error);
        return result;
    }
    const std::string key = hex(fnv1a(std::string(repository_type_name(source.type)) + "\n" +
                                      request.url + "\ntag=" + request.tag +
                                      "\nbranch=" + request.branch + "\ncommit=" + request.commit));
    const fs::path entry = root / key;
    FileLock lock;
    if (!lock.acquire(root / (key + ".lock"), {}, error, options.cancelled)) {
        result.cancelled = error == std::errc::operation_canceled;
        result.error = result.cancelled
                           ? "abgebrochen"
                           : "der Zwischenspeicher lässt sich nicht sperren: " + error_text(error);
        return result;
    }
    remove_leftovers(root, key);
    const std::optional<Marker> cached = read_marker(entry);
    const std::string program = program_name(source.type);

    auto finish = [&](const Marker& marker) {
        result.ok = true;
        result.revision = marker.revision;
        result.tag = marker.tag;
        result.files_root = entry / files_folder;
        if (nested != nullptr) *nested = read_external_requests(result.files_root);
        std::vector<std::string> nested_paths;
        if (nested != nullptr) {
            for (const ExternalRequest& inner : *nested) nested_paths.push_back(inner.path);
        }
        result.files = archive_files(result.files_root, nested_paths);
        return result;
    };
    auto from_cache = [&](const std::string& why) {
        result.from_cache = true;
        if (!why.empty())
            result.note =
                why + "; genommen wird die zwischengespeicherte Revision " + cached->revision;
        return finish(*cached);
    };

    if (cached && source.pinned) return from_cache("");
    if (options.offline) {
        if (cached) return from_cache("offline");
        result.error = "offline, und nicht im Zwischenspeicher";
        return result;
    }
    if (find_program(program).empty()) {
        if (cached) return from_cache(program + " ist nicht installiert");
        result.missing_program = true;
        result.error =
            program + " ist nicht installiert (nicht im Suchpfad gefunden): die Bibliothek fehlt";
        return result;
    }

    const fs::path part = root / (key + ".part-" + random_suffix());
    const fs::path into = part / files_folder;
    fs::create_directories(part, error);
    if (error) {
        result.error = "der Zwischenspeicher lässt sich nicht beschreiben: " + error_text(error);
        return result;
    }
    const Runner runner(options, quiet);
    Fetch fetch;
    switch (source.type) {
        case RepositoryType::git:
            fetch = fetch_git(runner, request, into, cached, options);
            break;
        case RepositoryType::svn:
            fetch = fetch_svn(runner, request, into, cached, options);
            break;
        case RepositoryType::hg:
            fetch = fetch_hg(runner, request, into, cached, options);
            break;
    }
    auto discard = [&part] {
        std::error_code ignored;
        fs::remove_all(part, ignored);
    };
    if (!fetch.ok) {
        discard();
        if (fetch.cancelled) {
            result.cancelled = true;
            result.error = "abgebrochen";
            return result;
        }
        if (cached && fetch.unreachable)
            return from_cache("nicht erreichbar (" + fetch.error + ")");
        result.error = fetch.error;
        if (result.error.empty()) result.error = "unbekannter Fehler";
        return result;
    }
    result.note = fetch.note;
    if (fetch.same_as_cached) {
        discard();
        result.from_cache = true;
        return finish(Marker{cached->revision, fetch.tag.empty() ? cached->tag : fetch.tag});
    }
    const FileOps& ops = options.file_ops != nullptr ? *options.file_ops : system_file_ops();
    const std::string marker_text =
        "revision=" + fetch.revision + "\ntag=" + fetch.tag + "\nurl=" + request.url + "\nend\n";
    std::error_code write_error;
    if (!write_marker(ops, part / marker_name, marker_text, write_error) ||
        !ops.sync_folder(part, write_error)) {
        discard();
        result.error =
            "der Zwischenspeicher lässt sich nicht beschreiben: " + error_text(write_error);
        return result;
    }
    // The old entry steps aside first: a rename never replaces a folder, and readers hold
    // the same lock, so nobody sees the moment without an entry.
    const fs::path old = root / (key + ".old-" + random_suffix());
    if (fs::exists(entry, error) && !ops.rename_no_replace(entry, old, write_error)) {
        discard();
        result.error = "der Zwischenspeicher lässt sich nicht erneuern: " + error_text(write_error);
        return result;
    }
    if (!ops.rename_no_replace(part, entry, write_error)) {
        discard();
        result.error = "der Zwischenspeicher lässt sich nicht erneuern: " + error_text(write_error);
        return result;
    }
    ops.sync_folder(root, write_error);
    fs::remove_all(old, error);
    return finish(Marker{fetch.revision, fetch.tag});
}

std::vector<FetchedExternal> fetch_externals(const std::vector<ExternalRequest>& requests,
                                             const FetchOptions& options,
                                             const FetchProgress& progress) {
    struct Pending {
        ExternalRequest request;
        int depth;
    };
    std::vector<Pending> queue;
    for (const ExternalRequest& request : requests) queue.push_back({request, 0});
    std::vector<FetchedExternal> fetched;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const Pending pending = queue[i];
        if (progress.starting) progress.starting(i + 1, queue.size(), pending.request.path);
        std::vector<ExternalRequest> nested;
        FetchedExternal result = fetch_external(pending.request, options, &nested);
        const bool cancelled = result.cancelled;
        if (result.ok && !nested.empty()) {
            if (pending.depth + 1 >= nesting_limit) {
                result.note +=
                    std::string(result.note.empty() ? "" : "; ") +
                    "seine eigenen externen Bibliotheken sind zu tief verschachtelt und fehlen";
            } else {
                std::vector<Pending> inner;
                for (ExternalRequest& request : nested) {
                    request.path = pending.request.path + "/" + request.path;
                    inner.push_back({std::move(request), pending.depth + 1});
                }
                queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(i) + 1, inner.begin(),
                             inner.end());
            }
        }
        fetched.push_back(std::move(result));
        if (cancelled) break;
    }
    return fetched;
}

}  // namespace kistel
