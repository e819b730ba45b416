#include "tests/support/zip_reader.h"

#include "tests/support/test_support.h"

namespace kistel::test {

std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) |
           static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16;
}

std::uint64_t u64_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint64_t>(u32_at(bytes, at)) |
           static_cast<std::uint64_t>(u32_at(bytes, at + 4)) << 32;
}

std::vector<std::uint64_t> zip64_values(const std::string& extra) {
    std::vector<std::uint64_t> values;
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t tag = u16_at(extra, at);
        const std::size_t length = u16_at(extra, at + 2);
        if (tag == 0x0001) {
            for (std::size_t i = 0; i + 8 <= length; i += 8)
                values.push_back(u64_at(extra, at + 4 + i));
        }
        at += 4 + length;
    }
    return values;
}

ParsedArchive parse_archive(const std::string& bytes, std::uint64_t base) {
    ParsedArchive parsed;
    std::size_t at = 0;
    while (at + 4 <= bytes.size() && u32_at(bytes, at) == 0x04034B50u) {
        if (at + 30 > bytes.size()) return parsed.problem = "local header cut off", parsed;
        LocalHeader h;
        h.offset = base + at;
        h.version_needed = u16_at(bytes, at + 4);
        h.flags = u16_at(bytes, at + 6);
        h.method = u16_at(bytes, at + 8);
        h.time = u16_at(bytes, at + 10);
        h.date = u16_at(bytes, at + 12);
        h.crc = u32_at(bytes, at + 14);
        h.compressed_size = u32_at(bytes, at + 18);
        h.uncompressed_size = u32_at(bytes, at + 22);
        const std::size_t name_length = u16_at(bytes, at + 26);
        const std::size_t extra_length = u16_at(bytes, at + 28);
        at += 30;
        if (at + name_length + extra_length > bytes.size()) {
            return parsed.problem = "local name or extra field cut off", parsed;
        }
        h.name = bytes.substr(at, name_length);
        h.extra = bytes.substr(at + name_length, extra_length);
        at += name_length + extra_length;
        h.size = h.compressed_size;
        h.uncompressed = h.uncompressed_size;
        if (h.compressed_size == escape32 || h.uncompressed_size == escape32) {
            const std::vector<std::uint64_t> values = zip64_values(h.extra);
            if (values.size() != 2) return parsed.problem = "local ZIP64 sizes missing", parsed;
            h.uncompressed = values[0];
            h.size = values[1];
        }
        if (h.method != 0 && h.method != 8) return parsed.problem = "unknown method", parsed;
        if (h.method == 0 && h.size != h.uncompressed) {
            return parsed.problem = "stored entry with two sizes", parsed;
        }
        if (at + h.size > bytes.size()) return parsed.problem = "local data cut off", parsed;
        h.data = bytes.substr(at, h.size);
        at += h.size;
        parsed.locals.push_back(h);
    }
    parsed.directory_start = base + at;
    while (at + 4 <= bytes.size() && u32_at(bytes, at) == 0x02014B50u) {
        if (at + 46 > bytes.size()) return parsed.problem = "central header cut off", parsed;
        CentralHeader h;
        h.version_made_by = u16_at(bytes, at + 4);
        h.version_needed = u16_at(bytes, at + 6);
        h.flags = u16_at(bytes, at + 8);
        h.method = u16_at(bytes, at + 10);
        h.time = u16_at(bytes, at + 12);
        h.date = u16_at(bytes, at + 14);
        h.crc = u32_at(bytes, at + 16);
        h.compressed_size = u32_at(bytes, at + 20);
        h.uncompressed_size = u32_at(bytes, at + 24);
        const std::size_t name_length = u16_at(bytes, at + 28);
        const std::size_t extra_length = u16_at(bytes, at + 30);
        h.comment_length = u16_at(bytes, at + 32);
        h.disk_start = u16_at(bytes, at + 34);
        h.internal_attributes = u16_at(bytes, at + 36);
        h.external_attributes = u32_at(bytes, at + 38);
        h.local_header_offset = u32_at(bytes, at + 42);
        at += 46;
        if (at + name_length + extra_length > bytes.size()) {
            return parsed.problem = "central name or extra field cut off", parsed;
        }
        h.name = bytes.substr(at, name_length);
        h.extra = bytes.substr(at + name_length, extra_length);
        at += name_length + extra_length;
        const std::vector<std::uint64_t> values = zip64_values(h.extra);
        std::size_t next = 0;
        auto resolved = [&](std::uint32_t classic) -> std::uint64_t {
            if (classic != escape32) return classic;
            return next < values.size() ? values[next++] : ~std::uint64_t{0};
        };
        h.size = resolved(h.uncompressed_size);
        h.compressed = resolved(h.compressed_size);
        if (h.method != 0 && h.method != 8) return parsed.problem = "unknown method", parsed;
        if (h.method == 0 && h.compressed != h.size) {
            return parsed.problem = "central sizes differ", parsed;
        }
        h.offset = resolved(h.local_header_offset);
        if (next != values.size()) return parsed.problem = "stray ZIP64 values", parsed;
        parsed.centrals.push_back(h);
    }
    if (at + 4 <= bytes.size() && u32_at(bytes, at) == 0x06064B50u) {
        if (at + 56 + 20 > bytes.size()) return parsed.problem = "ZIP64 end cut off", parsed;
        Zip64End z;
        z.found_at = base + at;
        z.record_size = u64_at(bytes, at + 4);
        z.version_made_by = u16_at(bytes, at + 12);
        z.version_needed = u16_at(bytes, at + 14);
        z.disk = u32_at(bytes, at + 16);
        z.directory_disk = u32_at(bytes, at + 20);
        z.records_on_disk = u64_at(bytes, at + 24);
        z.records_total = u64_at(bytes, at + 32);
        z.directory_size = u64_at(bytes, at + 40);
        z.directory_offset = u64_at(bytes, at + 48);
        at += 56;
        if (u32_at(bytes, at) != 0x07064B50u) return parsed.problem = "no ZIP64 locator", parsed;
        z.locator_disk = u32_at(bytes, at + 4);
        z.record_offset = u64_at(bytes, at + 8);
        z.disks = u32_at(bytes, at + 16);
        at += 20;
        parsed.zip64 = z;
    }
    if (at + 22 != bytes.size() || u32_at(bytes, at) != 0x06054B50u) {
        return parsed.problem = "no end record directly at the end", parsed;
    }
    parsed.end.disk = u16_at(bytes, at + 4);
    parsed.end.directory_disk = u16_at(bytes, at + 6);
    parsed.end.records_on_disk = u16_at(bytes, at + 8);
    parsed.end.records_total = u16_at(bytes, at + 10);
    parsed.end.directory_size = u32_at(bytes, at + 12);
    parsed.end.directory_offset = u32_at(bytes, at + 16);
    parsed.end.comment_length = u16_at(bytes, at + 20);
    return parsed;
}

namespace {

// The central directory as the end record points to it, each header read only as far as
// names and the way to the data go. Nothing when the bytes hold no such directory.
std::optional<std::vector<CentralHeader>> directory_from_end(const std::string& bytes) {
    if (bytes.size() < 22) return std::nullopt;
    const std::size_t end = bytes.size() - 22;
    if (u32_at(bytes, end) != 0x06054B50u) return std::nullopt;
    std::vector<CentralHeader> headers;
    std::size_t at = u32_at(bytes, end + 16);
    for (std::size_t i = 0, count = u16_at(bytes, end + 10); i < count; ++i) {
        if (at + 46 > bytes.size() || u32_at(bytes, at) != 0x02014B50u) return std::nullopt;
        CentralHeader h;
        h.compressed_size = u32_at(bytes, at + 20);
        h.local_header_offset = u32_at(bytes, at + 42);
        const std::size_t name_length = u16_at(bytes, at + 28);
        if (at + 46 + name_length > bytes.size()) return std::nullopt;
        h.name = bytes.substr(at + 46, name_length);
        at += 46 + name_length + u16_at(bytes, at + 30) + u16_at(bytes, at + 32);
        headers.push_back(h);
    }
    return headers;
}

}  // namespace

std::vector<std::string> central_names(const std::filesystem::path& zip) {
    std::vector<std::string> names;
    if (const auto headers = directory_from_end(read_file(zip))) {
        for (const CentralHeader& h : *headers) names.push_back(h.name);
    }
    return names;
}

std::string entry_data(const std::filesystem::path& zip, const std::string& name) {
    const std::string bytes = read_file(zip);
    const auto headers = directory_from_end(bytes);
    if (!headers) return "";
    for (const CentralHeader& h : *headers) {
        if (h.name != name) continue;
        const std::size_t local = h.local_header_offset;
        if (local + 30 > bytes.size()) return "";
        const std::size_t data = local + 30 + u16_at(bytes, local + 26) + u16_at(bytes, local + 28);
        if (data > bytes.size()) return "";
        const std::string held = bytes.substr(data, h.compressed_size);
        if (u16_at(bytes, local + 8) == 0) return held;
        return inflate_raw(held).value_or("");
    }
    return "";
}

std::optional<std::string> entry_content(const LocalHeader& entry) {
    if (entry.method == 0) return entry.data;
    if (entry.method != 8) return std::nullopt;
    return inflate_raw(entry.data);
}

}  // namespace kistel::test
