#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"

namespace kistel {

// What the central directory needs to know of one entry written earlier.
struct ZipCentralRecord {
    std::string name;  // exactly as in the local header; folders end in "/"
    std::uint32_t crc32 = 0;
    std::uint32_t size = 0;  // stored: compressed and uncompressed size alike
    std::uint32_t local_header_offset = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    bool is_dir = false;
};

struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// MS-DOS time and date words of a broken-down local time; years before 1980 become 1980.
DosDateTime dos_date_time(const std::tm& local);

// What add_file stored of one source file.
struct StoredFile {
    std::uint64_t size = 0;  // the bytes in the entry
    // The file's size was not the one it had when it was opened: it grew (the entry holds
    // the bytes up to the size it had then) or it ended early (the entry holds what there
    // was).
    bool changed_while_read = false;
};

class SourceFile;

// Writes a stored-only ZIP archive (no compression, no ZIP64, no data descriptors, UTF-8
// names, made on Unix with permissions 0644 and 0755) into a file that its owner opened and
// will sync and close. Every source file is read once, up to the size it had when it was
// opened, and its header always describes exactly the bytes copied. An archive the classic
// format cannot describe (more than 65535 entries, offsets beyond 4 GiB) is refused instead
// of being written with cut-down numbers. After a failed write every later call fails too.
class ZipWriter {
  public:
    // `start_offset` is where the archive begins in the file: 0 for a new file.
    ZipWriter(const FileOps& files, FileHandle out, std::uint64_t start_offset = 0);

    // A folder entry; a missing trailing "/" is added.
    bool add_folder(std::string_view name, std::string& error);
    // A file entry holding the bytes of `source_path`. A file that cannot be opened or
    // read before anything of it is written, a name or a size the format cannot hold are
    // refused and leave the writer usable; any failure after that ends it.
    bool add_file(const std::filesystem::path& source_path, std::string_view name,
                  StoredFile& stored, std::string& error);
    bool add_file(const std::filesystem::path& source_path, std::string_view name,
                  std::string& error);
    // A file entry holding `bytes` from memory, for a file whose archived form differs
    // from its source. A name or a size the format cannot hold is refused.
    bool add_file_bytes(std::string_view name, std::string_view bytes, std::string& error);
    // Writes the central directory and the end record and hands every byte to the file.
    // The file itself stays open for its owner.
    bool close(std::string& error);

    // Where the next byte of the archive goes: the archive's length so far.
    std::uint64_t offset() const { return offset_; }
    // The records of the entries written so far, in order.
    const std::vector<ZipCentralRecord>& records() const { return records_; }

  private:
    bool accept_entry(std::string_view name, std::string& error);
    bool stream_rest(SourceFile& source, const std::filesystem::path& source_path,
                     std::uint32_t& crc, std::string& error);
    bool patch_local_header(const ZipCentralRecord& record, std::string& error);
    bool append(const void* data, std::size_t size, std::string& error);
    bool flush(std::string& error);
    bool hand_over(const char* bytes, std::size_t size, std::string& error);
    bool refuse(std::string& error, std::string message);
    bool fail(std::string& error, std::string message);
    void stamp(ZipCentralRecord& record);

    const FileOps& files_;
    FileHandle out_;
    std::uint64_t offset_;        // where the next byte goes, counted by the writer itself
    std::vector<char> pending_;   // bytes not yet handed to the file
    std::uint64_t handed_over_;   // where the bytes given to the file's write calls end
    std::uint64_t written_back_;  // up to where their write-back was requested
    std::vector<char> chunk_;     // file data being copied
    std::vector<ZipCentralRecord> records_;
    bool failed_ = false;
    bool closed_ = false;
    std::time_t stamped_at_ = -1;  // the clock second the cached words belong to
    DosDateTime stamp_words_;
};

}  // namespace kistel
