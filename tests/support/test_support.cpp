#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/utf8.h"

namespace kistel::test {

namespace {
std::atomic<int> counter{0};

std::filesystem::path temp_base() {
#ifdef KISTEL_TEST_TMP
    return path_from_utf8(KISTEL_TEST_TMP);
#else
    return std::filesystem::temp_directory_path() / "kistel-tests";
#endif
}
}  // namespace

TempDir::TempDir() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = temp_base() / path_from_utf8("t" + std::to_string(stamp) + "-" +
                                         std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::operator/(std::string_view utf8_name) const {
    return path_ / path_from_utf8(utf8_name);
}

void write_file(const std::filesystem::path& file, std::string_view content) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::tm local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return local;
}

std::string random_bytes(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(random() & 0xFFu);
    return data;
}

std::string shell_word(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string shell_quoted(const std::filesystem::path& path) {
    return shell_word(path_to_utf8(path));
}

bool tool_exists(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool run_quietly(const std::string& command) {
    return std::system(("LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error))) return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& path = it->path();
        const std::string name = generic_utf8(path.lexically_relative(root));
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status)) {
            tree[name] = "link " + generic_utf8(fs::read_symlink(path));
            continue;
        }
        const std::string time =
            std::to_string(fs::last_write_time(path).time_since_epoch().count());
        tree[name] =
            fs::is_directory(status) ? "folder " + time : "file " + time + " " + read_file(path);
    }
    return tree;
}

bool make_fifo(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    const std::string command = "mkfifo '" + path_to_utf8(path) + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 && std::filesystem::is_fifo(path);
#endif
}

bool returns_by_itself(const std::function<void()>& call, const std::function<void()>& unblock) {
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        call();
        finished = true;
    });
    for (int i = 0; i < 200 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool by_itself = finished;
    if (!by_itself) unblock();
    runner.join();
    return by_itself;
}

std::optional<std::string> get_environment(const char* name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(path_from_utf8(name).c_str());
    if (value == nullptr) return std::nullopt;
    return path_to_utf8(std::filesystem::path(value));
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The wide form: the narrow one would pass through the ANSI code page. An empty value
    // removes the variable.
    _wputenv_s(path_from_utf8(name).c_str(), value ? path_from_utf8(*value).c_str() : L"");
#else
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

bool permissions_are_enforced() {
    TempDir dir;
    const std::filesystem::path locked = dir / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::error_code error;
    const bool written = std::filesystem::create_directory(locked / "probe", error) && !error;
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all, error);
    return !written;
}

DenialRun where_denial_binds() {
    constexpr const char* child_marker = "KISTEL_TEST_WITHOUT_OVERRIDE";
    const bool in_child = get_environment(child_marker).has_value();
    if (permissions_are_enforced()) return DenialRun::here;
    if (in_child) {
        ADD_FAILURE() << "permissions still do not bind after giving up the capabilities";
        return DenialRun::in_child;
    }
#ifdef _WIN32
    return DenialRun::nowhere;
#else
    // setpriv (util-linux) drops every capability, among them the ones that let root read
    // and write past permissions; the probe tells whether this system lets us do that.
    const std::string drop = "setpriv --inh-caps=-all --bounding-set=-all";
    if (std::system((drop + " true >/dev/null 2>&1").c_str()) != 0) return DenialRun::nowhere;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return DenialRun::nowhere;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string command = std::string(child_marker) + "=1 " + drop + " '" +
                                path_to_utf8(self) + "' --gtest_filter='" + filter + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the child run failed: " << command;
    return DenialRun::in_child;
#endif
}

}  // namespace kistel::test
