#include <algorithm>
#include <system_error>

#include "externals/fetchers.h"
#include "platform/utf8.h"

namespace kistel {

namespace fs = std::filesystem;

namespace {

// For a branch the cache holds: whether the repository's head of it is the cached
// changeset. False when that decided the fetch (`fetch` says how).
bool branch_moved(const ProgramRunner& runner, const ExternalRequest& request,
                  const std::string& wanted, const CacheMarker& cached, const FetchOptions& options,
                  Fetch& fetch) {
    const ProgramResult id = runner.hg(
        {"identify", "--id", "-r", wanted.empty() ? "default" : wanted, "--", request.url});
    if (!id.succeeded()) {
        fetch = failed_fetch("hg", id, options);
        fetch.unreachable = true;
        return false;
    }
    const std::string short_id = first_output_line(id.output);
    if (!short_id.empty() && cached.revision.starts_with(short_id)) {
        fetch.ok = fetch.same_as_cached = true;
        fetch.revision = cached.revision;
        return false;
    }
    return true;
}

// The newest tag of the clone, without "tip"; the default branch when there is none.
bool newest_clone_tag(const ProgramRunner& runner, const std::string& repo,
                      const FetchOptions& options, Fetch& fetch, std::string& wanted) {
    const ProgramResult tags = runner.hg({"-R", repo, "tags", "-q"});
    if (!tags.succeeded()) {
        fetch = failed_fetch("hg", tags, options);
        return false;
    }
    std::vector<std::string> names = output_lines(tags.output);
    names.erase(std::remove(names.begin(), names.end(), "tip"), names.end());
    wanted = newest_tag(names);
    if (wanted.empty()) fetch.note = "keine Tags: der Zweig default wurde genommen";
    fetch.tag = wanted;
    return true;
}

}  // namespace

Fetch fetch_hg(const ProgramRunner& runner, const ExternalRequest& request, const fs::path& into,
               const std::optional<CacheMarker>& cached, const FetchOptions& options) {
    Fetch fetch;
    const fs::path repository = into.parent_path() / "hg";
    const std::string repo = path_to_utf8(repository);
    std::string wanted = request.commit;
    if (wanted.empty() && request.tag != latest_tag) wanted = request.tag;
    if (wanted.empty() && request.tag != latest_tag) wanted = request.branch;
    if (cached && request.commit.empty() && request.tag.empty() &&
        !branch_moved(runner, request, wanted, *cached, options, fetch)) {
        return fetch;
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
        fetch = failed_fetch("hg", got, options);
        fetch.unreachable = true;
        return fetch;
    }
    if (request.tag == latest_tag) {
        if (!newest_clone_tag(runner, repo, options, fetch, wanted)) return fetch;
    } else if (!request.tag.empty()) {
        fetch.tag = request.tag;
    }
    if (wanted.empty()) wanted = "default";
    const ProgramResult node =
        runner.hg({"-R", repo, "log", "-r", wanted, "-l", "1", "--template", "{node}"});
    if (!node.succeeded()) return failed_fetch("hg", node, options);
    fetch.revision = first_output_line(node.output);
    if (!is_revision_of(RepositoryType::hg, fetch.revision)) {
        fetch.error = "hg nennt keine Changeset-Prüfsumme: „" + fetch.revision + "“";
        return fetch;
    }
    if (cached && cached->revision == fetch.revision) {
        fetch.ok = fetch.same_as_cached = true;
        return fetch;
    }
    const ProgramResult out = runner.hg(
        {"-R", repo, "archive", "-r", fetch.revision, "-t", "files", "--", path_to_utf8(into)});
    if (!out.succeeded()) return failed_fetch("hg", out, options);
    std::error_code error;
    fs::remove_all(repository, error);
    fetch.ok = true;
    return fetch;
}

}  // namespace kistel
