#include "zip/zip_writer.h"

#include <limits>
#include <system_error>

#include "platform/utf8.h"
#include "zip/crc32.h"

namespace kistel {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034B50u;      // "PK\3\4"
constexpr std::uint32_t central_header_signature = 0x02014B50u;    // "PK\1\2"
constexpr std::uint32_t end_of_directory_signature = 0x06054B50u;  // "PK\5\6"

constexpr std::uint64_t local_header_length = 30;
constexpr std::uint64_t central_header_length = 46;

// Where CRC-32, compressed and uncompressed size sit in the local header; they are
// written last, once the data has been copied.
constexpr std::uint64_t local_header_crc_offset = 14;

// Format version 2.0; the high byte 0 of "version made by" selects MS-DOS attributes.
constexpr std::uint16_t zip_version = 20;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint32_t dos_directory_attribute = 0x10;

constexpr std::uint64_t max_u32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t max_name_length = std::numeric_limits<std::uint16_t>::max();
constexpr std::size_t max_entries = std::numeric_limits<std::uint16_t>::max();

constexpr std::size_t copy_chunk_size = 64 * 1024;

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

// The entry's time is the moment it is written, not the source file's modification time.
void stamp_with_clock(ZipCentralRecord& record) {
    const std::time_t now = std::time(nullptr);
    // Only the packing worker reads the local time while a run is under way, so the
    // shared buffer of std::localtime is not contended.
    const std::tm* local = std::localtime(&now);
    const DosDateTime words = local != nullptr ? dos_date_time(*local) : dos_epoch;
    record.dos_time = words.time;
    record.dos_date = words.date;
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

ZipWriter::ZipWriter(const std::filesystem::path& target)
    : out(target, std::ios::binary | std::ios::trunc) {}

bool ZipWriter::writable() const {
    return out.good();
}

bool ZipWriter::add_entry(const std::filesystem::path& source_path, const std::string& name,
                          bool is_dir, std::string& error) {
    if (!writable()) {
        error = not_writable_message;
        return false;
    }
    if (entries.size() >= max_entries) {
        error = too_many_entries_message;
        return false;
    }
    if (name.size() > max_name_length) {
        error = "Ein Dateiname ist zu lang für das ZIP-Format: " + name;
        return false;
    }
    const std::streamoff position = out.tellp();
    if (position < 0) {
        error = write_failed_message;
        return false;
    }
    const auto offset = static_cast<std::uint64_t>(position);
    const std::uint64_t data_start = offset + local_header_length + name.size();

    ZipCentralRecord record;
    record.name = name;
    record.is_dir = is_dir;
    record.local_header_offset = static_cast<std::uint32_t>(offset);

    if (is_dir) {
        if (data_start > max_u32) {
            error = archive_too_large_message;
            return false;
        }
        stamp_with_clock(record);
        write_local_header(record);
        if (!writable()) {
            error = write_failed_message;
            return false;
        }
        entries.push_back(std::move(record));
        return true;
    }

    std::ifstream in(source_path, std::ios::binary);
    if (!in) {
        error = cannot_read_message(source_path);
        return false;
    }
    std::error_code size_error;
    const std::uintmax_t expected_size = std::filesystem::file_size(source_path, size_error);
    if (size_error) {
        error = cannot_read_message(source_path);
        return false;
    }
    if (expected_size > max_u32) {
        error = file_too_large_message(source_path);
        return false;
    }
    if (data_start + expected_size > max_u32) {
        error = archive_too_large_message;
        return false;
    }

    stamp_with_clock(record);
    write_local_header(record);
    if (!copy_file_data(in, source_path, data_start, record, error)) return false;
    rewrite_local_checksum_and_sizes(record, data_start + record.size);
    if (!writable()) {
        error = write_failed_message;
        return false;
    }
    entries.push_back(std::move(record));
    return true;
}

bool ZipWriter::add_directory(const std::string& name, std::string& error) {
    if (!name.empty() && name.back() == '/') return add_entry({}, name, true, error);
    return add_entry({}, name + "/", true, error);
}

bool ZipWriter::finish(std::string& error) {
    if (!writable()) {
        error = not_writable_message;
        return false;
    }
    const std::streamoff position = out.tellp();
    if (position < 0) {
        error = directory_failed_message;
        return false;
    }
    const auto directory_offset = static_cast<std::uint64_t>(position);
    std::uint64_t directory_size = 0;
    for (const ZipCentralRecord& record : entries) {
        directory_size += central_header_length + record.name.size();
    }
    if (directory_offset + directory_size > max_u32) {
        error = archive_too_large_message;
        return false;
    }

    for (const ZipCentralRecord& record : entries) write_central_header(record);
    write_end_record(static_cast<std::uint16_t>(entries.size()),
                     static_cast<std::uint32_t>(directory_size),
                     static_cast<std::uint32_t>(directory_offset));
    out.flush();
    if (!writable()) {
        error = directory_failed_message;
        return false;
    }
    return true;
}

void ZipWriter::close() {
    out.close();
}

// Counts the bytes actually copied rather than trusting the size taken before: a file that
// grows or shrinks meanwhile still gets a header that matches its data.
bool ZipWriter::copy_file_data(std::ifstream& in, const std::filesystem::path& source_path,
                               std::uint64_t data_start, ZipCentralRecord& record,
                               std::string& error) {
    buffer_.resize(copy_chunk_size);
    std::uint32_t crc = crc32_start();
    std::uint64_t count = 0;
    for (;;) {
        in.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0) {
            count += got;
            if (count > max_u32) {
                error = file_too_large_message(source_path);
                return false;
            }
            if (data_start + count > max_u32) {
                error = archive_too_large_message;
                return false;
            }
            crc = crc32_update(crc, buffer_.data(), got);
            write_bytes(buffer_.data(), got);
            if (!writable()) {
                error = write_failed_message;
                return false;
            }
        }
        // A failed read sets badbit; the end of the file sets eofbit with failbit.
        if (in.bad() || (in.fail() && !in.eof())) {
            error = cannot_read_message(source_path);
            return false;
        }
        if (in.eof()) break;
    }
    record.crc32 = crc32_final(crc);
    record.size = static_cast<std::uint32_t>(count);
    return true;
}

void ZipWriter::write_local_header(const ZipCentralRecord& record) {
    write_u32(local_header_signature);
    write_u16(zip_version);  // version needed to extract
    write_u16(utf8_name_flag);
    write_u16(method_stored);
    write_u16(record.dos_time);
    write_u16(record.dos_date);
    write_u32(record.crc32);
    write_u32(record.size);  // compressed size
    write_u32(record.size);  // uncompressed size
    write_u16(static_cast<std::uint16_t>(record.name.size()));
    write_u16(0);  // extra field length
    write_bytes(record.name.data(), record.name.size());
}

void ZipWriter::rewrite_local_checksum_and_sizes(const ZipCentralRecord& record,
                                                 std::uint64_t resume_at) {
    out.seekp(static_cast<std::streamoff>(record.local_header_offset + local_header_crc_offset));
    write_u32(record.crc32);
    write_u32(record.size);  // compressed size
    write_u32(record.size);  // uncompressed size
    out.seekp(static_cast<std::streamoff>(resume_at));
}

void ZipWriter::write_central_header(const ZipCentralRecord& record) {
    write_u32(central_header_signature);
    write_u16(zip_version);  // version made by
    write_u16(zip_version);  // version needed to extract
    write_u16(utf8_name_flag);
    write_u16(method_stored);
    write_u16(record.dos_time);
    write_u16(record.dos_date);
    write_u32(record.crc32);
    write_u32(record.size);  // compressed size
    write_u32(record.size);  // uncompressed size
    write_u16(static_cast<std::uint16_t>(record.name.size()));
    write_u16(0);  // extra field length
    write_u16(0);  // file comment length
    write_u16(0);  // disk number start
    write_u16(0);  // internal file attributes
    write_u32(record.is_dir ? dos_directory_attribute : 0);
    write_u32(record.local_header_offset);
    write_bytes(record.name.data(), record.name.size());
}

void ZipWriter::write_end_record(std::uint16_t entry_count, std::uint32_t directory_size,
                                 std::uint32_t directory_offset) {
    write_u32(end_of_directory_signature);
    write_u16(0);            // number of this disk
    write_u16(0);            // disk where the central directory starts
    write_u16(entry_count);  // records on this disk
    write_u16(entry_count);  // records in total
    write_u32(directory_size);
    write_u32(directory_offset);
    write_u16(0);  // comment length
}

void ZipWriter::write_u16(std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFFu), static_cast<char>(value >> 8)};
    write_bytes(bytes, sizeof bytes);
}

void ZipWriter::write_u32(std::uint32_t value) {
    const char bytes[4] = {
        static_cast<char>(value & 0xFFu), static_cast<char>((value >> 8) & 0xFFu),
        static_cast<char>((value >> 16) & 0xFFu), static_cast<char>(value >> 24)};
    write_bytes(bytes, sizeof bytes);
}

void ZipWriter::write_bytes(const char* data, std::size_t length) {
    out.write(data, static_cast<std::streamsize>(length));
}

}  // namespace kistel
