#include "externals/external_cache.h"

#include <cstdint>
#include <random>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "reading/whole_file.h"

namespace kistel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view marker_name = "complete";
constexpr std::string_view files_folder = "files";
// A marker is a few short lines; anything much larger is not one.
constexpr std::uint64_t marker_limit = 64 * 1024;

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

bool lower_hex(std::string_view text) {
    for (char c : text) {
        if (!is_ascii_digit(c) && (c < 'a' || c > 'f')) return false;
    }
    return true;
}

// The request as the marker repeats it, one "name=value" line each. No value holds a line
// break: the checks refuse blanks and control characters in every one of them.
std::string request_lines(RepositoryType type, const ExternalRequest& request) {
    return "type=" + std::string(repository_type_name(type)) + "\nurl=" + request.url +
           "\nwanted_tag=" + request.tag + "\nbranch=" + request.branch +
           "\ncommit=" + request.commit + "\n";
}

}  // namespace

std::string entry_request(RepositoryType type, const ExternalRequest& request) {
    return std::string(repository_type_name(type)) + "\n" + request.url + "\ntag=" + request.tag +
           "\nbranch=" + request.branch + "\ncommit=" + request.commit;
}

bool is_revision_of(RepositoryType type, std::string_view revision) {
    switch (type) {
        case RepositoryType::git:
            return (revision.size() == 40 || revision.size() == 64) && lower_hex(revision);
        case RepositoryType::hg:
            return revision.size() == 40 && lower_hex(revision);
        case RepositoryType::svn:
            return revision.size() >= 2 && revision.size() <= 12 && revision[0] == 'r' &&
                   only_digits(revision.substr(1));
    }
    return false;
}

ExternalCache::ExternalCache(fs::path root, RepositoryType type, const ExternalRequest& request)
    : root_(std::move(root)), type_(type), request_(request) {
    key_ = hex(fnv1a(entry_request(type, request)));
}

fs::path ExternalCache::files() const {
    return entry() / files_folder;
}

std::string ExternalCache::marker_text(const CacheMarker& marker) const {
    return request_lines(type_, request_) + "revision=" + marker.revision + "\ntag=" + marker.tag +
           "\nend\n";
}

std::optional<CacheMarker> ExternalCache::read_marker() const {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(files(), error))) return std::nullopt;
    const fs::path file = entry() / marker_name;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) return std::nullopt;
    if (fs::file_size(file, error) > marker_limit || error) return std::nullopt;
    std::string text;
    ReadFailure failure;
    if (!read_whole_file(system_file_ops(), file, text, failure)) return std::nullopt;
    // The whole request must be the one asked for: a hash that collides, or an entry
    // somebody planted, is a miss.
    const std::string expected = request_lines(type_, request_);
    if (!text.starts_with(expected)) return std::nullopt;
    CacheMarker marker;
    std::string_view rest = std::string_view(text).substr(expected.size());
    bool ended = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (line.starts_with("revision=")) {
            marker.revision = line.substr(9);
        } else if (line.starts_with("tag=")) {
            marker.tag = line.substr(4);
        } else if (line == "end" && rest.empty()) {
            ended = true;
        } else {
            return std::nullopt;
        }
    }
    if (!ended || !is_revision_of(type_, marker.revision)) return std::nullopt;
    // A pinned tag holds that tag; "latest" some tag or none.
    if (!request_.tag.empty() && request_.tag != latest_tag && marker.tag != request_.tag) {
        return std::nullopt;
    }
    if (request_.tag.empty() && type_ != RepositoryType::svn && !marker.tag.empty()) {
        return std::nullopt;
    }
    if (!request_.commit.empty() && !marker.revision.starts_with(request_.commit)) {
        return std::nullopt;
    }
    return marker;
}

fs::path ExternalCache::new_part() const {
    return root_ / (key_ + ".part-" + random_suffix());
}

void ExternalCache::remove_leftovers() const {
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(root_, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (name.starts_with(key_ + ".part-") || name.starts_with(key_ + ".old-")) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& leftover : leftovers) fs::remove_all(leftover, error);
}

bool ExternalCache::publish(const FileOps& ops, const fs::path& part, const CacheMarker& marker,
                            std::error_code& error) const {
    const std::string text = marker_text(marker);
    const FileHandle handle = ops.create_new(part / marker_name, error);
    if (handle == no_file) return false;
    const bool written =
        ops.write(handle, text.data(), text.size(), error) && ops.sync(handle, error);
    std::error_code close_error;
    const bool closed = ops.close(handle, close_error);
    if (written && !closed) error = close_error;
    if (!written || !closed || !ops.sync_folder(part, error)) return false;
    // The old entry steps aside first: a rename never replaces a folder, and readers hold
    // the lock shared, so nobody sees the moment without an entry.
    const fs::path old = root_ / (key_ + ".old-" + random_suffix());
    std::error_code exists_error;
    if (fs::exists(fs::symlink_status(entry(), exists_error)) &&
        !ops.rename_no_replace(entry(), old, error)) {
        return false;
    }
    if (!ops.rename_no_replace(part, entry(), error)) return false;
    std::error_code ignored;
    ops.sync_folder(root_, ignored);
    fs::remove_all(old, ignored);
    return true;
}

}  // namespace kistel
