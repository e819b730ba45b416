#include "history/history_file.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/project_names.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

// History files are read from the end in blocks of this size, so a refresh costs the
// length of the last lines, not of the whole history.
constexpr std::size_t history_block_size = 4096;

// The line end "\r\n" counts as one: Windows' text mode would have folded it to "\n".
std::string without_line_end(std::string line, bool ended_by_line_feed) {
    if (ended_by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

bool append_history_line(const fs::path& project_dir, const HistoryRecord& record,
                         const FileOps& files, HistoryWriteFailure& failure) {
    const fs::path history_file = project_dir / path_from_utf8(history_file_name);
    auto fail = [&](const std::error_code& error) {
        failure = HistoryWriteFailure{history_file, error};
        return false;
    };
    std::error_code error;
    const AppendFile file = files.open_append(history_file, error);
    if (file.handle == no_file) return fail(error);
    // A second name of the file may lie anywhere, outside the archive root too: the line
    // would land there as well.
    FileIdentity identity;
    if (files.status && files.status(file.handle, identity, error) && identity.links > 1) {
        error = std::make_error_code(std::errc::too_many_links);
    }
    if (error) {
        std::error_code ignored;
        files.close(file.handle, ignored);
        return fail(error);
    }

    std::string text = format_history_line(record);
    text.pop_back();  // the line feed, replaced by the system's line end
    text += native_line_end();
    if (!file.ends_in_line_feed) text.insert(0, native_line_end());

    bool written = files.write(file.handle, text.data(), text.size(), error);
    bool synced = written;
    if (!written) {
        fail(error);
        std::error_code ignored;
        files.truncate(file.handle, file.size, ignored);
    } else if (!files.sync(file.handle, error)) {
        synced = fail(error);
        failure.written = true;
    }
    std::error_code close_error;
    if (!files.close(file.handle, close_error) && synced) {
        synced = fail(close_error);
        failure.written = true;
    }
    return synced;
}

std::string last_history_line(const fs::path& history_file) {
    // Opening a pipe or a device of that name could block the window for good.
    std::error_code error;
    if (!fs::is_regular_file(history_file, error) || error) return {};
    std::ifstream in(history_file, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return {};

    // Pieces of the line being assembled, the one nearest the end first.
    std::vector<std::string> pieces;
    bool ended_by_line_feed = false;
    auto take_line = [&]() {
        std::string line;
        for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) line += *piece;
        pieces.clear();
        return without_line_end(std::move(line), ended_by_line_feed);
    };

    std::string block(history_block_size, '\0');
    std::streamoff position = size;
    while (position > 0) {
        if (size - position >= static_cast<std::streamoff>(history_tail_limit)) return {};
        const auto length =
            static_cast<std::size_t>(std::min<std::streamoff>(position, history_block_size));
        position -= static_cast<std::streamoff>(length);
        in.seekg(position);
        in.read(block.data(), static_cast<std::streamsize>(length));
        if (in.gcount() != static_cast<std::streamsize>(length)) return {};

        std::size_t end = length;
        while (true) {
            std::size_t start = end;
            while (start > 0 && block[start - 1] != '\n') --start;
            pieces.emplace_back(block, start, end - start);
            if (start == 0) break;  // the line goes on in the block before
            std::string line = take_line();
            if (!line.empty()) return line;
            ended_by_line_feed = true;
            end = start - 1;
        }
    }
    return take_line();  // the file's first line
}

}  // namespace kistel
