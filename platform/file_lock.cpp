#include "platform/file_lock.h"

#include "platform/lock_wait.h"
#include "platform/system_lock.h"

namespace kistel {

bool FileLock::acquire(const std::filesystem::path& file,
                       const std::function<void()>& before_waiting, std::error_code& error,
                       const std::function<bool()>& give_up, LockMode mode) {
    error.clear();
    if (held()) return true;
    bool told = false;
    const std::function<void()> tell_once = [&]() {
        if (!told && before_waiting) before_waiting();
        told = true;
    };
    for (;;) {
        bool lost = false;
        if (!acquire_once(file, tell_once, error, give_up, mode, lost)) return false;
        if (!lost) return true;
    }
}

bool FileLock::acquire_once(const std::filesystem::path& file,
                            const std::function<void()>& before_waiting, std::error_code& error,
                            const std::function<bool()>& give_up, LockMode mode, bool& lost) {
    const system_lock::LockFile opened = system_lock::open(file, mode, error);
    if (opened == 0) return false;
    const bool shared = mode != LockMode::exclusive;
    const auto try_lock = [opened, shared](bool wait, std::error_code& e) {
        return system_lock::lock(opened, shared, wait, e);
    };
    if (!wait_for_lock(try_lock, before_waiting, give_up, error)) {
        system_lock::close(opened);
        return false;
    }
    if (!system_lock::still_named(opened, file)) {
        // Unlocked by closing; the next try opens whatever the name leads to now.
        system_lock::close(opened);
        lost = true;
        return true;
    }
    handle_ = opened;
    return true;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    if (!held()) return;
    system_lock::release(handle_);
    handle_ = 0;
}

}  // namespace kistel
