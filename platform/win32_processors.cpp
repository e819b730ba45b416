#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

#include "platform/processors.h"

namespace kistel {

// The processors of the process's affinity mask; a job object's CPU rate is not counted.
std::size_t usable_processors() {
    static const std::size_t usable = [] {
        DWORD_PTR process = 0;
        DWORD_PTR system = 0;
        if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
            return std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
        }
        return static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return usable;
}

}  // namespace kistel
