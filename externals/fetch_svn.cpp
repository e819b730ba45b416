#include "externals/fetchers.h"
#include "platform/utf8.h"

namespace kistel {

namespace fs = std::filesystem;

namespace {

// The definitions of "svn propget -R svn:externals": each folder's first line is
// "<address of the folder> - <definition>", the further lines of that folder are bare
// definitions.
std::vector<std::string> external_definitions(const std::string& output) {
    std::vector<std::string> definitions;
    for (const std::string& line : output_lines(output)) {
        const std::size_t dash = line.find(" - ");
        definitions.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
    }
    return definitions;
}

// The address to export: a tag in place of trunk, the newest for "latest" (trunk when
// there is none). False when the tag listing failed to answer (`fetch` says how).
bool settle_address(const ProgramRunner& runner, const ExternalRequest& request,
                    const FetchOptions& options, Fetch& fetch, std::string& address) {
    const SvnLayout layout = svn_layout(request.url);
    address = request.url;
    if (request.tag == latest_tag) {
        const ProgramResult listing = runner.svn({"list", "--", layout.root + "/tags"});
        std::vector<std::string> tags;
        if (listing.succeeded()) {
            for (std::string line : output_lines(listing.output)) {
                if (!line.empty() && line.back() == '/') line.pop_back();
                if (!line.empty()) tags.push_back(line);
            }
        } else if (listing.not_found || listing.cancelled || listing.timed_out ||
                   is_connection_failure(listing)) {
            fetch = failed_fetch("svn", listing, options);
            fetch.unreachable = true;
            return false;
        }
        fetch.tag = newest_tag(tags);
        if (fetch.tag.empty()) fetch.note = "keine Tags: trunk wurde genommen";
        address =
            layout.root + (fetch.tag.empty() ? "/trunk" : "/tags/" + fetch.tag) + layout.subpath;
    } else if (!request.tag.empty()) {
        fetch.tag = request.tag;
        address = layout.root + "/tags/" + request.tag + layout.subpath;
    } else if (!layout.fixed_tag.empty()) {
        fetch.tag = layout.fixed_tag;
    }
    return true;
}

// The svn:externals definitions below the exported address, as a note: they stay out.
std::string ignored_externals_note(const ProgramRunner& runner, const std::string& pinned) {
    const ProgramResult externals = runner.svn({"propget", "-R", "svn:externals", "--", pinned});
    if (!externals.succeeded()) return {};
    std::string named;
    for (const std::string& definition : external_definitions(externals.output)) {
        named += (named.empty() ? "" : "; ") + definition;
    }
    return named.empty() ? std::string() : "svn:externals nicht geholt: " + named;
}

}  // namespace

Fetch fetch_svn(const ProgramRunner& runner, const ExternalRequest& request, const fs::path& into,
                const std::optional<CacheMarker>& cached, const FetchOptions& options) {
    Fetch fetch;
    std::string address;
    if (!settle_address(runner, request, options, fetch, address)) return fetch;
    // The newest tag is the one the cache holds: the listing was the one question, as for
    // git. A tag is a release; what it holds is not asked for again.
    if (request.tag == latest_tag && cached && !fetch.tag.empty() && cached->tag == fetch.tag) {
        fetch.ok = fetch.same_as_cached = true;
        fetch.revision = cached->revision;
        return fetch;
    }
    const ProgramResult info = runner.svn({"info", "--", address});
    if (!info.succeeded()) {
        fetch = failed_fetch("svn", info, options);
        fetch.unreachable = true;
        return fetch;
    }
    // The revision the repository is at pins what is exported; the one the folder last
    // changed in names it, so that an unchanged library keeps its name.
    std::string now;
    std::string changed;
    for (const std::string& line : output_lines(info.output)) {
        if (line.starts_with("Revision: ")) now = line.substr(10);
        if (line.starts_with("Last Changed Rev: ")) changed = line.substr(18);
    }
    fetch.revision = "r" + changed;
    if (!is_revision_of(RepositoryType::svn, "r" + now) ||
        !is_revision_of(RepositoryType::svn, fetch.revision)) {
        fetch.error = "svn info nennt keine Revision";
        return fetch;
    }
    if (cached && cached->revision == fetch.revision && cached->tag == fetch.tag) {
        fetch.ok = fetch.same_as_cached = true;
        return fetch;
    }
    // The peg revision pins the address to the revision just read; an "@" of its own in the
    // address could not be taken for one then. svn:externals would pull in whatever other
    // repositories they name, past every check of the addresses: they stay out, and are named.
    const std::string pinned = address + "@" + now;
    const ProgramResult got =
        runner.svn({"export", "-q", "--ignore-externals", "--", pinned, path_to_utf8(into)});
    if (!got.succeeded()) return failed_fetch("svn", got, options);
    const std::string ignored = ignored_externals_note(runner, pinned);
    if (!ignored.empty()) fetch.note += (fetch.note.empty() ? "" : "; ") + ignored;
    fetch.ok = true;
    return fetch;
}

}  // namespace kistel
