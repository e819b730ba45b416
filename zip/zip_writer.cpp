#include "zip/zip_writer.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/processors.h"
#include "platform/utf8.h"
#include "reading/source_file.h"
#include "zip/crc32.h"
#include "zip/parts_ahead.h"
#include "zip/zip_format.h"

namespace kistel {

namespace {

using namespace zip_format;

// The ZIP64 extra field: its tag, then its length, then the 64-bit values whose classic
// field holds the escape value, in the order uncompressed size, compressed size, offset.
constexpr std::size_t extra_field_header_size = 4;
// A local header always carries both sizes in it.
constexpr std::size_t zip64_local_extra_size = extra_field_header_size + 16;
// What the ZIP64 end record counts as its own size: everything after its first 12 bytes.
constexpr std::uint64_t zip64_end_of_directory_rest = zip64_end_of_directory_size - 12;

// Format version 2.0, and 4.5 for an entry or an end record that uses ZIP64.
constexpr std::uint16_t zip_version = 20;
constexpr std::uint16_t zip64_version = 45;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;

// "Made by" Unix (high byte 3): the external attributes then carry Unix permission bits in
// their upper half. Readers that translate names from a DOS code page (Info-ZIP's unzip
// does for archives made on MS-DOS, whatever the UTF-8 flag says) leave them alone then.
constexpr std::uint16_t unix_host = 3;
// Regular file rw-r--r--; folder rwxr-xr-x, with the MS-DOS directory bit as well for
// readers that only look at the low byte.
constexpr std::uint32_t file_attributes = 0100644u << 16;
constexpr std::uint32_t folder_attributes = 0040755u << 16 | 0x10u;

// A classic field holding its largest value says "the real value is in the ZIP64 record",
// so that value itself already needs ZIP64.
constexpr std::uint64_t escape_u32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t escape_u16 = std::numeric_limits<std::uint16_t>::max();

// A file that fits one chunk is read and checksummed (and deflated) before its header is
// written, so header and data go out together; a larger one streams and has its header
// patched. Deflating, the first chunk decides: a file whose first chunk deflate does not
// shrink is stored.
constexpr std::size_t chunk_size = 1024 * 1024;
// Files from this size on are read a part ahead of their writing (PartsAhead): below it
// a thread of their own costs more than the overlap gives.
constexpr std::uint64_t parts_ahead_from = 4 * chunk_size;
// Bytes gathered before they are handed to the file in one write: a quarter MiB makes
// writes few enough even for tiny entries and keeps the buffer a small part of the run.
constexpr std::size_t pending_limit = 256 * 1024;
// How much written data may wait before the system is asked to start storing it, so that
// the final sync does not have to write the whole archive at once.
constexpr std::uint64_t write_back_step = 8 * 1024 * 1024;

// Deflate may make data a little larger than it was (by the stored blocks' headers, at most
// a few bytes in 16 KiB); a streamed file that might so pass the classic limit gets room
// for ZIP64 sizes from the start.
bool may_deflate_past_classic(std::uint64_t size) {
    return size + (size >> 11) + 4096 >= escape_u32;
}

ZipFailure cannot_read(const SourceFile& source, const std::filesystem::path& source_path) {
    return ZipFailure{ZipFailureKind::read_source, source.error(), path_to_utf8(source_path)};
}

ZipFailure write_failed(const std::error_code& system) {
    return ZipFailure{ZipFailureKind::write, system, {}};
}

constexpr ZipFailureKind not_writable = ZipFailureKind::not_writable;

std::uint32_t classic_u32(std::uint64_t value) {
    return static_cast<std::uint32_t>(value < escape_u32 ? value : escape_u32);
}

std::uint16_t classic_u16(std::uint64_t value) {
    return static_cast<std::uint16_t>(value < escape_u16 ? value : escape_u16);
}

// 1980-01-01 00:00:00, for the unlikely case that the clock cannot be converted.
constexpr DosDateTime dos_epoch{0, (1 << 5) | 1};

// Appends little-endian fields to a byte buffer, one call per field of a record.
class RecordBytes {
  public:
    explicit RecordBytes(std::vector<char>& out) : out_(out), start_(out.size()) {}

    RecordBytes& u16(std::uint16_t value) {
        out_.push_back(static_cast<char>(value & 0xFFu));
        out_.push_back(static_cast<char>(value >> 8));
        return *this;
    }
    RecordBytes& u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value & 0xFFFFu));
        return u16(static_cast<std::uint16_t>(value >> 16));
    }
    RecordBytes& u64(std::uint64_t value) {
        u32(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
        return u32(static_cast<std::uint32_t>(value >> 32));
    }
    RecordBytes& bytes(std::string_view text) {
        out_.insert(out_.end(), text.begin(), text.end());
        return *this;
    }
    std::size_t written() const { return out_.size() - start_; }

  private:
    std::vector<char>& out_;
    std::size_t start_;
};

// Which values of an entry's central header go into its ZIP64 extra field. An entry whose
// local header carries ZIP64 sizes has them in its central header as well.
struct Zip64Fields {
    bool sizes = false;
    bool offset = false;

    bool any() const { return sizes || offset; }
    std::uint16_t extra_length() const {
        if (!any()) return 0;
        return static_cast<std::uint16_t>(extra_field_header_size + (sizes ? 16 : 0) +
                                          (offset ? 8 : 0));
    }
};

Zip64Fields central_zip64(const ZipCentralRecord& record) {
    return Zip64Fields{
        .sizes =
            record.zip64_local || record.size >= escape_u32 || record.compressed_size >= escape_u32,
        .offset = record.local_header_offset >= escape_u32,
    };
}

// The fields a local header and its central directory header share, in their order.
void put_entry_fields(RecordBytes& fields, const ZipCentralRecord& record, bool zip64,
                      bool zip64_sizes, std::uint16_t extra_length) {
    const std::uint32_t size = zip64_sizes ? classic_u32(escape_u32) : classic_u32(record.size);
    const std::uint32_t compressed =
        zip64_sizes ? classic_u32(escape_u32) : classic_u32(record.compressed_size);
    fields
        .u16(zip64 ? zip64_version : zip_version)  // version needed to extract
        .u16(utf8_name_flag)
        .u16(record.deflated ? method_deflated : method_stored)
        .u16(record.dos_time)
        .u16(record.dos_date)
        .u32(record.crc32)
        .u32(compressed)
        .u32(size)  // uncompressed size
        .u16(record.name_length)
        .u16(extra_length);
}

void put_local_header(std::vector<char>& out, const ZipCentralRecord& record,
                      std::string_view name) {
    RecordBytes fields(out);
    fields.u32(local_header_signature);
    const bool zip64 = record.zip64_local;
    put_entry_fields(fields, record, zip64, zip64, zip64 ? zip64_local_extra_size : 0);
    assert(fields.written() == local_header_size);
    fields.bytes(name);
    if (zip64) {
        fields.u16(zip64_extra_tag).u16(zip64_local_extra_size - extra_field_header_size);
        fields.u64(record.size).u64(record.compressed_size);
    }
}

void put_central_header(std::vector<char>& out, const ZipCentralRecord& record,
                        std::string_view name) {
    const Zip64Fields zip64 = central_zip64(record);
    const std::uint16_t version = zip64.any() ? zip64_version : zip_version;
    RecordBytes fields(out);
    fields.u32(central_header_signature).u16(unix_host << 8 | version);  // version made by
    put_entry_fields(fields, record, zip64.any(), zip64.sizes, zip64.extra_length());
    fields
        .u16(0)  // file comment length
        .u16(0)  // disk number start
        .u16(0)  // internal file attributes
        .u32(record.is_dir ? folder_attributes : file_attributes)
        .u32(classic_u32(record.local_header_offset));
    assert(fields.written() == central_header_size);
    fields.bytes(name);
    if (!zip64.any()) return;
    fields.u16(zip64_extra_tag).u16(zip64.extra_length() - extra_field_header_size);
    if (zip64.sizes) fields.u64(record.size).u64(record.compressed_size);
    if (zip64.offset) fields.u64(record.local_header_offset);
}

struct DirectoryPlace {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;

    bool needs_zip64() const {
        return entries >= escape_u16 || size >= escape_u32 || offset >= escape_u32;
    }
};

// The ZIP64 end record and its locator; they stand right before the classic end record.
void put_zip64_end(std::vector<char>& out, const DirectoryPlace& directory,
                   std::uint64_t record_offset) {
    RecordBytes fields(out);
    fields.u32(zip64_end_of_directory_signature)
        .u64(zip64_end_of_directory_rest)
        .u16(unix_host << 8 | zip64_version)  // version made by
        .u16(zip64_version)                   // version needed to extract
        .u32(0)                               // number of this disk
        .u32(0)                               // disk where the central directory starts
        .u64(directory.entries)               // records on this disk
        .u64(directory.entries)               // records in total
        .u64(directory.size)
        .u64(directory.offset);
    assert(fields.written() == zip64_end_of_directory_size);
    fields.u32(zip64_end_locator_signature)
        .u32(0)  // disk holding the ZIP64 end record
        .u64(record_offset)
        .u32(1);  // number of disks
    assert(fields.written() == zip64_end_of_directory_size + zip64_end_locator_size);
}

// Values too large for their field hold the escape value; the ZIP64 end record has them.
void put_end_record(std::vector<char>& out, const DirectoryPlace& directory) {
    RecordBytes fields(out);
    fields.u32(end_of_directory_signature)
        .u16(0)                               // number of this disk
        .u16(0)                               // disk where the central directory starts
        .u16(classic_u16(directory.entries))  // records on this disk
        .u16(classic_u16(directory.entries))  // records in total
        .u32(classic_u32(directory.size))
        .u32(classic_u32(directory.offset))
        .u16(0);  // comment length
    assert(fields.written() == end_of_directory_size);
}

std::size_t shared_prefix(std::string_view a, std::string_view b) {
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t shared = 0;
    while (shared < limit && a[shared] == b[shared]) ++shared;
    return shared;
}

}  // namespace

DosDateTime dos_date_time(const std::tm& local) {
    const int year = local.tm_year + 1900;
    // Seven bits of years from 1980: a later time would wrap back to 1980.
    if (year > 2107) {
        return DosDateTime{.time = static_cast<std::uint16_t>(23 * 2048 + 59 * 32 + 58 / 2),
                           .date = static_cast<std::uint16_t>(127 * 512 + 12 * 32 + 31)};
    }
    const int years_since_1980 = year < 1980 ? 0 : year - 1980;
    DosDateTime words;
    words.time =
        static_cast<std::uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    words.date = static_cast<std::uint16_t>(years_since_1980 * 512 + (local.tm_mon + 1) * 32 +
                                            local.tm_mday);
    return words;
}

ZipWriter::ZipWriter(const FileOps& files, FileHandle out, std::uint64_t start_offset)
    : files_(files),
      out_(out),
      offset_(start_offset),
      handed_over_(start_offset),
      written_back_(start_offset),
      parts_ahead_(usable_processors() > 1) {
    pending_.reserve(pending_limit);
}

bool ZipWriter::add_folder(std::string_view name, ZipFailure& failure) {
    std::string folder(name);
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (!accept_entry(folder, failure)) return false;
    ZipCentralRecord record{.local_header_offset = offset_, .is_dir = true};
    return write_whole_entry(record, folder, {}, failure);
}

bool ZipWriter::add_file(const std::filesystem::path& source_path, std::string_view name,
                         ZipFailure& failure) {
    StoredFile ignored;
    return add_file(source_path, name, ignored, failure);
}

bool ZipWriter::add_file(const std::filesystem::path& source_path, std::string_view name,
                         StoredFile& stored, ZipFailure& failure) {
    if (!accept_entry(name, failure)) return false;
    SourceFile source(files_);
    if (!source.open(source_path)) return refuse(failure, cannot_read(source, source_path));
    return add_opened_file(source, source_path, name, stored, failure);
}

bool ZipWriter::add_opened_file(SourceFile& source, const std::filesystem::path& source_path,
                                std::string_view name, StoredFile& stored, ZipFailure& failure) {
    if (!accept_entry(name, failure)) return false;
    chunk_.resize(chunk_size);
    std::size_t got = 0;
    if (!source.read_next(chunk_.data(), chunk_.size(), got)) {
        return refuse(failure, cannot_read(source, source_path));
    }
    ZipCentralRecord record{.local_header_offset = offset_};
    if (source.at_end()) {
        const std::string_view data(chunk_.data(), got);
        record.crc32 = crc32_final(crc32_update(crc32_start(), data.data(), data.size()));
        if (deflate_ && deflate_smaller(data, deflated_)) {
            record.deflated = true;
            record.size = data.size();
            if (!write_whole_entry(record, name, deflated_, failure)) return false;
        } else if (!write_whole_entry(record, name, data, failure)) {
            return false;
        }
    } else {
        // A file that may end up past the classic limit gets room for its ZIP64 sizes.
        record.zip64_local = source.expected() >= escape_u32 ||
                             (deflate_ && may_deflate_past_classic(source.expected()));
        if (!stream_entry(record, name, source, source_path, got, failure)) return false;
    }
    stored = StoredFile{.size = source.copied(), .changed_while_read = source.changed()};
    return true;
}

bool ZipWriter::add_file_bytes(std::string_view name, std::string_view bytes, ZipFailure& failure) {
    return add_read_file(name, bytes, crc32_of(bytes.data(), bytes.size()), failure);
}

bool ZipWriter::add_read_file(std::string_view name, std::string_view data, std::uint32_t crc32,
                              ZipFailure& failure) {
    if (deflate_ && deflate_smaller(data, deflated_)) {
        return add_deflated_file(name, deflated_, data.size(), crc32, failure);
    }
    return add_stored_file(name, data, crc32, failure);
}

bool ZipWriter::add_deflated_file(std::string_view name, std::string_view deflated,
                                  std::uint64_t size, std::uint32_t crc32, ZipFailure& failure) {
    if (!accept_entry(name, failure)) return false;
    ZipCentralRecord record{
        .local_header_offset = offset_,
        .size = size,
        .crc32 = crc32,
        .zip64_local = size >= escape_u32 || deflated.size() >= escape_u32,
        .deflated = true,
    };
    return write_whole_entry(record, name, deflated, failure);
}

bool ZipWriter::add_stored_file(std::string_view name, std::string_view data, std::uint32_t crc32,
                                ZipFailure& failure) {
    if (!accept_entry(name, failure)) return false;
    ZipCentralRecord record{
        .local_header_offset = offset_,
        .crc32 = crc32,
        .zip64_local = data.size() >= escape_u32,
    };
    return write_whole_entry(record, name, data, failure);
}

void ZipWriter::compress_entries(bool on) {
    if (!on) {
        deflate_.reset();
    } else if (!deflate_) {
        deflate_ = std::make_unique<DeflateStream>();
    }
}

bool ZipWriter::close(ZipFailure& failure) {
    if (failed_ || closed_) return refuse(failure, {not_writable, {}, {}});
    DirectoryPlace directory{.entries = records_.size(), .offset = offset_};
    std::vector<char> end;
    bool written = write_directory(failure);
    if (written) {
        directory.size = offset_ - directory.offset;
        if (directory.needs_zip64()) put_zip64_end(end, directory, offset_);
        put_end_record(end, directory);
        written = append(end.data(), end.size(), failure) && flush(failure);
    }
    if (!written) {
        failure.kind = ZipFailureKind::write_directory;
        return false;
    }
    closed_ = true;
    return true;
}

bool ZipWriter::accept_entry(std::string_view name, ZipFailure& failure) {
    if (failed_ || closed_) return refuse(failure, {not_writable, {}, {}});
    if (name.size() > max_name_length) {
        return refuse(failure, {ZipFailureKind::name_too_long, {}, std::string(name)});
    }
    return true;
}

// Header and data of an entry whose size and CRC are known, in one go. `data` is what the
// archive holds: the deflated bytes of a deflated entry, whose `size` is set already.
bool ZipWriter::write_whole_entry(ZipCentralRecord& record, std::string_view name,
                                  std::string_view data, ZipFailure& failure) {
    if (!record.deflated) record.size = data.size();
    record.compressed_size = data.size();
    record.name_length = static_cast<std::uint16_t>(name.size());
    stamp(record);
    std::vector<char> header;
    put_local_header(header, record, name);
    if (!append(header.data(), header.size(), failure)) return false;
    if (!append(data.data(), data.size(), failure)) return false;
    remember(record, name);
    return true;
}

// A file larger than one chunk: its header goes first and is written again once the data
// is copied and its size and CRC are known. `got` bytes of it are in the chunk already.
bool ZipWriter::stream_entry(ZipCentralRecord& record, std::string_view name, SourceFile& source,
                             const std::filesystem::path& source_path, std::size_t got,
                             ZipFailure& failure) {
    record.name_length = static_cast<std::uint16_t>(name.size());
    stamp(record);
    const std::string_view first(chunk_.data(), got);
    deflating_ = false;
    if (deflate_) {
        // Flushed, so that what the first chunk takes deflated is known exactly.
        deflate_->restart();
        deflated_.clear();
        deflate_->feed(first, deflated_, true);
        deflating_ = deflated_.size() < first.size();
    }
    record.deflated = deflating_;
    std::vector<char> header;
    put_local_header(header, record, name);
    if (!append(header.data(), header.size(), failure)) return false;
    const std::uint64_t data_start = offset_;
    if (!put_part(first, failure)) return false;
    // Part of the entry is written now: a failure from here on spoils the archive.
    std::uint32_t crc = crc32_update(crc32_start(), chunk_.data(), got);
    if (!stream_rest(source, source_path, crc, failure)) return false;
    if (deflating_) {
        deflated_.clear();
        deflate_->finish(deflated_);
        if (!append(deflated_.data(), deflated_.size(), failure)) return false;
    }
    record.crc32 = crc32_final(crc);
    record.size = source.copied();
    record.compressed_size = offset_ - data_start;
    header.clear();
    put_local_header(header, record, name);
    if (!patch(record.local_header_offset, header, failure)) return false;
    remember(record, name);
    return true;
}

// Names are kept front-coded: each one as the length it shares with the name before it
// and the bytes that follow. Sorted names share most of their folders, so a hundred
// thousand of them take little more room than their own last components.
void ZipWriter::remember(ZipCentralRecord& record, std::string_view name) {
    const std::size_t shared = shared_prefix(name, last_name_);
    record.shared_length = static_cast<std::uint16_t>(shared);
    names_.append(name.substr(shared));
    last_name_.assign(name);
    records_.push_back(record);
}

// The central headers, each through the output buffer as it is built.
bool ZipWriter::write_directory(ZipFailure& failure) {
    std::string name;
    std::size_t next_name = 0;
    std::vector<char> header;
    for (const ZipCentralRecord& record : records_) {
        const std::size_t own = record.name_length - record.shared_length;
        name.resize(record.shared_length);
        name.append(names_, next_name, own);
        next_name += own;
        header.clear();
        put_central_header(header, record, name);
        if (!append(header.data(), header.size(), failure)) return false;
    }
    return true;
}

bool ZipWriter::stream_rest(SourceFile& source, const std::filesystem::path& source_path,
                            std::uint32_t& crc, ZipFailure& failure) {
    if (source.at_end()) return true;
    // A larger file is read a part ahead on a thread of its own where there is a processor
    // for it; without one, or without a thread to be had, part by part here.
    std::optional<PartsAhead> ahead;
    if (parts_ahead_ && source.expected() >= parts_ahead_from) {
        try {
            ahead.emplace(source, chunk_size);
        } catch (const std::system_error&) {
        }
    }
    auto next = [&](PartsAhead::Part& part) {
        if (ahead) return ahead->next(part);
        std::size_t got = 0;
        if (!source.read_next(chunk_.data(), chunk_.size(), got)) return false;
        part = {.bytes = std::string_view(chunk_.data(), got),
                .copied = source.copied(),
                .last = source.at_end()};
        return true;
    };
    // (`ahead` ends its reading as this returns, before the caller asks the source.)
    PartsAhead::Part part;
    do {
        if (!next(part)) {
            if (ahead) ahead->stop();  // the source is this thread's again: its error
            return fail(failure, cannot_read(source, source_path));
        }
        crc = crc32_update(crc, part.bytes.data(), part.bytes.size());
        deflated_.clear();
        if (deflating_) deflate_->feed(part.bytes, deflated_);
        if (!put_part(part.bytes, failure)) return false;
        if (copied_observer_) copied_observer_(part.copied);
        // A stop needs to wait for no more than one part, however large the file.
        if (!part.last && stop_requested_ && stop_requested_()) {
            return fail(failure, {ZipFailureKind::stopped, {}, {}});
        }
    } while (!part.last);
    return true;
}

// One part of a streamed file into the archive: as it is, or what deflate has made of it
// so far (in `deflated_`).
bool ZipWriter::put_part(std::string_view part, ZipFailure& failure) {
    if (deflating_) return append(deflated_.data(), deflated_.size(), failure);
    return append(part.data(), part.size(), failure);
}

bool ZipWriter::patch(std::uint64_t offset, const std::vector<char>& bytes, ZipFailure& failure) {
    if (!flush(failure)) return false;
    std::error_code write_error;
    if (!files_.write_at(out_, offset, bytes.data(), bytes.size(), write_error)) {
        return fail(failure, write_failed(write_error));
    }
    return true;
}

bool ZipWriter::append(const void* data, std::size_t size, ZipFailure& failure) {
    if (pending_.size() + size > pending_limit && !flush(failure)) return false;
    const char* bytes = static_cast<const char*>(data);
    if (size >= pending_limit) {
        if (!hand_over(bytes, size, failure)) return false;
    } else {
        pending_.insert(pending_.end(), bytes, bytes + size);
    }
    offset_ += size;
    return true;
}

bool ZipWriter::flush(ZipFailure& failure) {
    if (pending_.empty()) return true;
    const bool written = hand_over(pending_.data(), pending_.size(), failure);
    pending_.clear();
    return written;
}

// Writes bytes that follow everything handed over before, and asks for the write-back of
// what has piled up since the last request.
bool ZipWriter::hand_over(const char* bytes, std::size_t size, ZipFailure& failure) {
    std::error_code write_error;
    if (!files_.write(out_, bytes, size, write_error))
        return fail(failure, write_failed(write_error));
    handed_over_ += size;
    if (files_.start_write_back && handed_over_ - written_back_ >= write_back_step) {
        files_.start_write_back(out_, written_back_, handed_over_ - written_back_);
        written_back_ = handed_over_;
    }
    return true;
}

// A refusal leaves the archive as it was; a failure has left it unfinished for good.
bool ZipWriter::refuse(ZipFailure& failure, ZipFailure what) {
    failure = std::move(what);
    return false;
}

bool ZipWriter::fail(ZipFailure& failure, ZipFailure what) {
    failed_ = true;
    return refuse(failure, std::move(what));
}

// The entry's time is the moment it is written, not the source file's modification time.
// The broken-down time is worked out once per clock second: converting it reads the
// system's time-zone rules.
void ZipWriter::stamp(ZipCentralRecord& record) {
    const std::time_t now = std::time(nullptr);
    if (now != stamped_at_) {
        // Only the packing worker reads the local time while a run is under way, so the
        // shared buffer of std::localtime is not contended.
        const std::tm* local = std::localtime(&now);
        stamp_words_ = local != nullptr ? dos_date_time(*local) : dos_epoch;
        stamped_at_ = now;
    }
    record.dos_time = stamp_words_.time;
    record.dos_date = stamp_words_.date;
}

}  // namespace kistel
