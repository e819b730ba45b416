#pragma once

// The second step of a run: the plan written into the archive file, entry by entry, in
// its order. Whoever wants the bytes of some entries as the archive holds them (the load
// checks, say) listens; nothing else reaches into the loop.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "findings/pack_types.h"
#include "plan/archive_plan.h"
#include "platform/file_ops.h"

namespace kistel {

// The bytes of one planned entry made in memory, written instead of its source file.
struct PreparedFile {
    std::size_t entry = 0;  // in `ArchivePlan::entries`
    std::string bytes;
    bool omitted = false;  // the entry is left out of the archive; `bytes` mean nothing
    // Files the plan does not list, written right after the entry into its top folder:
    // each a path inside that folder and its bytes. A folder entry takes only these.
    std::vector<std::pair<std::string, std::string>> after = {};
};

// Prepared files in the order of their entries.
using PreparedFiles = std::vector<PreparedFile>;

// Wants the bytes of some files exactly as the archive holds them. It is offered every
// file the writer reads whole (small ones) or takes from memory; larger files are streamed
// and not offered, except to a listener that wants large files too, up to 16 MiB. All slots are
// called on the writing thread, unless the listener says otherwise; an empty slot is skipped.
struct EntryListener {
    std::function<bool(const PlannedEntry& entry)> wants;
    // Also offered the files up to 16 MiB the writer would stream, read whole for it.
    bool wants_large = false;
    // `wants` and `take` may also be called on the threads that read ahead, for several
    // files at once and in no particular order: the listener keeps what it finds by entry.
    bool any_thread = false;
    std::function<void(const PlannedEntry& entry, std::string_view bytes)> take;
    // After the last entry, before the archive is made durable.
    std::function<void()> done;
};

struct WrittenArchive {
    std::uint64_t file_count = 0;
    std::uint64_t total_bytes = 0;
    std::vector<std::string> changed_while_read;  // source paths, as UTF-8
};

// Everything a write needs besides the plan.
struct ArchiveWrite {
    const FileOps& files;
    FileHandle part;  // the archive file, open for writing
    const PreparedFiles& prepared;
    const std::vector<EntryListener>& listeners;
    const std::function<void(const PackProgress&)>& progress;  // may be empty
    const std::function<bool()>& stop_requested;  // asked between entries and file parts
    // Told of each entry once the archive holds it, in archive order: its name and the
    // bytes it stores (0 for a folder). May be empty.
    std::function<void(std::string_view name, std::uint64_t size, bool is_dir)> entry_added = {};
    // Writes some files anew in the one read that writes them (a release build's
    // keywords): `rewrites` names the entries (read whole for it, whatever their size),
    // `rewrite` gives an entry's bytes when they differ from those read. `rewrite` is
    // called on the writing thread, `rewrites` on the readers' threads too; either may be
    // empty.
    std::function<bool(std::size_t entry)> rewrites = {};
    std::function<std::optional<std::string>(std::size_t entry, std::string_view bytes)> rewrite =
        {};
    // Files are deflated (on the readers' threads where they are read ahead) where that
    // makes them smaller; off: every entry is stored.
    bool compress = false;
};

// Writes every entry of the plan and the archive's directory. False with the message in
// `message`; false with an empty message when a stop was requested.
bool write_archive(const ArchivePlan& plan, const ArchiveWrite& write, WrittenArchive& written,
                   std::string& message);

}  // namespace kistel
