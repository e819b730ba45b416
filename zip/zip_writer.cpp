#include "zip/zip_writer.h"

#include <cassert>
#include <limits>
#include <system_error>

#include "platform/utf8.h"
#include "zip/crc32.h"

namespace kistel {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034B50u;      // "PK\3\4"
constexpr std::uint32_t central_header_signature = 0x02014B50u;    // "PK\1\2"
constexpr std::uint32_t end_of_directory_signature = 0x06054B50u;  // "PK\5\6"

// Fixed parts of the three records; a header's name follows its fixed part.
constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t end_of_directory_size = 22;

// CRC-32 and the two sizes of a local header, filled in once a large file's data has been
// copied: their place in the header and their length.
constexpr std::uint64_t local_header_crc_offset = 14;
constexpr std::size_t local_header_crc_and_sizes = 12;

// Format version 2.0.
constexpr std::uint16_t zip_version = 20;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint16_t method_stored = 0;

// "Made by" Unix (high byte 3): the external attributes then carry Unix permission bits in
// their upper half. Readers that translate names from a DOS code page (Info-ZIP's unzip
// does for archives made on MS-DOS, whatever the UTF-8 flag says) leave them alone then.
constexpr std::uint16_t unix_host = 3;
constexpr std::uint16_t version_made_by = unix_host << 8 | zip_version;
// Regular file rw-r--r--; folder rwxr-xr-x, with the MS-DOS directory bit as well for
// readers that only look at the low byte.
constexpr std::uint32_t file_attributes = 0100644u << 16;
constexpr std::uint32_t folder_attributes = 0040755u << 16 | 0x10u;

constexpr std::uint64_t max_u32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t max_name_length = std::numeric_limits<std::uint16_t>::max();
constexpr std::size_t max_entries = std::numeric_limits<std::uint16_t>::max();

// A file that fits one chunk is read and checksummed before its header is written, so
// header and data go out together; a larger one streams and has its header patched.
constexpr std::size_t chunk_size = 1024 * 1024;
// Bytes gathered before they are handed to the file in one write.
constexpr std::size_t pending_limit = 1024 * 1024;
// How much written data may wait before the system is asked to start storing it, so that
// the final sync does not have to write the whole archive at once.
constexpr std::uint64_t write_back_step = 8 * 1024 * 1024;

const char* const not_writable_message = "ZIP-Datei ist nicht schreibbar.";
const char* const write_failed_message = "Fehler beim Schreiben in die ZIP-Datei.";
const char* const directory_failed_message =
    "ZIP-Zentralverzeichnis konnte nicht geschrieben werden.";
const char* const too_many_entries_message =
    "Zu viele Einträge für das ZIP-Format (höchstens 65535).";
const char* const archive_too_large_message =
    "Das Archiv würde größer als 4 GiB; ZIP64 wird nicht unterstützt.";

std::string cannot_read_message(const std::filesystem::path& source_path) {
    return "Datei kann nicht gelesen werden: " + path_to_utf8(source_path);
}

std::string file_too_large_message(const std::filesystem::path& source_path) {
    return "Datei ist größer als 4 GiB; ZIP64 wird nicht unterstützt: " + path_to_utf8(source_path);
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
    RecordBytes& bytes(std::string_view text) {
        out_.insert(out_.end(), text.begin(), text.end());
        return *this;
    }
    std::size_t written() const { return out_.size() - start_; }

  private:
    std::vector<char>& out_;
    std::size_t start_;
};

// The fields a local header and its central directory header share, in their order.
void put_entry_fields(RecordBytes& fields, const ZipCentralRecord& record) {
    fields
        .u16(zip_version)  // version needed to extract
        .u16(utf8_name_flag)
        .u16(method_stored)
        .u16(record.dos_time)
        .u16(record.dos_date)
        .u32(record.crc32)
        .u32(record.size)  // compressed size
        .u32(record.size)  // uncompressed size
        .u16(static_cast<std::uint16_t>(record.name.size()))
        .u16(0);  // extra field length
}

void put_local_header(std::vector<char>& out, const ZipCentralRecord& record) {
    RecordBytes fields(out);
    fields.u32(local_header_signature);
    put_entry_fields(fields, record);
    assert(fields.written() == local_header_size);
    fields.bytes(record.name);
}

void put_crc_and_sizes(std::vector<char>& out, const ZipCentralRecord& record) {
    RecordBytes fields(out);
    fields.u32(record.crc32).u32(record.size).u32(record.size);
    assert(fields.written() == local_header_crc_and_sizes);
}

void put_central_header(std::vector<char>& out, const ZipCentralRecord& record) {
    RecordBytes fields(out);
    fields.u32(central_header_signature).u16(version_made_by);
    put_entry_fields(fields, record);
    fields
        .u16(0)  // file comment length
        .u16(0)  // disk number start
        .u16(0)  // internal file attributes
        .u32(record.is_dir ? folder_attributes : file_attributes)
        .u32(record.local_header_offset);
    assert(fields.written() == central_header_size);
    fields.bytes(record.name);
}

void put_end_record(std::vector<char>& out, std::uint16_t entry_count, std::uint32_t directory_size,
                    std::uint32_t directory_offset) {
    RecordBytes fields(out);
    fields.u32(end_of_directory_signature)
        .u16(0)            // number of this disk
        .u16(0)            // disk where the central directory starts
        .u16(entry_count)  // records on this disk
        .u16(entry_count)  // records in total
        .u32(directory_size)
        .u32(directory_offset)
        .u16(0);  // comment length
    assert(fields.written() == end_of_directory_size);
}

}  // namespace

// One source file being copied. It is read up to the size it had when it was opened, and
// every last read asks for one byte more, which shows whether the file has grown since.
// A read that stops exactly at that size is the end of the file; one that stops elsewhere
// is followed up until the file ends or the buffer is full, so a short read is never taken
// for a shrunken file.
class SourceFile {
  public:
    explicit SourceFile(const FileOps& files) : files_(files) {}
    ~SourceFile() {
        std::error_code ignored;
        if (handle_ != no_file) files_.close(handle_, ignored);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool open(const std::filesystem::path& path) {
        std::error_code error;
        handle_ = files_.open_read(path, expected_, error);
        return handle_ != no_file;
    }

    // Reads the next part into `buffer`, at most `capacity` bytes.
    bool read_next(char* buffer, std::size_t capacity, std::size_t& got) {
        const std::uint64_t remaining = expected_ - copied_;
        const bool last = remaining < capacity;
        const std::size_t want = last ? static_cast<std::size_t>(remaining) + 1 : capacity;
        got = 0;
        bool ended = false;
        while (got < want && !ended) {
            std::size_t count = 0;
            std::error_code error;
            if (!files_.read(handle_, buffer + got, want - got, count, error)) return false;
            got += count;
            ended = count == 0 || (last && got == remaining);
        }
        if (got > remaining) {
            got = static_cast<std::size_t>(remaining);
            changed_ = true;
            at_end_ = true;
        } else if (ended) {
            changed_ = got < remaining;
            at_end_ = true;
        }
        copied_ += got;
        return true;
    }

    std::uint64_t expected() const { return expected_; }  // the size when it was opened
    std::uint64_t copied() const { return copied_; }
    bool at_end() const { return at_end_; }
    bool changed() const { return changed_; }

  private:
    const FileOps& files_;
    FileHandle handle_ = no_file;
    std::uint64_t expected_ = 0;
    std::uint64_t copied_ = 0;
    bool at_end_ = false;
    bool changed_ = false;
};

DosDateTime dos_date_time(const std::tm& local) {
    const int year = local.tm_year + 1900;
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
      written_back_(start_offset) {
    pending_.reserve(pending_limit);
}

bool ZipWriter::add_folder(std::string_view name, std::string& error) {
    std::string folder(name);
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (!accept_entry(folder, error)) return false;
    if (offset_ + local_header_size + folder.size() > max_u32) {
        return refuse(error, archive_too_large_message);
    }
    ZipCentralRecord record{.name = std::move(folder),
                            .local_header_offset = static_cast<std::uint32_t>(offset_),
                            .is_dir = true};
    stamp(record);
    std::vector<char> header;
    put_local_header(header, record);
    if (!append(header.data(), header.size(), error)) return false;
    records_.push_back(std::move(record));
    return true;
}

bool ZipWriter::add_file(const std::filesystem::path& source_path, std::string_view name,
                         std::string& error) {
    StoredFile ignored;
    return add_file(source_path, name, ignored, error);
}

bool ZipWriter::add_file(const std::filesystem::path& source_path, std::string_view name,
                         StoredFile& stored, std::string& error) {
    if (!accept_entry(name, error)) return false;
    SourceFile source(files_);
    if (!source.open(source_path)) return refuse(error, cannot_read_message(source_path));
    const std::uint64_t data_start = offset_ + local_header_size + name.size();
    if (source.expected() > max_u32) return refuse(error, file_too_large_message(source_path));
    if (data_start + source.expected() > max_u32) return refuse(error, archive_too_large_message);

    ZipCentralRecord record{.name = std::string(name),
                            .local_header_offset = static_cast<std::uint32_t>(offset_)};
    chunk_.resize(chunk_size);
    std::size_t got = 0;
    if (!source.read_next(chunk_.data(), chunk_.size(), got)) {
        return refuse(error, cannot_read_message(source_path));
    }
    std::uint32_t crc = crc32_update(crc32_start(), chunk_.data(), got);
    if (source.at_end()) {
        record.crc32 = crc32_final(crc);
        record.size = static_cast<std::uint32_t>(source.copied());
    }
    stamp(record);
    std::vector<char> header;
    put_local_header(header, record);
    if (!append(header.data(), header.size(), error)) return false;
    if (!append(chunk_.data(), got, error)) return false;
    if (!source.at_end()) {
        // Part of the entry is written now: a failure from here on spoils the archive.
        if (!stream_rest(source, source_path, crc, error)) return false;
        record.crc32 = crc32_final(crc);
        record.size = static_cast<std::uint32_t>(source.copied());
        if (!patch_local_header(record, error)) return false;
    }
    stored = StoredFile{.size = source.copied(), .changed_while_read = source.changed()};
    records_.push_back(std::move(record));
    return true;
}

bool ZipWriter::add_file_bytes(std::string_view name, std::string_view bytes, std::string& error) {
    if (!accept_entry(name, error)) return false;
    const std::uint64_t data_start = offset_ + local_header_size + name.size();
    if (data_start + bytes.size() > max_u32) return refuse(error, archive_too_large_message);
    ZipCentralRecord record{
        .name = std::string(name),
        .crc32 = crc32_final(crc32_update(crc32_start(), bytes.data(), bytes.size())),
        .size = static_cast<std::uint32_t>(bytes.size()),
        .local_header_offset = static_cast<std::uint32_t>(offset_)};
    stamp(record);
    std::vector<char> header;
    put_local_header(header, record);
    if (!append(header.data(), header.size(), error)) return false;
    if (!append(bytes.data(), bytes.size(), error)) return false;
    records_.push_back(std::move(record));
    return true;
}

bool ZipWriter::close(std::string& error) {
    if (failed_ || closed_) return refuse(error, not_writable_message);
    const std::uint64_t directory_offset = offset_;
    std::vector<char> directory;
    for (const ZipCentralRecord& record : records_) put_central_header(directory, record);
    if (directory_offset + directory.size() > max_u32) {
        return fail(error, archive_too_large_message);
    }
    put_end_record(directory, static_cast<std::uint16_t>(records_.size()),
                   static_cast<std::uint32_t>(directory.size()),
                   static_cast<std::uint32_t>(directory_offset));
    std::string write_error;
    if (!append(directory.data(), directory.size(), write_error) || !flush(write_error)) {
        error = directory_failed_message;
        return false;
    }
    closed_ = true;
    return true;
}

bool ZipWriter::accept_entry(std::string_view name, std::string& error) {
    if (failed_ || closed_) return refuse(error, not_writable_message);
    if (records_.size() >= max_entries) return refuse(error, too_many_entries_message);
    if (name.size() > max_name_length) {
        return refuse(error, "Ein Dateiname ist zu lang für das ZIP-Format: " + std::string(name));
    }
    return true;
}

bool ZipWriter::stream_rest(SourceFile& source, const std::filesystem::path& source_path,
                            std::uint32_t& crc, std::string& error) {
    while (!source.at_end()) {
        std::size_t got = 0;
        if (!source.read_next(chunk_.data(), chunk_.size(), got)) {
            return fail(error, cannot_read_message(source_path));
        }
        crc = crc32_update(crc, chunk_.data(), got);
        if (!append(chunk_.data(), got, error)) return false;
    }
    return true;
}

bool ZipWriter::patch_local_header(const ZipCentralRecord& record, std::string& error) {
    if (!flush(error)) return false;
    std::vector<char> fields;
    put_crc_and_sizes(fields, record);
    std::error_code write_error;
    if (!files_.write_at(out_, record.local_header_offset + local_header_crc_offset, fields.data(),
                         fields.size(), write_error)) {
        return fail(error, write_failed_message);
    }
    return true;
}

bool ZipWriter::append(const void* data, std::size_t size, std::string& error) {
    if (pending_.size() + size > pending_limit && !flush(error)) return false;
    const char* bytes = static_cast<const char*>(data);
    if (size >= pending_limit) {
        if (!hand_over(bytes, size, error)) return false;
    } else {
        pending_.insert(pending_.end(), bytes, bytes + size);
    }
    offset_ += size;
    return true;
}

bool ZipWriter::flush(std::string& error) {
    if (pending_.empty()) return true;
    const bool written = hand_over(pending_.data(), pending_.size(), error);
    pending_.clear();
    return written;
}

// Writes bytes that follow everything handed over before, and asks for the write-back of
// what has piled up since the last request.
bool ZipWriter::hand_over(const char* bytes, std::size_t size, std::string& error) {
    std::error_code write_error;
    if (!files_.write(out_, bytes, size, write_error)) return fail(error, write_failed_message);
    handed_over_ += size;
    if (files_.start_write_back && handed_over_ - written_back_ >= write_back_step) {
        files_.start_write_back(out_, written_back_, handed_over_ - written_back_);
        written_back_ = handed_over_;
    }
    return true;
}

// A refusal leaves the archive as it was; a failure has left it unfinished for good.
bool ZipWriter::refuse(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

bool ZipWriter::fail(std::string& error, std::string message) {
    failed_ = true;
    return refuse(error, std::move(message));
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
