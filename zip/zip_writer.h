#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"
#include "zip/deflate.h"

namespace kistel {

// What the central directory needs to know of one entry written earlier. Its name is kept
// by the writer, front-coded in one buffer.
struct ZipCentralRecord {
    std::uint64_t local_header_offset = 0;
    std::uint64_t size = 0;             // uncompressed
    std::uint64_t compressed_size = 0;  // the bytes in the archive; `size` when stored
    std::uint32_t crc32 = 0;
    std::uint16_t name_length = 0;
    std::uint16_t shared_length = 0;  // of the name, with the name of the entry before
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    bool is_dir = false;
    bool zip64_local = false;  // the local header carries ZIP64 sizes
    bool deflated = false;     // method 8; else stored (method 0)
};

struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// MS-DOS time and date words of a broken-down local time; years before 1980 become 1980,
// and a time after the format's last one becomes that: 2107-12-31 23:59:58.
DosDateTime dos_date_time(const std::tm& local);

// What add_file stored of one source file.
struct StoredFile {
    std::uint64_t size = 0;  // the bytes of the file in the entry, uncompressed
    // The file's size was not the one it had when it was opened: it grew (the entry holds
    // the bytes up to the size it had then) or it ended early (the entry holds what there
    // was).
    bool changed_while_read = false;
};

// What a ZipWriter call failed at. The writer says what went wrong; the words for it are
// its caller's.
enum class ZipFailureKind {
    create,           // the archive file could not be made (its owner reports this)
    not_writable,     // the writer failed earlier, or is closed
    name_too_long,    // `name`: the entry name, longer than max_name_length
    read_source,      // `name`: the source file (UTF-8) that could not be opened or read
    replaced_source,  // `name`: the file opened is not the one the walk saw
    changed_source,   // `name`: the file opened is no longer of the size the walk saw
    torn_source,      // `name`: a file that must be whole changed while it was read
    write,            // handing bytes to the archive file failed
    write_directory,  // the same while writing the central directory or the end record
    stopped,          // the caller asked for a stop while a large file was being copied
};

struct ZipFailure {
    ZipFailureKind kind = ZipFailureKind::write;
    std::error_code system;  // what the FileOps call said, when one failed
    std::string name;
};

class SourceFile;

// Writes a ZIP archive (no data descriptors, UTF-8 names, made on Unix with permissions 0644
// and 0755) into a file that its owner opened and will sync and close. Entries are stored;
// with compression on (compress_entries) a file is deflated where that makes it smaller
// and stored where it does not. Every source file is read once, up to the size it had when it was
// opened, and its header always describes exactly the bytes copied. Any number and size of entries:
// an entry whose size or offset passes the classic fields gets a ZIP64 extra field, and an
// archive with 65535 entries or more, or a central directory beyond 4 GiB, the ZIP64 end
// records; an archive that needs none of it has none of it. After a failed write every
// later call fails too.
class ZipWriter {
  public:
    // `start_offset` is where the archive begins in the file: 0 for a new file.
    ZipWriter(const FileOps& files, FileHandle out, std::uint64_t start_offset = 0);

    // A folder entry; a missing trailing "/" is added.
    bool add_folder(std::string_view name, ZipFailure& failure);
    // A file entry holding the bytes of `source_path`. A file that cannot be opened or
    // read before anything of it is written, or a name the format cannot hold, is refused
    // and leaves the writer usable; any failure after that ends it.
    bool add_file(const std::filesystem::path& source_path, std::string_view name,
                  StoredFile& stored, ZipFailure& failure);
    bool add_file(const std::filesystem::path& source_path, std::string_view name,
                  ZipFailure& failure);
    // A file entry holding `bytes` from memory, for a file whose archived form differs
    // from its source. A name the format cannot hold is refused.
    bool add_file_bytes(std::string_view name, std::string_view bytes, ZipFailure& failure);
    // The same for a file opened already (and not read yet), such as one a reader opened
    // ahead of the writer.
    bool add_opened_file(SourceFile& source, const std::filesystem::path& source_path,
                         std::string_view name, StoredFile& stored, ZipFailure& failure);
    // A file entry whose bytes were read ahead: `data` with its CRC-32 `crc32`; deflated
    // here when compression is on.
    bool add_read_file(std::string_view name, std::string_view data, std::uint32_t crc32,
                       ZipFailure& failure);
    // The same, stored whatever the compression: bytes that deflate did not make smaller.
    bool add_stored_file(std::string_view name, std::string_view data, std::uint32_t crc32,
                         ZipFailure& failure);
    // A file entry deflated already (by deflate_smaller, zip/deflate.h): `deflated` holds
    // the `size` bytes of the file whose CRC-32 is `crc32`.
    bool add_deflated_file(std::string_view name, std::string_view deflated, std::uint64_t size,
                           std::uint32_t crc32, ZipFailure& failure);
    // Writes the central directory and the end record and hands every byte to the file.
    // The file itself stays open for its owner.
    bool close(ZipFailure& failure);

    // Where the next byte of the archive goes: the archive's length so far.
    std::uint64_t offset() const { return offset_; }
    // The number of entries written so far.
    std::size_t entry_count() const { return records_.size(); }

    // Called while a large file is copied, after each part of it, with the bytes of that
    // file copied so far; a file read whole is not reported. Empty: nobody is told.
    void report_copied(std::function<void(std::uint64_t copied)> observer) {
        copied_observer_ = std::move(observer);
    }

    // Asked after each part of a large file copied: true stops the copy there, and the
    // entry fails with ZipFailureKind::stopped, which ends the writer like any failure
    // inside an entry. Empty: a file is always copied to its end.
    void stop_when(std::function<bool()> requested) { stop_requested_ = std::move(requested); }
    // From now on, files are deflated where that makes them smaller. Off at the start: every
    // entry is stored.
    void compress_entries(bool on);
    bool compressing() const { return deflate_ != nullptr; }

    // The longest entry name the format can hold, in bytes.
    static constexpr std::size_t max_name_length = 65535;

  private:
    bool accept_entry(std::string_view name, ZipFailure& failure);
    bool write_whole_entry(ZipCentralRecord& record, std::string_view name, std::string_view data,
                           ZipFailure& failure);
    bool stream_entry(ZipCentralRecord& record, std::string_view name, SourceFile& source,
                      const std::filesystem::path& source_path, std::size_t got,
                      ZipFailure& failure);
    bool stream_rest(SourceFile& source, const std::filesystem::path& source_path,
                     std::uint32_t& crc, ZipFailure& failure);
    bool put_part(std::string_view part, ZipFailure& failure);
    void remember(ZipCentralRecord& record, std::string_view name);
    bool write_directory(ZipFailure& failure);
    bool patch(std::uint64_t offset, const std::vector<char>& bytes, ZipFailure& failure);
    bool append(const void* data, std::size_t size, ZipFailure& failure);
    bool flush(ZipFailure& failure);
    bool hand_over(const char* bytes, std::size_t size, ZipFailure& failure);
    bool refuse(ZipFailure& failure, ZipFailure what);
    bool fail(ZipFailure& failure, ZipFailure what);
    void stamp(ZipCentralRecord& record);

    const FileOps& files_;
    FileHandle out_;
    std::uint64_t offset_;        // where the next byte goes, counted by the writer itself
    std::vector<char> pending_;   // bytes not yet handed to the file
    std::uint64_t handed_over_;   // where the bytes given to the file's write calls end
    std::uint64_t written_back_;  // up to where their write-back was requested
    std::vector<char> chunk_;     // file data being copied
    // Large files are read a part ahead of their writing: there is a processor for it.
    const bool parts_ahead_;
    std::unique_ptr<DeflateStream> deflate_;  // set while compression is on
    bool deflating_ = false;                  // the entry being streamed is deflated
    std::string deflated_;                    // its deflated bytes not yet appended
    std::function<void(std::uint64_t)> copied_observer_;
    std::function<bool()> stop_requested_;
    // A deque grows without moving what it holds: no moment with two copies of the list.
    std::deque<ZipCentralRecord> records_;
    std::string names_;      // the front-coded names of records_, in order
    std::string last_name_;  // the name of the last entry written
    bool failed_ = false;
    bool closed_ = false;
    std::time_t stamped_at_ = -1;  // the clock second the cached words belong to
    DosDateTime stamp_words_;
};

}  // namespace kistel
