#include "zip/zip_entry_bytes.h"

#include <zlib.h>

#include <cstdint>

#include "zip/crc32.h"
#include "zip/zip_format.h"

namespace kistel {

namespace {

using zip_format::u16;
using zip_format::u32;

ZipEntryBytes failed(ZipEntryError error) {
    return ZipEntryBytes{error, {}};
}

// The end record nearest the archive's end whose comment fits the archive.
std::optional<std::size_t> end_record(std::string_view archive) {
    constexpr std::size_t size = zip_format::end_of_directory_size;
    if (archive.size() < size) return std::nullopt;
    const std::size_t lowest = archive.size() > size + 0xffff ? archive.size() - size - 0xffff : 0;
    for (std::size_t at = archive.size() - size + 1; at-- > lowest;) {
        if (u32(archive, at) == zip_format::end_of_directory_signature &&
            at + size + u16(archive, at + 20) <= archive.size()) {
            return at;
        }
    }
    return std::nullopt;
}

constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;

// The raw deflate stream `data` inflated into exactly `size` bytes: false when it is
// damaged, ends before that size or would go on beyond it. With Z_FINISH, zlib works in
// one call as far as the room allows and says Z_STREAM_END only when the stream's end fits
// in it; a stream that wants more room stops there with Z_BUF_ERROR.
bool inflate_exactly(std::string_view data, std::size_t size, std::string& out) {
    z_stream stream{};
    // Negative window bits: raw deflate, as a ZIP entry holds it, without zlib's wrapper.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    out.assign(size, '\0');
    // zlib reads through a pointer to non-const bytes but never writes through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    if (!whole) out.clear();
    return whole;
}

}  // namespace

ZipEntryBytes read_zip_entry(std::string_view archive, std::string_view name, std::size_t limit) {
    const std::optional<std::size_t> end = end_record(archive);
    if (!end) return failed(ZipEntryError::broken);
    const std::size_t directory_size = u32(archive, *end + 12);
    const std::size_t directory_offset = u32(archive, *end + 16);
    const std::size_t count = u16(archive, *end + 10);
    if (directory_size > *end || directory_offset > *end - directory_size) {
        return failed(ZipEntryError::broken);
    }
    // Bytes put before the archive move everything; the directory ends at the end record.
    const std::size_t shift = *end - directory_size - directory_offset;
    std::size_t at = *end - directory_size;
    for (std::size_t i = 0; i < count; ++i) {
        constexpr std::size_t fixed = zip_format::central_header_size;
        if (*end - at < fixed || u32(archive, at) != zip_format::central_header_signature) {
            return failed(ZipEntryError::broken);
        }
        const std::size_t name_length = u16(archive, at + 28);
        const std::size_t record =
            fixed + name_length + u16(archive, at + 30) + u16(archive, at + 32);
        if (*end - at < record) return failed(ZipEntryError::broken);
        if (archive.substr(at + fixed, name_length) != name) {
            at += record;
            continue;
        }
        const std::uint16_t method = u16(archive, at + 10);
        const std::uint32_t crc = u32(archive, at + 16);
        const std::uint32_t compressed = u32(archive, at + 20);
        const std::uint32_t size = u32(archive, at + 24);
        const std::size_t local = std::size_t{u32(archive, at + 42)} + shift;
        if (method != method_stored && method != method_deflated) {
            return failed(ZipEntryError::compressed);
        }
        if (compressed == zip_format::zip64_escape32 || size == zip_format::zip64_escape32 ||
            (method == method_stored && compressed != size)) {
            return failed(ZipEntryError::broken);
        }
        if (size > limit) return failed(ZipEntryError::too_large);
        constexpr std::size_t local_fixed = zip_format::local_header_size;
        if (local > archive.size() || archive.size() - local < local_fixed ||
            u32(archive, local) != zip_format::local_header_signature) {
            return failed(ZipEntryError::broken);
        }
        const std::size_t data =
            local + local_fixed + u16(archive, local + 26) + u16(archive, local + 28);
        if (data > archive.size() || archive.size() - data < compressed) {
            return failed(ZipEntryError::broken);
        }
        ZipEntryBytes read;
        const std::string_view held = archive.substr(data, compressed);
        if (method == method_stored) {
            read.bytes.assign(held);
        } else if (!inflate_exactly(held, size, read.bytes)) {
            return failed(ZipEntryError::corrupt);
        }
        if (crc32_of(read.bytes.data(), read.bytes.size()) != crc) {
            return failed(ZipEntryError::corrupt);
        }
        return read;
    }
    return failed(ZipEntryError::missing);
}

}  // namespace kistel
