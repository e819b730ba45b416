#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Writes a stored-only ZIP archive (no compression, no ZIP64, no data descriptors, UTF-8
// names). The state of `out` is the writer's error state. Every source file is read once:
// its header gets placeholder CRC and sizes that are filled in after the data is copied,
// so header and data agree even for a file that changes while it is read. An archive the
// classic format cannot describe (more than 65535 entries, offsets beyond 4 GiB) is
// refused instead of being written with cut-down numbers.
class ZipWriter {
  public:
    // Opens `target` for binary output, truncating it.
    explicit ZipWriter(const std::filesystem::path& target);

    bool writable() const;

    bool add_entry(const std::filesystem::path& source_path, const std::string& name, bool is_dir,
                   std::string& error);
    bool add_directory(const std::string& name, std::string& error);
    // Writes the central directory and the end record and flushes; does not close.
    bool finish(std::string& error);
    void close();

    std::ofstream out;
    std::vector<ZipCentralRecord> entries;

  private:
    bool copy_file_data(std::ifstream& in, const std::filesystem::path& source_path,
                        std::uint64_t data_start, ZipCentralRecord& record, std::string& error);
    void write_local_header(const ZipCentralRecord& record);
    void rewrite_local_checksum_and_sizes(const ZipCentralRecord& record, std::uint64_t resume_at);
    void write_central_header(const ZipCentralRecord& record);
    void write_end_record(std::uint16_t entry_count, std::uint32_t directory_size,
                          std::uint32_t directory_offset);
    void write_u16(std::uint16_t value);
    void write_u32(std::uint32_t value);
    void write_bytes(const char* data, std::size_t length);

    std::vector<char> buffer_;
};

}  // namespace kistel
