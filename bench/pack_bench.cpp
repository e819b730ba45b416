// A whole packing run against its I/O floor: a peer that walks the same tree and copies
// every file's bytes into one output file, with no selection rules, CRC or headers.
//
// usage: pack_bench [small_files [large_files [rounds]]]   (defaults 4000 4 3)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/pack_project.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;
using namespace kistel;

namespace {

void write_bytes(const fs::path& file, std::size_t size, unsigned seed) {
    fs::create_directories(file.parent_path());
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<char>(seed >> 16);
    }
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

void build_source(const fs::path& source, int small_files, int large_files) {
    for (int i = 0; i < small_files; ++i) {
        const fs::path folder = source / path_from_utf8("Modul" + std::to_string(i % 40)) /
                                path_from_utf8("Teil" + std::to_string(i % 7));
        write_bytes(folder / path_from_utf8("Datei" + std::to_string(i) + ".lua"), 6000, i);
    }
    for (int i = 0; i < large_files; ++i) {
        write_bytes(source / path_from_utf8("Medien/Film" + std::to_string(i) + ".bin"), 32u << 20,
                    7u * i);
    }
    write_bytes(source / "Bench.toc", 64, 1);
}

// Same bytes read and written, one output file, nothing else.
void copy_all(const fs::path& source, const fs::path& target) {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 16);
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
               in.gcount() > 0) {
            out.write(buffer.data(), in.gcount());
        }
    }
}

template <typename Work>
double best_seconds(int rounds, Work work) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int small_files = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int large_files = argc > 2 ? std::atoi(argv[2]) : 4;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    const fs::path base = fs::temp_directory_path() / "kistel-pack-bench";
    fs::remove_all(base);
    const fs::path source = base / "Bench";
    build_source(source, small_files, large_files);

    PackOptions options;
    options.source_dir = source;
    options.project_name = "Bench";
    options.archive_root = base / "Archiv";

    const double pack = best_seconds(rounds, [&] {
        const PackResult result = pack_project(options);
        if (!result.ok) {
            std::fprintf(stderr, "pack failed: %s\n", result.message.c_str());
            std::exit(1);
        }
        fs::remove(result.zip_path);
        fs::remove(result.project_dir / "history.jsonl");
    });
    const double copy = best_seconds(rounds, [&] { copy_all(source, base / "copy.bin"); });

    std::printf("%d small files, %d files of 32 MiB, best of %d\n", small_files, large_files,
                rounds);
    std::printf("pack_project %.3f s, plain copy %.3f s, ratio %.2f\n", pack, copy, pack / copy);
    fs::remove_all(base);
    return 0;
}
