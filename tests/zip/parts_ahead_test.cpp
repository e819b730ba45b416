#include "zip/parts_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "reading/source_file.h"
#include "tests/support/test_support.h"

namespace kistel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t part_size = 4096;

// The parts come in order and make up the file, each with how far the file is read by
// its end; the last says so, and the source stands at the end once the reading stops.
TEST(PartsAhead, HandsOutTheFileInOrderWithWhereEachPartEnds) {
    test::TempDir tmp;
    for (const std::size_t size : {part_size * 3, part_size * 3 + 17, std::size_t{9}}) {
        SCOPED_TRACE(size);
        std::string content;
        for (std::size_t i = 0; i < size; ++i) content += static_cast<char>('a' + i * 7 % 26);
        test::write_file(tmp / "f.bin", content);
        SourceFile source(system_file_ops(), 0);
        ASSERT_TRUE(source.open(tmp / "f.bin"));
        std::string read;
        std::uint64_t parts = 0;
        {
            PartsAhead ahead(source, part_size);
            PartsAhead::Part part;
            do {
                ASSERT_TRUE(ahead.next(part));
                read.append(part.bytes);
                EXPECT_EQ(part.copied, read.size());
                ++parts;
            } while (!part.last);
        }
        EXPECT_EQ(read, content);
        EXPECT_EQ(parts, size / part_size + 1);  // a file of whole parts ends with an empty one
        EXPECT_TRUE(source.at_end());
        EXPECT_FALSE(source.changed());
    }
}

// A failed read is handed out in its place, after the parts before it; once stopped, the
// source tells why. Stopping while the reader waits for room ends it at once.
TEST(PartsAhead, AFailedReadComesInItsPlaceAndAStopEndsTheReader) {
    test::TempDir tmp;
    test::write_file(tmp / "f.bin", std::string(part_size * 10, 'x'));
    std::atomic<int> reads{0};
    FileOps files = system_file_ops();
    files.read = [&reads](FileHandle file, void* data, std::size_t size, std::size_t& got,
                          std::error_code& error) {
        if (++reads == 3) {
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        return system_file_ops().read(file, data, size, got, error);
    };
    SourceFile failing(files, 0);
    ASSERT_TRUE(failing.open(tmp / "f.bin"));
    PartsAhead ahead(failing, part_size);
    PartsAhead::Part part;
    EXPECT_TRUE(ahead.next(part));
    EXPECT_TRUE(ahead.next(part));
    EXPECT_EQ(part.copied, 2 * part_size);
    EXPECT_FALSE(ahead.next(part));
    ahead.stop();
    EXPECT_EQ(failing.error(), std::make_error_code(std::errc::io_error));

    SourceFile source(system_file_ops(), 0);
    ASSERT_TRUE(source.open(tmp / "f.bin"));
    PartsAhead waiting(source, part_size);
    ASSERT_TRUE(waiting.next(part));
    // Both places filled (the one handed out, the one read ahead): the reader waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waiting.stop();
    EXPECT_LE(source.copied(), 2 * part_size);
    EXPECT_FALSE(source.at_end());
}

}  // namespace
}  // namespace kistel
