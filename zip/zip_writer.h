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
// names). The state of `out` is the writer's error state.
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
};

}  // namespace kistel
