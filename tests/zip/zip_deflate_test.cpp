// The writer with compression on: which entries are deflated and which stay stored, what
// their headers say, and whether the independent readers agree with every byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "tests/support/archive_files.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_reader.h"
#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/zip_writer.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;
using test::ArchiveFile;
using test::CentralHeader;
using test::escape32;
using test::LocalHeader;
using test::MemoryFile;
using test::parse_archive;
using test::ParsedArchive;
using test::random_bytes;
using test::run_quietly;
using test::shell_quoted;
using test::tool_exists;
using test::zip64_values;

std::string describe(const ZipFailure& failure) {
    return "failure " + std::to_string(static_cast<int>(failure.kind)) + " '" + failure.name +
           "' " + failure.system.message();
}

// Lua-like lines: deflate shrinks them to a fraction.
std::string text_bytes(std::size_t length) {
    std::string text;
    for (int line = 0; text.size() < length; ++line) {
        text += "local wert" + std::to_string(line % 977) + " = tabelle[" +
                std::to_string(line % 31) + "] or \"Grüße\"\n";
    }
    text.resize(length);
    return text;
}

std::uint32_t crc_of(const std::string& data) {
    return crc32_of(data.data(), data.size());
}

// Every entry agrees with itself: local and central header name the same method, CRC and
// sizes, the data inflates (or is) the file's bytes, and a stored entry has one size.
void expect_consistent(const ParsedArchive& archive) {
    ASSERT_EQ(archive.problem, "");
    ASSERT_EQ(archive.locals.size(), archive.centrals.size());
    for (std::size_t i = 0; i < archive.locals.size(); ++i) {
        const LocalHeader& local = archive.locals[i];
        const CentralHeader& central = archive.centrals[i];
        SCOPED_TRACE(local.name);
        EXPECT_EQ(central.name, local.name);
        EXPECT_EQ(central.method, local.method);
        EXPECT_EQ(central.crc, local.crc);
        EXPECT_EQ(central.size, local.uncompressed);
        EXPECT_EQ(central.compressed, local.size);
        EXPECT_EQ(local.version_needed, central.version_needed);
        const std::optional<std::string> content = test::entry_content(local);
        ASSERT_TRUE(content.has_value()) << "does not inflate";
        EXPECT_EQ(content->size(), local.uncompressed);
        EXPECT_EQ(crc_of(*content), local.crc);
        if (local.method == 8) {
            EXPECT_LT(local.size, local.uncompressed);
        }
    }
}

struct Kind {
    const char* what;
    std::string content;
    bool deflated;  // with compression on
};

std::vector<Kind> kinds() {
    return {
        {"text", text_bytes(20000), true},
        {"random bytes", random_bytes(20000, 7), false},
        {"empty", "", false},
        {"one byte", "x", false},
        {"a run of one byte", std::string(300, 'a'), true},
        // Deflate makes a few bytes of text longer, not shorter.
        {"short word", "hallo", false},
    };
}

// Each way into the writer takes the same decision: deflated where that is smaller, stored
// where it is not; off, everything is stored and nothing else about the entry changes.
TEST(ZipDeflate, EachWayInDeflatesWhatShrinksAndStoresTheRest) {
    test::TempDir dir;
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "stored");
        MemoryFile disk;
        ZipWriter writer(disk.files, 1);
        writer.compress_entries(compress);
        EXPECT_EQ(writer.compressing(), compress);
        std::vector<bool> expected;
        ZipFailure failure;
        int n = 0;
        for (const Kind& kind : kinds()) {
            const std::string base = "R/" + std::to_string(n++);
            const fs::path source = dir / (base.substr(2) + ".bin");
            test::write_file(source, kind.content);
            ASSERT_TRUE(writer.add_file(source, base + "-file", failure)) << describe(failure);
            ASSERT_TRUE(writer.add_file_bytes(base + "-bytes", kind.content, failure));
            ASSERT_TRUE(
                writer.add_read_file(base + "-read", kind.content, crc_of(kind.content), failure));
            // What the readers hand over: deflated by them, or stored as deflate left it.
            std::string deflated;
            if (deflate_smaller(kind.content, deflated)) {
                ASSERT_TRUE(writer.add_deflated_file(base + "-ahead", deflated, kind.content.size(),
                                                     crc_of(kind.content), failure));
            } else {
                ASSERT_TRUE(writer.add_stored_file(base + "-ahead", kind.content,
                                                   crc_of(kind.content), failure));
            }
            for (int way = 0; way < 3; ++way) expected.push_back(compress && kind.deflated);
            expected.push_back(kind.deflated);
        }
        ASSERT_TRUE(writer.close(failure)) << describe(failure);
        const ParsedArchive archive = parse_archive(disk.bytes);
        expect_consistent(archive);
        ASSERT_EQ(archive.locals.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(archive.locals[i].name);
            EXPECT_EQ(archive.locals[i].method, expected[i] ? 8 : 0);
            EXPECT_EQ(archive.locals[i].flags, 0x0800);
            EXPECT_EQ(archive.locals[i].version_needed, 20);
        }
    }
}

// The deflated bytes are exactly zlib's raw deflate: nothing before, nothing after, and
// never as long as the data.
TEST(ZipDeflate, DeflateSmallerReportsOnlyARealGain) {
    const struct {
        const char* what;
        std::string data;
        bool smaller;
    } cases[] = {
        {"empty", "", false},
        {"text", text_bytes(70000), true},
        {"random", random_bytes(70000, 3), false},
        // Random bytes followed by a compressible tail: the gain decides, not the start.
        {"random, then text", random_bytes(4000, 4) + text_bytes(60000), true},
        {"zeros", std::string(1 << 20, '\0'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = "stale bytes from before";
        const bool smaller = deflate_smaller(c.data, out);
        EXPECT_EQ(smaller, c.smaller);
        if (!smaller) continue;
        EXPECT_LT(out.size(), c.data.size());
        EXPECT_EQ(test::inflate_raw(out), c.data);
    }
}

struct Streamed {
    const char* what;
    std::string content;
    bool deflated;
};

// A file larger than one chunk streams: deflated as it is copied when its first chunk
// shrinks, stored when it does not; the patched header names the final sizes and CRC.
TEST(ZipDeflate, StreamedFilesDeflateByTheirFirstChunk) {
    test::TempDir dir;
    constexpr std::size_t mib = 1024 * 1024;
    const std::vector<Streamed> cases = {
        {"text over several chunks", text_bytes(3 * mib + 3), true},
        {"random over several chunks", random_bytes(2 * mib + 5, 11), false},
        {"text, then random", text_bytes(mib + 100) + random_bytes(2 * mib, 12), true},
        // Decided by the first chunk: the text after it is stored as well.
        {"random, then text", random_bytes(mib, 13) + text_bytes(2 * mib), false},
    };
    MemoryFile disk;
    ZipWriter writer(disk.files, 1);
    writer.compress_entries(true);
    std::vector<std::uint64_t> reported;
    writer.report_copied([&](std::uint64_t copied) { reported.push_back(copied); });
    ZipFailure failure;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path source = dir / ("gross" + std::to_string(i) + ".bin");
        test::write_file(source, cases[i].content);
        StoredFile stored;
        ASSERT_TRUE(writer.add_file(source, "R/" + std::to_string(i), stored, failure))
            << describe(failure);
        EXPECT_EQ(stored.size, cases[i].content.size()) << cases[i].what;
        EXPECT_FALSE(stored.changed_while_read);
    }
    ASSERT_TRUE(writer.close(failure)) << describe(failure);
    const ParsedArchive archive = parse_archive(disk.bytes);
    expect_consistent(archive);
    ASSERT_EQ(archive.locals.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(archive.locals[i].method, cases[i].deflated ? 8 : 0);
        EXPECT_EQ(test::entry_content(archive.locals[i]), cases[i].content);
        EXPECT_TRUE(archive.locals[i].extra.empty());
    }
    // Progress counts the source's bytes, deflated or not, up to each file's end.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), cases.back().content.size());
}

// Deflating, a file that comes close to the classic limit gets ZIP64 sizes from the
// start: deflate could make it pass the limit. Sparse zeros deflate to a thousandth; the
// central header still says 4 GiB and five bytes.
TEST(ZipDeflate, FileOfFourGibDeflatesWithZip64Sizes) {
#ifdef _WIN32
    GTEST_SKIP() << "relies on sparse files";
#endif
    test::TempDir dir;
    const fs::path source = dir / "riesig.bin";
    test::write_file(source, "");
    constexpr std::uint64_t size = 0x100000005u;
    fs::resize_file(source, size);
    MemoryFile disk;
    ZipWriter writer(disk.files, 1);
    writer.compress_entries(true);
    StoredFile stored;
    ZipFailure failure;
    ASSERT_TRUE(writer.add_file(source, "R/riesig.bin", stored, failure)) << describe(failure);
    ASSERT_TRUE(writer.close(failure)) << describe(failure);
    EXPECT_EQ(stored.size, size);
    const ParsedArchive archive = parse_archive(disk.bytes);
    ASSERT_EQ(archive.problem, "");
    ASSERT_EQ(archive.locals.size(), 1u);
    const LocalHeader& local = archive.locals[0];
    EXPECT_EQ(local.method, 8);
    EXPECT_EQ(local.version_needed, 45);
    EXPECT_EQ(local.crc, 0xB1C2A1A3u);  // of those zeros, by Python's zlib
    EXPECT_EQ(local.compressed_size, escape32);
    EXPECT_EQ(local.uncompressed_size, escape32);
    EXPECT_EQ(local.uncompressed, size);
    EXPECT_LT(local.size, size / 500);
    EXPECT_EQ(zip64_values(local.extra), (std::vector<std::uint64_t>{size, local.size}));
    const CentralHeader& central = archive.centrals[0];
    EXPECT_EQ(central.size, size);
    EXPECT_EQ(central.compressed, local.size);
    EXPECT_EQ(central.method, 8);
}

// A streamed file that deflate does not shrink is stored byte for byte; a writer switched
// off again stores what it would have deflated.
TEST(ZipDeflate, StreamedFileThatDoesNotShrinkIsStoredAsItIs) {
    test::TempDir dir;
    const std::string content = random_bytes(1536 * 1024, 21);
    test::write_file(dir / "zufall.bin", content);
    MemoryFile disk;
    ZipWriter writer(disk.files, 1);
    writer.compress_entries(true);
    ZipFailure failure;
    ASSERT_TRUE(writer.add_file(dir / "zufall.bin", "R/zufall.bin", failure)) << describe(failure);
    writer.compress_entries(false);
    ASSERT_TRUE(writer.add_file_bytes("R/danach.txt", text_bytes(5000), failure));
    ASSERT_TRUE(writer.close(failure)) << describe(failure);
    const ParsedArchive archive = parse_archive(disk.bytes);
    expect_consistent(archive);
    EXPECT_EQ(archive.locals[0].method, 0);
    EXPECT_EQ(archive.locals[0].data, content);
    // Switched off again, the writer stores.
    EXPECT_EQ(archive.locals[1].method, 0);
}

// --- independent readers -----------------------------------------------------------------

// Python's zipfile: every CRC, each entry's method as the table says, the bytes extracted.
const char* const python_check = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        sys.exit(1)
    want = dict(line.split('\t') for line in open(sys.argv[2], encoding='utf-8').read().splitlines())
    for info in z.infolist():
        if info.is_dir():
            continue
        method = {zipfile.ZIP_STORED: 'stored', zipfile.ZIP_DEFLATED: 'deflated'}[info.compress_type]
        if want[info.filename] != method:
            print(info.filename, method, file=sys.stderr)
            sys.exit(2)
    z.extractall(sys.argv[3])
)";

// One archive of incompressible, compressible, empty and streamed files written with
// compression on through a real file, tested and extracted by unzip, 7-Zip, bsdtar and
// Python's zipfile; a reader that is not installed is left out.
TEST(ZipDeflateReaders, EveryReaderTestsAndExtractsTheCompressedArchive) {
#ifdef _WIN32
    GTEST_SKIP() << "reader tools are run through a POSIX shell";
#endif
    test::TempDir dir;
    const std::vector<Streamed> files = {
        {"Addon/Kern.lua", text_bytes(40000), true},
        {"Addon/Bild.blp", random_bytes(30000, 5), false},
        {"Addon/leer.lua", "", false},
        {"Addon/Übersicht/groß.xml", text_bytes(2 * 1024 * 1024 + 17), true},
        {"Addon/Übersicht/rauschen.ogg", random_bytes(1024 * 1024 + 9, 6), false},
        {"Addon/kurz.txt", "ok", false},
    };
    const fs::path archive = dir / "komprimiert.zip";
    std::string table;
    {
        const ArchiveFile out(archive);
        ASSERT_NE(out.handle(), no_file);
        ZipWriter writer(system_file_ops(), out.handle());
        writer.compress_entries(true);
        ZipFailure failure;
        ASSERT_TRUE(writer.add_folder("Addon", failure));
        ASSERT_TRUE(writer.add_folder("Addon/Übersicht", failure));
        for (const Streamed& file : files) {
            const fs::path source = dir / "src" / path_from_utf8(file.what);
            test::write_file(source, file.content);
            ASSERT_TRUE(writer.add_file(source, file.what, failure)) << describe(failure);
            table += std::string(file.what) + "\t" + (file.deflated ? "deflated" : "stored") + "\n";
        }
        ASSERT_TRUE(writer.close(failure)) << describe(failure);
    }
    expect_consistent(parse_archive(test::read_file(archive)));
    test::write_file(dir / "check.py", python_check);
    test::write_file(dir / "methods.tsv", table);

    struct Reader {
        std::string tool, test, extract;
    };
    const Reader readers[] = {
        {"unzip", "unzip -tq %s", "unzip -q %s -d %d"},
        {"7z", "7z t %s", "7z x -y -o%d %s"},
        {"bsdtar", "bsdtar -tf %s", "bsdtar -xf %s -C %d"},
        {"python3",
         "python3 " + shell_quoted(dir / "check.py") + " %s " + shell_quoted(dir / "methods.tsv") +
             " " + shell_quoted(dir / "py-test"),
         "python3 " + shell_quoted(dir / "check.py") + " %s " + shell_quoted(dir / "methods.tsv") +
             " %d"},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.tool);
        if (!tool_exists(reader.tool)) continue;
        const fs::path extracted = dir / ("aus-" + reader.tool);
        fs::create_directories(extracted);
        for (std::string command : {reader.test, reader.extract}) {
            command.replace(command.find("%s"), 2, shell_quoted(archive));
            if (const std::size_t at = command.find("%d"); at != std::string::npos) {
                command.replace(at, 2, shell_quoted(extracted));
            }
            EXPECT_TRUE(run_quietly(command)) << command;
        }
        for (const Streamed& file : files) {
            EXPECT_TRUE(test::read_file(extracted / path_from_utf8(file.what)) == file.content)
                << file.what;
        }
    }
}

// Python's zipfile checks the CRCs and the sizes of the large entry as it read them.
const char* const zip64_check = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        sys.exit(1)
    infos = z.infolist()
    if len(infos) != 2 + int(sys.argv[2]):
        sys.exit(2)
    big = infos[1]
    if big.filename != 'Z/riesig.bin' or big.file_size != int(sys.argv[3]):
        sys.exit(3)
    if big.compress_type != zipfile.ZIP_DEFLATED or big.compress_size >= big.file_size // 500:
        sys.exit(4)
    if z.read(infos[-1]) != b'klein':
        sys.exit(5)
)";

// A compressed archive that needs ZIP64 for a deflated entry of more than 4 GiB (from a
// sparse file) and for more than 65535 entries: every reader takes it.
TEST(ZipDeflateReaders, Zip64CompressedArchivePassesEveryReader) {
#ifdef _WIN32
    GTEST_SKIP() << "reader tools are run through a POSIX shell; sparse files";
#endif
    constexpr std::size_t small_files = 66000;
    constexpr std::uint64_t huge_size = 0x100000005u;
    test::TempDir dir;
    const fs::path huge = dir / "riesig.bin";
    test::write_file(huge, "");
    fs::resize_file(huge, huge_size);
    test::write_file(dir / "klein.txt", "klein");
    test::write_file(dir / "check.py", zip64_check);
    const fs::path archive = dir / "zip64.zip";
    {
        const ArchiveFile out(archive);
        ASSERT_NE(out.handle(), no_file);
        ZipWriter writer(system_file_ops(), out.handle());
        writer.compress_entries(true);
        ZipFailure failure;
        ASSERT_TRUE(writer.add_folder("Z", failure));
        ASSERT_TRUE(writer.add_file(huge, "Z/riesig.bin", failure)) << describe(failure);
        for (std::size_t i = 0; i < small_files; ++i) {
            ASSERT_TRUE(
                writer.add_file(dir / "klein.txt", "Z/k" + std::to_string(i) + ".txt", failure));
        }
        ASSERT_TRUE(writer.close(failure)) << describe(failure);
    }
    fs::remove(huge);
    const ParsedArchive parsed = parse_archive(test::read_file(archive));
    ASSERT_EQ(parsed.problem, "");
    ASSERT_TRUE(parsed.zip64.has_value());
    EXPECT_EQ(parsed.centrals[1].size, huge_size);

    const std::pair<std::string, std::string> readers[] = {
        {"unzip", "unzip -tq %s"},
        {"7z", "7z t %s"},
        {"bsdtar", "bsdtar -xOf %s Z/riesig.bin | cmp -n 4294967301 - /dev/zero"},
        {"python3", "python3 " + shell_quoted(dir / "check.py") + " %s " +
                        std::to_string(small_files) + " " + std::to_string(huge_size)},
    };
    for (const auto& [tool, pattern] : readers) {
        SCOPED_TRACE(tool);
        if (!tool_exists(tool)) continue;
        std::string command = pattern;
        command.replace(command.find("%s"), 2, shell_quoted(archive));
        EXPECT_TRUE(run_quietly(command)) << command;
    }
}

}  // namespace
}  // namespace kistel
