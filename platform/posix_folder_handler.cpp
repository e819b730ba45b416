#include "platform/posix_folder_handler.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/run_program.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view own_entry = "kistel.desktop";

// File managers that open a folder given as their one argument, each with the desktops
// whose own it is (as XDG_CURRENT_DESKTOP names them); the desktop's own goes first.
struct FileManager {
    const char* program;
    const char* desktop;
};
constexpr std::array<FileManager, 7> file_managers{{
    {"nautilus", "GNOME"},
    {"dolphin", "KDE"},
    {"nemo", "X-Cinnamon"},
    {"caja", "MATE"},
    {"thunar", "XFCE"},
    {"pcmanfm-qt", "LXQt"},
    {"pcmanfm", "LXDE"},
}};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
         start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The folders desktop entries are looked for in, as the XDG base directories lay down.
std::vector<fs::path> application_folders() {
    std::vector<fs::path> folders;
    std::string home_data = environment("XDG_DATA_HOME");
    if (home_data.empty() && !environment("HOME").empty()) {
        home_data = environment("HOME") + "/.local/share";
    }
    if (!home_data.empty()) folders.push_back(fs::path(home_data) / "applications");
    std::string data_dirs = environment("XDG_DATA_DIRS");
    if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
    for (const std::string& folder : split(data_dirs, ':')) {
        if (!folder.empty()) folders.push_back(fs::path(folder) / "applications");
    }
    return folders;
}

// The program an entry's Exec line starts (its first word, quotes taken off); empty when
// the entry is not found or has none. Only a plain name ending in ".desktop" is looked up,
// never a path.
std::string entry_program(const std::string& entry) {
    if (entry.find('/') != std::string::npos || !entry.ends_with(".desktop")) return {};
    for (const fs::path& folder : application_folders()) {
        std::ifstream in(folder / entry);
        if (!in) continue;
        std::string line;
        bool main_group = false;
        // An entry is a few lines; a huge file is not one.
        for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
            if (line.starts_with("[")) {
                main_group = line == "[Desktop Entry]";
                continue;
            }
            if (!main_group || !line.starts_with("Exec=")) continue;
            std::string command = line.substr(5);
            if (command.starts_with("\"")) {
                const std::size_t close = command.find('"', 1);
                return command.substr(1, close == std::string::npos ? close : close - 1);
            }
            return command.substr(0, command.find(' '));
        }
        return {};  // the first entry of that name counts, as for the desktop
    }
    return {};
}

bool is_this_program(const std::string& program) {
    if (program.empty()) return false;
    if (fs::path(program).filename() == "kistel") return true;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return false;
    const fs::path started =
        program.find('/') != std::string::npos ? fs::path(program) : find_program(program);
    return !started.empty() && fs::equivalent(started, self, error) && !error;
}

// Whether the desktop's handler for folders, as xdg-mime names it, is Kistel's entry or
// another entry that starts Kistel.
bool kistel_handles_folders() {
    ProgramRun query;
    query.arguments = {"xdg-mime", "query", "default", "inode/directory"};
    query.time_limit = std::chrono::seconds(5);
    query.output_limit = 4096;
    const ProgramResult answer = run_program(query);
    if (!answer.succeeded()) return false;
    std::string entry = answer.output;
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r' || entry.back() == ' '))
        entry.pop_back();
    // Several entries may be named, separated by ";": the first is the one that opens.
    entry = entry.substr(0, entry.find(';'));
    if (entry.empty()) return false;
    return entry == own_entry || is_this_program(entry_program(entry));
}

}  // namespace

FolderRoute folder_route(std::filesystem::path& program) {
    program.clear();
    if (!kistel_handles_folders()) return FolderRoute::xdg_open;
    const std::vector<std::string> desktops = split(environment("XDG_CURRENT_DESKTOP"), ':');
    auto is_current = [&desktops](const char* desktop) {
        for (const std::string& current : desktops) {
            if (current == desktop) return true;
        }
        return false;
    };
    for (const bool own_desktop : {true, false}) {
        for (const FileManager& manager : file_managers) {
            if (is_current(manager.desktop) != own_desktop) continue;
            program = find_program(manager.program);
            if (!program.empty()) return FolderRoute::file_manager;
        }
    }
    return FolderRoute::none;
}

}  // namespace kistel
