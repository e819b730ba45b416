#pragma once

// The system's file operations with one of them made to fail, for the tests of what a run
// leaves behind when a step goes wrong.

#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/file_ops.h"

namespace kistel::test {

// The system's operations with one of them made to fail on its n-th call (counting from 1);
// `calls` counts how often the broken slot was asked, from whichever thread (the readers
// ahead of the writer open, read and close files too). The object must outlive the run it
// is handed to: the broken slot counts into it.
struct BrokenFiles {
    FileOps files = system_file_ops();
    std::atomic<int> calls{0};
};

std::error_code disk_full();

// Each breaker replaces one slot of `broken.files`. Those that take no `fail_at` fail on
// every call.
using Breaker = void (*)(BrokenFiles& broken, int fail_at);

void break_create(BrokenFiles& broken, int);
// Half of the n-th block reaches the disk before it fills up.
void break_write(BrokenFiles& broken, int fail_at);
// The disk is full after `limit` bytes, wherever in a block that falls.
void break_write_at_byte(BrokenFiles& broken, int limit);
// The history's own writes fail half-way; the archive's go through.
void break_history_write(BrokenFiles& broken, int);
void break_history_open(BrokenFiles& broken, int);
// The history's line is written, but forcing it to storage fails; the archive's sync goes
// through.
void break_history_sync(BrokenFiles& broken, int);
// Fails the write that carries the central directory, whatever block it comes in.
void break_directory_write(BrokenFiles& broken, int);
void break_write_at(BrokenFiles& broken, int);
void break_sync(BrokenFiles& broken, int);
// The file really is closed; only the report says otherwise, as after a failed write-back
// on a network file system.
void break_close(BrokenFiles& broken, int);
void break_rename(BrokenFiles& broken, int);
// A file opened for reading gives an I/O error on every read.
void break_read(BrokenFiles& broken, int);
// The same for the reads at an offset.
void break_read_at(BrokenFiles& broken, int);
// Opening `file` for reading is refused, access denied, as for a file of mode 000 that
// root would still read; every other file opens.
void break_open_of(BrokenFiles& broken, const std::filesystem::path& file);
// Every read of `file`, wherever and however often it is opened, gives an I/O error; every
// other file reads.
void break_read_of(BrokenFiles& broken, const std::filesystem::path& file);
// Nothing can be removed: access is denied.
void break_remove(BrokenFiles& broken, int);
void break_sync_folder(BrokenFiles& broken, int);

}  // namespace kistel::test
