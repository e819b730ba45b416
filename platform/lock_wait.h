#pragma once

// The wait for a lock that another holder keeps, as FileLock (file_lock.cpp) waits with the
// system's lock call (system_lock.h). Only the platform layer and its tests include this.

#include <chrono>
#include <functional>
#include <system_error>

namespace kistel {

// How often a caller that may give up is asked while the lock stays taken.
inline constexpr auto lock_retry_interval = std::chrono::milliseconds(50);

enum class LockAttempt {
    taken,
    busy,    // another holder has it; only a try that does not wait says so
    failed,  // `error` says why
};

// One call of the system's lock: with `wait`, one that returns only once the lock is taken
// or has failed.
using TryLock = std::function<LockAttempt(bool wait, std::error_code& error)>;

// Takes the lock as FileLock::acquire describes: one try, and when it is busy,
// `before_waiting` once, then a waiting try, or without end tries `lock_retry_interval`
// apart with `give_up` asked before each pause. False with `error` set when a try failed,
// or with operation_canceled when the caller gave up.
bool wait_for_lock(const TryLock& try_lock, const std::function<void()>& before_waiting,
                   const std::function<bool()>& give_up, std::error_code& error);

}  // namespace kistel
