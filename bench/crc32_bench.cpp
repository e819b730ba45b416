// CRC-32 throughput of every variant this CPU runs, and of the former slicing-by-8 method,
// against the plain table method (one lookup per byte) timed in the same run, on large
// buffers and on the small ones most files of an addon are.
//
// usage: crc32_bench [rounds]   (default 5; each figure is the best of the rounds)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zip/crc32.h"
#include "zip/crc32_variants.h"

using namespace kistel;

namespace {

using Table = std::array<std::uint32_t, 256>;

Table make_byte_table() {
    Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

const Table byte_table = make_byte_table();

std::uint32_t crc32_bytewise(std::uint32_t running, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i)
        running = (running >> 8) ^ byte_table[(running ^ bytes[i]) & 0xFFu];
    return running;
}

std::array<Table, 8> make_slicing8_tables() {
    std::array<Table, 8> tables{};
    tables[0] = byte_table;
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ byte_table[tables[k - 1][i] & 0xFFu];
    }
    return tables;
}

const std::array<Table, 8> slicing8_tables = make_slicing8_tables();

std::uint32_t load_le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The method crc32_update used before the carry-less variants: eight lookups per 8 bytes.
std::uint32_t crc32_slicing8(std::uint32_t running, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto& t = slicing8_tables;
    for (; length >= 8; bytes += 8, length -= 8) {
        const std::uint32_t low = load_le32(bytes) ^ running;
        const std::uint32_t high = load_le32(bytes + 4);
        running = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
                  t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
                  t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
    }
    return crc32_bytewise(running, bytes, length);
}

std::vector<unsigned char> random_bytes(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (unsigned char& byte : bytes) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        byte = static_cast<unsigned char>(state >> 56);
    }
    return bytes;
}

// One workload: a list of (offset, length) pieces of one buffer, each checksummed on its own
// the way the archive writer does a file.
struct Workload {
    std::string name;
    const std::vector<unsigned char>* buffer;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    std::size_t bytes = 0;
};

Workload make_workload(std::string name, const std::vector<unsigned char>& buffer,
                       std::size_t min_length, std::size_t max_length, std::size_t count) {
    Workload workload{std::move(name), &buffer, {}, 0};
    std::uint64_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const std::size_t length = min_length + (state >> 33) % (max_length - min_length + 1);
        const std::size_t offset = (state >> 13) % (buffer.size() - length + 1);
        workload.pieces.emplace_back(offset, length);
        workload.bytes += length;
    }
    return workload;
}

volatile std::uint32_t sink;

// Bytes per second of one pass or more over the workload, at least min_seconds long.
double rate(const Workload& workload, Crc32UpdateFunction update, double min_seconds) {
    using Clock = std::chrono::steady_clock;
    const unsigned char* data = workload.buffer->data();
    const auto start = Clock::now();
    std::size_t bytes = 0;
    std::chrono::duration<double> took{};
    do {
        std::uint32_t combined = 0;
        for (const auto& [offset, length] : workload.pieces)
            combined ^= crc32_final(update(crc32_start(), data + offset, length));
        sink = combined;
        bytes += workload.bytes;
        took = Clock::now() - start;
    } while (took.count() < min_seconds);
    return static_cast<double>(bytes) / took.count();
}

struct Peer {
    std::string name;
    Crc32UpdateFunction update;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::vector<Peer> peers{{"bytewise", crc32_bytewise}, {"slicing8 (before)", crc32_slicing8}};
    for (const Crc32Variant& variant : crc32_variants())
        peers.push_back({variant.name, variant.update});

    const std::vector<unsigned char> huge = random_bytes(std::size_t{256} << 20);
    const std::vector<unsigned char> small = random_bytes(std::size_t{64} << 10);
    const std::vector<Workload> workloads{
        make_workload("256 MiB", huge, huge.size(), huge.size(), 1),
        make_workload("1 MiB", huge, std::size_t{1} << 20, std::size_t{1} << 20, 1),
        make_workload("4 KiB", small, 4096, 4096, 1000),
        make_workload("1 KiB", small, 1024, 1024, 1000),
        make_workload("100 B", small, 100, 100, 1000),
        make_workload("100 B-4 KiB", small, 100, 4096, 1000),
    };

    // Every peer must agree before any figure means something.
    for (const Workload& workload : workloads) {
        const auto [offset, length] = workload.pieces.front();
        const unsigned char* piece = workload.buffer->data() + offset;
        const std::uint32_t expected = crc32_bytewise(crc32_start(), piece, length);
        for (const Peer& peer : peers) {
            if (peer.update(crc32_start(), piece, length) != expected) {
                std::fprintf(stderr, "%s disagrees with bytewise on %s\n", peer.name.c_str(),
                             workload.name.c_str());
                return 1;
            }
        }
    }

    std::printf("crc32_update uses %s; best of %d rounds\n", crc32_variants().back().name, rounds);
    std::printf("%-12s %-18s %9s %12s\n", "buffer", "method", "GB/s", "x bytewise");
    for (const Workload& workload : workloads) {
        std::vector<double> best(peers.size(), 0.0);
        // Round by round through all peers, so a change of clock speed hits each alike.
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < peers.size(); ++i)
                best[i] = std::max(best[i], rate(workload, peers[i].update, 0.1));
        }
        for (std::size_t i = 0; i < peers.size(); ++i) {
            std::printf("%-12s %-18s %9.2f %12.2f\n", i == 0 ? workload.name.c_str() : "",
                        peers[i].name.c_str(), best[i] / 1e9, best[i] / best[0]);
        }
    }
    return 0;
}
