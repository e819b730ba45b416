#include "zip/zip_directory.h"

#include <algorithm>
#include <optional>

#include "platform/error_text.h"
#include "zip/zip_format.h"

namespace kistel {

namespace {

using zip_format::u16;
using zip_format::u32;
using zip_format::u64;

constexpr std::uint32_t end_signature = zip_format::end_of_directory_signature;
constexpr std::uint32_t entry_signature = zip_format::central_header_signature;
constexpr std::uint32_t zip64_locator_signature = zip_format::zip64_end_locator_signature;
constexpr std::size_t end_record_size = zip_format::end_of_directory_size;
constexpr std::size_t entry_record_size = zip_format::central_header_size;
constexpr std::size_t zip64_locator_size = zip_format::zip64_end_locator_size;
constexpr std::uint32_t zip64_end_signature = zip_format::zip64_end_of_directory_signature;
constexpr std::size_t zip64_end_size = zip_format::zip64_end_of_directory_size;
constexpr std::size_t max_comment_size = 0xffff;
constexpr std::uint16_t zip64_extra_id = zip_format::zip64_extra_tag;
constexpr std::uint32_t zip64_marker32 = zip_format::zip64_escape32;

// Where in `tail` the end record starts. An end record whose comment reaches exactly to
// the file's end is preferred, since the same four bytes may stand inside a comment or
// in stored data; without one, the last record whose comment fits the file is taken, so
// that bytes appended after an archive do not hide it.
std::optional<std::size_t> find_end_record(std::string_view tail) {
    if (tail.size() < end_record_size) return std::nullopt;
    std::optional<std::size_t> fitting;
    for (std::size_t at = tail.size() - end_record_size + 1; at-- > 0;) {
        if (u32(tail, at) != end_signature) continue;
        const std::size_t end = at + end_record_size + u16(tail, at + 20);
        if (end == tail.size()) return at;
        if (end < tail.size() && !fitting) fitting = at;
    }
    return fitting;
}

// The sizes from an entry's ZIP64 extra field. It holds a 64-bit value for each of the
// record's fields that holds the marker, in the order uncompressed size, compressed size;
// false when the field or one of the values it must hold is missing.
bool zip64_sizes(std::string_view extra, bool uncompressed_marked, bool compressed_marked,
                 std::uint64_t& size, std::uint64_t& compressed_size) {
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = u16(extra, at);
        const std::size_t length = u16(extra, at + 2);
        at += 4;
        if (length > extra.size() - at) return false;
        if (id == zip64_extra_id) {
            const std::size_t wanted = 8 * (uncompressed_marked + compressed_marked);
            if (length < wanted) return false;
            if (uncompressed_marked) {
                size = u64(extra, at);
                at += 8;
            }
            if (compressed_marked) compressed_size = u64(extra, at);
            return true;
        }
        at += length;
    }
    return false;
}

ZipDirectory failed(ZipDirectoryError error) {
    ZipDirectory directory;
    directory.error = error;
    return directory;
}

ZipDirectory unreadable(const std::error_code& cause) {
    ZipDirectory directory = failed(ZipDirectoryError::unreadable);
    directory.cause = cause;
    return directory;
}

// The entry records of `bytes`, which must hold exactly `count` of them.
ZipDirectory parse_entries(std::string_view bytes, std::size_t count) {
    ZipDirectory directory;
    // Each record takes at least its fixed part, so a count the bytes cannot hold is
    // refused before anything is reserved for it.
    if (count > bytes.size() / entry_record_size) return failed(ZipDirectoryError::broken);
    directory.entries.reserve(count);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes.size() - at < entry_record_size || u32(bytes, at) != entry_signature) {
            return failed(ZipDirectoryError::broken);
        }
        const std::size_t name_length = u16(bytes, at + 28);
        const std::size_t extra_length = u16(bytes, at + 30);
        const std::size_t comment_length = u16(bytes, at + 32);
        const std::size_t record_size =
            entry_record_size + name_length + extra_length + comment_length;
        if (bytes.size() - at < record_size) return failed(ZipDirectoryError::broken);

        ZipDirectoryEntry entry;
        entry.method = u16(bytes, at + 10);
        entry.crc32 = u32(bytes, at + 16);
        entry.compressed_size = u32(bytes, at + 20);
        entry.size = u32(bytes, at + 24);
        entry.name = std::string(bytes.substr(at + entry_record_size, name_length));
        const bool size_marked = entry.size == zip64_marker32;
        const bool compressed_marked = entry.compressed_size == zip64_marker32;
        if ((size_marked || compressed_marked) &&
            !zip64_sizes(bytes.substr(at + entry_record_size + name_length, extra_length),
                         size_marked, compressed_marked, entry.size, entry.compressed_size)) {
            return failed(ZipDirectoryError::broken);
        }
        directory.entries.push_back(std::move(entry));
        at += record_size;
    }
    return directory;
}

// Where the directory lies and how many records it holds, from the end records.
struct DirectoryPlace {
    std::uint64_t disk = 0, directory_disk = 0;
    std::uint64_t entries_here = 0, entries_total = 0;
    std::uint64_t size = 0, offset = 0;
    std::uint64_t ends_at = 0;  // where the record after the directory starts
};

// The ZIP64 end record, which the locator right before the classic end record leads to.
// It normally stands right before the locator; its stated offset is taken only when it
// does not, and only within what lies before the locator. Its extensible data, if any,
// is not read.
ZipDirectoryError read_zip64_end(std::uint64_t locator_offset, std::string_view locator,
                                 const ZipByteReader& read, DirectoryPlace& place) {
    if (u32(locator, 4) != 0 || u32(locator, 16) > 1) return ZipDirectoryError::multi_disk;
    std::string record;
    std::uint64_t at = locator_offset >= zip64_end_size ? locator_offset - zip64_end_size : 0;
    const bool right_before = locator_offset >= zip64_end_size &&
                              read(at, zip64_end_size, record) &&
                              u32(record, 0) == zip64_end_signature;
    if (!right_before) {
        at = u64(locator, 8);
        if (at > locator_offset || locator_offset - at < zip64_end_size ||
            !read(at, zip64_end_size, record) || u32(record, 0) != zip64_end_signature) {
            return ZipDirectoryError::zip64;
        }
    }
    place.disk = u32(record, 16);
    place.directory_disk = u32(record, 20);
    place.entries_here = u64(record, 24);
    place.entries_total = u64(record, 32);
    place.size = u64(record, 40);
    place.offset = u64(record, 48);
    place.ends_at = at;
    return ZipDirectoryError::none;
}

}  // namespace

ZipDirectory read_zip_directory(std::uint64_t file_size, const ZipByteReader& read) {
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(file_size, end_record_size + max_comment_size);
    const std::uint64_t tail_offset = file_size - tail_size;
    std::string tail;
    if (!read(tail_offset, static_cast<std::size_t>(tail_size), tail)) {
        return failed(ZipDirectoryError::unreadable);
    }
    const std::optional<std::size_t> found = find_end_record(tail);
    if (!found) return failed(ZipDirectoryError::no_end);
    const std::string_view end = std::string_view(tail).substr(*found, end_record_size);
    const std::uint64_t end_offset = tail_offset + *found;

    DirectoryPlace place;
    place.disk = u16(end, 4);
    place.directory_disk = u16(end, 6);
    place.entries_here = u16(end, 8);
    place.entries_total = u16(end, 10);
    place.size = u32(end, 12);
    place.offset = u32(end, 16);
    place.ends_at = end_offset;

    // A ZIP64 archive puts its locator right before this record and leaves markers in the
    // fields that overflowed; its own end record then says where the directory is. A
    // marker without a locator is a damaged ZIP64 archive. A count of 65535 alone is no
    // marker: a plain archive may hold exactly that many entries.
    const bool zip64_locator = *found >= zip64_locator_size &&
                               u32(tail, *found - zip64_locator_size) == zip64_locator_signature;
    if (zip64_locator) {
        const ZipDirectoryError error = read_zip64_end(
            end_offset - zip64_locator_size,
            std::string_view(tail).substr(*found - zip64_locator_size, zip64_locator_size), read,
            place);
        if (error != ZipDirectoryError::none) return failed(error);
    } else if (place.size == zip64_marker32 || place.offset == zip64_marker32) {
        return failed(ZipDirectoryError::zip64);
    }
    if (place.disk != 0 || place.directory_disk != 0 || place.entries_here != place.entries_total) {
        return failed(ZipDirectoryError::multi_disk);
    }
    if (place.size > max_zip_directory_bytes) return failed(ZipDirectoryError::too_large);
    // The directory ends where the record after it starts; bytes put before the archive
    // move both, so the stated offset is only checked to lie no later than that.
    if (place.size > place.ends_at || place.offset > place.ends_at - place.size) {
        return failed(ZipDirectoryError::broken);
    }
    const std::uint64_t directory_start = place.ends_at - place.size;
    const std::uint64_t directory_size = place.size;
    const std::uint64_t entries_total = place.entries_total;

    std::string bytes;
    if (directory_size > 0 &&
        !read(directory_start, static_cast<std::size_t>(directory_size), bytes)) {
        return failed(ZipDirectoryError::unreadable);
    }
    // Each record takes at least its fixed part: a count beyond that is refused before
    // anything is reserved for it.
    if (entries_total > directory_size / entry_record_size) {
        return failed(ZipDirectoryError::broken);
    }
    return parse_entries(bytes, static_cast<std::size_t>(entries_total));
}

ZipDirectory read_zip_directory(const std::filesystem::path& path) {
    // Links on the way are followed here, once; the file they lead to is then read as a
    // run reads its archives, so that the system's reason reaches the caller.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) return unreadable(error);
    return read_zip_directory(file, system_file_ops());
}

ZipDirectory read_zip_directory(const std::filesystem::path& path, const FileOps& files) {
    std::error_code error;
    std::uint64_t size = 0;
    const FileHandle file = files.open_read ? files.open_read(path, size, error) : no_file;
    if (file == no_file) return unreadable(error);
    ZipDirectory directory = failed(ZipDirectoryError::unreadable);
    if (files.read_at) {
        // `error` holds what the failing read said; a file cut short since it was opened
        // leaves it empty.
        error.clear();
        directory = read_zip_directory(
            size, [&](std::uint64_t offset, std::size_t length, std::string& out) {
                out.assign(length, '\0');
                for (std::size_t done = 0; done < length;) {
                    std::size_t got = 0;
                    if (!files.read_at(file, offset + done, out.data() + done, length - done, got,
                                       error) ||
                        got == 0) {
                        return false;  // a read error, or a file cut short since it was opened
                    }
                    done += got;
                }
                return true;
            });
    }
    if (directory.error == ZipDirectoryError::unreadable) directory.cause = error;
    std::error_code ignored;
    files.close(file, ignored);
    return directory;
}

ZipDirectory read_zip_directory_bytes(std::string_view archive) {
    return read_zip_directory(archive.size(),
                              [&](std::uint64_t offset, std::size_t size, std::string& out) {
                                  if (offset > archive.size() || size > archive.size() - offset) {
                                      return false;
                                  }
                                  out.assign(archive.substr(offset, size));
                                  return true;
                              });
}

namespace {

std::string error_words(ZipDirectoryError error) {
    switch (error) {
        case ZipDirectoryError::none:
            return {};
        case ZipDirectoryError::unreadable:
            return "fehlt oder kann nicht gelesen werden";
        case ZipDirectoryError::no_end:
            return "ist kein ZIP-Archiv oder unvollständig";
        case ZipDirectoryError::multi_disk:
            return "ist ein geteiltes Archiv";
        case ZipDirectoryError::zip64:
            return "hat beschädigte ZIP64-Endeinträge";
        case ZipDirectoryError::too_large:
            return "hat ein zu großes Inhaltsverzeichnis";
        case ZipDirectoryError::broken:
            return "hat ein beschädigtes Inhaltsverzeichnis";
    }
    return {};
}

}  // namespace

std::string zip_directory_error_text(ZipDirectoryError error, const std::error_code& cause) {
    std::string text = error_words(error);
    if (cause) text += " (" + error_text(cause) + ")";
    return text;
}

}  // namespace kistel
