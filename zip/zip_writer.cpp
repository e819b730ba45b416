#include "zip/zip_writer.h"

#include <cassert>
#include <fstream>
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

// Format version 2.0; the high byte 0 of "version made by" selects MS-DOS attributes.
constexpr std::uint16_t zip_version = 20;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint32_t dos_directory_attribute = 0x10;

constexpr std::uint64_t max_u32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t max_name_length = std::numeric_limits<std::uint16_t>::max();
constexpr std::size_t max_entries = std::numeric_limits<std::uint16_t>::max();

// A file that fits one chunk is read and checksummed before its header is written, so
// header and data go out together; a larger one streams and has its header patched.
constexpr std::size_t chunk_size = 1024 * 1024;
// Bytes gathered before they are handed to the file in one write.
constexpr std::size_t pending_limit = 1024 * 1024;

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
    fields.u32(central_header_signature).u16(zip_version);  // version made by
    put_entry_fields(fields, record);
    fields
        .u16(0)  // file comment length
        .u16(0)  // disk number start
        .u16(0)  // internal file attributes
        .u32(record.is_dir ? dos_directory_attribute : 0)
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
    : files_(files), out_(out), offset_(start_offset) {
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
    if (!accept_entry(name, error)) return false;
    std::ifstream in(source_path, std::ios::binary);
    std::error_code size_error;
    const std::uintmax_t expected_size = std::filesystem::file_size(source_path, size_error);
    if (!in || size_error) return refuse(error, cannot_read_message(source_path));
    const std::uint64_t data_start = offset_ + local_header_size + name.size();
    if (expected_size > max_u32) return refuse(error, file_too_large_message(source_path));
    if (data_start + expected_size > max_u32) return refuse(error, archive_too_large_message);

    ZipCentralRecord record{.name = std::string(name),
                            .local_header_offset = static_cast<std::uint32_t>(offset_)};
    std::size_t got = 0;
    if (!read_chunk(in, source_path, got, error)) return false;
    if (!count_copied(source_path, data_start, got, error)) return false;
    std::uint32_t crc = crc32_update(crc32_start(), chunk_.data(), got);
    std::uint64_t count = got;
    const bool whole_file_read = in.eof();
    if (whole_file_read) {
        record.crc32 = crc32_final(crc);
        record.size = static_cast<std::uint32_t>(count);
    }
    stamp(record);
    std::vector<char> header;
    put_local_header(header, record);
    if (!append(header.data(), header.size(), error)) return false;
    if (!append(chunk_.data(), got, error)) return false;
    if (!whole_file_read) {
        // Part of the entry is written now: a failure from here on spoils the archive.
        if (!stream_rest(in, source_path, data_start, record, crc, count, error)) {
            failed_ = true;
            return false;
        }
        if (!patch_local_header(record, error)) return false;
    }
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

// A failed read sets badbit; the end of the file sets eofbit with failbit.
bool ZipWriter::read_chunk(std::ifstream& in, const std::filesystem::path& source_path,
                           std::size_t& got, std::string& error) {
    chunk_.resize(chunk_size);
    in.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    got = static_cast<std::size_t>(in.gcount());
    if (in.bad() || (in.fail() && !in.eof())) {
        return refuse(error, cannot_read_message(source_path));
    }
    return true;
}

// Counts the bytes actually copied rather than trusting the size taken before: a file that
// grows meanwhile is refused once it no longer fits.
bool ZipWriter::count_copied(const std::filesystem::path& source_path, std::uint64_t data_start,
                             std::uint64_t count, std::string& error) {
    if (count > max_u32) return refuse(error, file_too_large_message(source_path));
    if (data_start + count > max_u32) return refuse(error, archive_too_large_message);
    return true;
}

bool ZipWriter::stream_rest(std::ifstream& in, const std::filesystem::path& source_path,
                            std::uint64_t data_start, ZipCentralRecord& record, std::uint32_t& crc,
                            std::uint64_t& count, std::string& error) {
    while (!in.eof()) {
        std::size_t got = 0;
        if (!read_chunk(in, source_path, got, error)) return false;
        count += got;
        if (!count_copied(source_path, data_start, count, error)) return false;
        crc = crc32_update(crc, chunk_.data(), got);
        if (!append(chunk_.data(), got, error)) return false;
    }
    record.crc32 = crc32_final(crc);
    record.size = static_cast<std::uint32_t>(count);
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
        std::error_code write_error;
        if (!files_.write(out_, bytes, size, write_error)) {
            return fail(error, write_failed_message);
        }
    } else {
        pending_.insert(pending_.end(), bytes, bytes + size);
    }
    offset_ += size;
    return true;
}

bool ZipWriter::flush(std::string& error) {
    if (pending_.empty()) return true;
    std::error_code write_error;
    const bool written = files_.write(out_, pending_.data(), pending_.size(), write_error);
    pending_.clear();
    return written || fail(error, write_failed_message);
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
