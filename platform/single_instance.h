#pragma once

// One running copy of the window program per user (posix_instance.cpp,
// win32_platform.cpp).

#include <cstdint>
#include <string>

namespace kistel {

enum class InstanceStatus {
    only_instance,    // we hold the guard for the life of the object
    already_running,  // another copy of this user holds it; we hold nothing
    no_guard,         // the guard could not be created; run without one
};

// Named guard private to the user's logon. On Windows a mutex "Local\<name>";
// on POSIX an flock()ed file "<name>.lock" in a folder only the user can write.
class SingleInstanceGuard {
  public:
    explicit SingleInstanceGuard(const std::string& name);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    InstanceStatus status() const { return status_; }

  private:
    std::intptr_t handle_ = 0;  // HANDLE on Windows, file descriptor + 1 on POSIX; 0: none
    bool owned_ = false;
    InstanceStatus status_ = InstanceStatus::no_guard;
};

}  // namespace kistel
