#include <system_error>

#include "base/text.h"
#include "externals/fetchers.h"
#include "platform/error_text.h"
#include "platform/utf8.h"

namespace kistel {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> remote_tag_names(const std::string& output) {
    std::vector<std::string> tags;
    for (const std::string& line : output_lines(output)) {
        const std::size_t at = line.find("refs/tags/");
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + 10);
        if (name.ends_with("^{}")) continue;
        tags.push_back(std::move(name));
    }
    return tags;
}

// Settles which ref to take: the commit, the newest tag for "latest", the tag or the
// branch. False when that already decided the fetch (`fetch` then says how): the tag
// listing failed, or the newest tag is the one the cache holds.
bool settle_ref(const ProgramRunner& runner, const ExternalRequest& request, const std::string& url,
                const std::optional<CacheMarker>& cached, const FetchOptions& options, Fetch& fetch,
                std::string& ref) {
    if (!request.commit.empty()) {
        ref = request.commit;
        return true;
    }
    if (request.tag != latest_tag) {
        ref = request.tag.empty() ? request.branch : request.tag;
        fetch.tag = request.tag;
        return true;
    }
    const ProgramResult listing = runner.git({"ls-remote", "--tags", "--refs", "--", url});
    if (!listing.succeeded()) {
        fetch = failed_fetch("git", listing, options);
        fetch.unreachable = true;
        return false;
    }
    ref = newest_tag(remote_tag_names(listing.output));
    if (ref.empty()) {
        fetch.note = "keine Tags: der Standardzweig wurde genommen";
        return true;
    }
    fetch.tag = ref;
    if (cached && cached->tag == ref) {
        fetch.ok = fetch.same_as_cached = true;
        fetch.revision = cached->revision;
        return false;
    }
    return true;
}

// For a branch the cache holds: asks which commit the branch is at. False when that
// decided the fetch: the question failed, or the cache has that commit.
bool branch_moved(const ProgramRunner& runner, const std::string& url, const std::string& ref,
                  const CacheMarker& cached, const FetchOptions& options, Fetch& fetch) {
    const ProgramResult head =
        runner.git({"ls-remote", "--", url, ref.empty() ? "HEAD" : "refs/heads/" + ref});
    if (!head.succeeded()) {
        fetch = failed_fetch("git", head, options);
        fetch.unreachable = true;
        return false;
    }
    const std::string line = first_output_line(head.output);
    if (!line.empty() && line.substr(0, line.find('\t')) == cached.revision) {
        fetch.ok = fetch.same_as_cached = true;
        fetch.revision = cached.revision;
        return false;
    }
    return true;
}

// A commit is fetched alone where the host hands it out so, else with the whole history.
bool check_out_commit(const ProgramRunner& runner, const std::string& url,
                      const std::string& commit, const std::string& target,
                      const FetchOptions& options, Fetch& fetch) {
    const ProgramResult init = runner.git({"init", "-q", "--", target});
    if (!init.succeeded()) {
        fetch = failed_fetch("git", init, options);
        return false;
    }
    ProgramResult got =
        runner.git({"-C", target, "fetch", "-q", "--depth", "1", "--no-tags", "--", url, commit});
    std::string checkout = "FETCH_HEAD";
    if (!got.succeeded() && !got.cancelled && !got.timed_out) {
        // A short commit, or a host that hands out only what a branch or tag reaches:
        // the whole history, then the commit in it.
        got = runner.git({"-C", target, "fetch", "-q", "--no-tags", "--", url,
                          "+refs/heads/*:refs/remotes/origin/*", "+refs/tags/*:refs/tags/*"});
        checkout = commit;
    }
    if (got.succeeded()) {
        got =
            runner.git({"-C", target, "checkout", "-q", "--detach", checkout + "^{commit}", "--"});
    }
    if (!got.succeeded()) fetch = failed_fetch("git", got, options);
    return got.succeeded();
}

bool clone_ref(const ProgramRunner& runner, const std::string& url, const std::string& ref,
               const std::string& target, const FetchOptions& options, Fetch& fetch) {
    std::vector<std::string> clone = {"clone",           "-q",       "--depth", "1",
                                      "--single-branch", "--no-tags"};
    if (!ref.empty()) {
        clone.push_back("--branch");
        clone.push_back(ref);
    }
    clone.insert(clone.end(), {"--", url, target});
    const ProgramResult got = runner.git(clone);
    if (!got.succeeded()) fetch = failed_fetch("git", got, options);
    return got.succeeded();
}

// The commit the clone is at, checked to be a whole hash and the one asked for.
bool read_revision(const ProgramRunner& runner, const std::string& target,
                   const ExternalRequest& request, const FetchOptions& options, Fetch& fetch) {
    const ProgramResult head = runner.git({"-C", target, "rev-parse", "HEAD"});
    if (!head.succeeded()) {
        fetch = failed_fetch("git", head, options);
        return false;
    }
    fetch.revision = first_output_line(head.output);
    if (!is_revision_of(RepositoryType::git, fetch.revision)) {
        fetch.error = "git nennt keine Commit-Prüfsumme: „" + fetch.revision + "“";
        return false;
    }
    if (!request.commit.empty() && !fetch.revision.starts_with(request.commit)) {
        fetch.error = "git hat einen anderen Commit geholt als „" + request.commit + "“";
        return false;
    }
    return true;
}

}  // namespace

Fetch fetch_git(const ProgramRunner& runner, const ExternalRequest& request, const fs::path& into,
                const std::optional<CacheMarker>& cached, const FetchOptions& options) {
    Fetch fetch;
    // The whole repository: libraries that are folders of it take them from this checkout.
    const std::string& url = request.url;
    const std::string target = path_to_utf8(into);
    std::string ref;
    if (!settle_ref(runner, request, url, cached, options, fetch, ref)) return fetch;
    if (cached && request.commit.empty() && fetch.tag.empty() &&
        !branch_moved(runner, url, ref, *cached, options, fetch)) {
        return fetch;
    }
    const bool got = request.commit.empty()
                         ? clone_ref(runner, url, ref, target, options, fetch)
                         : check_out_commit(runner, url, request.commit, target, options, fetch);
    if (!got || !read_revision(runner, target, request, options, fetch)) return fetch;
    std::error_code error;
    fs::remove_all(into / ".git", error);
    if (error) {
        fetch.error = "die git-Verwaltungsdaten lassen sich nicht entfernen: " + error_text(error);
        return fetch;
    }
    fetch.ok = true;
    return fetch;
}

}  // namespace kistel
