#include "write/archive_writing.h"

#include <algorithm>
#include <system_error>

#include "base/text.h"
#include "findings/messages.h"
#include "platform/utf8.h"
#include "reading/read_ahead.h"
#include "reading/source_file.h"
#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/zip_writer.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

// Files a listener wants up to this size are read whole even where the writer would
// stream them; larger ones are streamed and not offered.
constexpr std::uint64_t max_listened_size = 16 * 1024 * 1024;
// Files below this size that no reader read ahead are read whole by the writer, into a
// buffer it keeps, as the readers would: streaming would take a chunk of its own.
constexpr std::uint64_t read_whole_below = 64 * 1024;

// A file whose entry has not changed for this long before the write began, read in one
// piece, is taken without asking for its times once more (SourceFile): what changed
// shortly before the run may still be being written.
constexpr std::int64_t settled_for = 5 * file_clock_second;

// Walks the prepared files alongside the entries, which come in the same order.
class PreparedCursor {
  public:
    explicit PreparedCursor(const PreparedFiles& prepared) : prepared_(prepared) {}
    const PreparedFile* at(std::size_t entry) {
        while (next_ < prepared_.size() && prepared_[next_].entry < entry) ++next_;
        if (next_ < prepared_.size() && prepared_[next_].entry == entry) return &prepared_[next_];
        return nullptr;
    }

  private:
    const PreparedFiles& prepared_;
    std::size_t next_ = 0;
};

// The counts the progress reports run up to. The sizes are the file system's at this
// moment (a prepared file counts with its bytes), so a file that changes while the run
// goes on can make the done part pass them.
PackProgress progress_totals(const ArchivePlan& plan, const PreparedFiles& prepared) {
    PackProgress progress;
    PreparedCursor cursor(prepared);
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& entry = plan.entries[i];
        if (plan.is_dir(entry)) {
            // A folder's prepared files are those it gets right after its own entry.
            if (const PreparedFile* folder = cursor.at(i)) {
                for (const auto& added : folder->after) {
                    progress.files_total += 1;
                    progress.bytes_total += added.second.size();
                }
            }
            continue;
        }
        progress.files_total += 1;
        if (const PreparedFile* file = cursor.at(i)) {
            if (file->omitted) progress.files_total -= 1;
            if (!file->omitted) progress.bytes_total += file->bytes.size();
            for (const auto& added : file->after) {
                progress.files_total += 1;
                progress.bytes_total += added.second.size();
            }
            continue;
        }
        // The size the walk saw, where it looked; asking the file system again for every
        // file would cost as much as the walk.
        const FileEntry file = plan.file_of(entry);
        if (file.seen() && file.identity().listed == 0) {
            progress.bytes_total += file.identity().size;
            continue;
        }
        std::error_code size_error;
        const std::uintmax_t size = fs::file_size(file.source_path(), size_error);
        if (!size_error) progress.bytes_total += size;
    }
    return progress;
}

class EntryWriter {
  public:
    EntryWriter(const ArchivePlan& plan, const ArchiveWrite& write, ZipWriter& zip,
                WrittenArchive& written)
        : plan_(plan),
          write_(write),
          zip_(zip),
          written_(written),
          prepared_(write.prepared),
          settled_before_(file_clock_now() - settled_for),
          // Every entry has its place in the read-ahead; a folder's and a prepared file's
          // stay empty, so that no list of the files from their sources is needed.
          ahead_(
              write.files, plan.entries.size(),
              [this](std::size_t index) {
                  const PlannedEntry& entry = plan_.entries[index];
                  if (plan_.is_dir(entry) || is_prepared(index)) return fs::path();
                  return plan_.file_of(entry).source_path();
              },
              FileReadAhead::default_threads(),
              [](std::string_view data) { return crc32_of(data.data(), data.size()); },
              settled_before_,
              write.compress ? FileReadAhead::Encode(deflate_smaller) : FileReadAhead::Encode(),
              inspects_ahead(write.listeners)
                  ? FileReadAhead::Inspect([this](std::size_t index, std::string_view data) {
                        return inspect(index, data);
                    })
                  : FileReadAhead::Inspect()) {
        zip_.compress_entries(write.compress);
    }

    bool write_entry(std::size_t index, ZipFailure& failure) {
        const PlannedEntry& entry = plan_.entries[index];
        plan_.name_of(index).write_into(name_);
        const std::string_view name = name_;
        if (plan_.is_dir(entry) || prepared_.at(index) != nullptr) ahead_.next();  // its place
        if (plan_.is_dir(entry)) {
            if (!zip_.add_folder(name, failure)) return false;
            if (write_.entry_added) write_.entry_added(name, 0, true);
            const PreparedFile* folder = prepared_.at(index);
            return folder == nullptr || write_after(*folder, entry, failure);
        }
        if (const PreparedFile* file = prepared_.at(index)) {
            if (!file->omitted) {
                if (!zip_.add_file_bytes(name, file->bytes, failure)) return false;
                offer(entry, file->bytes);
                count(name, file->bytes.size(), false, entry);
            }
            return write_after(*file, entry, failure);
        }
        return write_source(index, name, failure);
    }

  private:
    static bool inspects_ahead(const std::vector<EntryListener>& listeners) {
        return std::any_of(listeners.begin(), listeners.end(), [](const EntryListener& listener) {
            return listener.any_thread && listener.wants && listener.take;
        });
    }

    // On a reader's thread, for a file read whole: offered to the listeners that take bytes
    // on any thread, as the writer would offer it (offer), unless it is written anew, whose
    // new bytes only the writer has.
    bool inspect(std::size_t index, std::string_view data) const {
        if (rewrites(index)) return false;
        const PlannedEntry& entry = plan_.entries[index];
        const bool large = data.size() >= FileReadAhead::small_file_limit;
        for (const EntryListener& listener : write_.listeners) {
            if (!listener.any_thread || (large && !listener.wants_large)) continue;
            if (listener.wants && listener.take && listener.wants(entry)) {
                listener.take(entry, data);
            }
        }
        return true;
    }

    // The files that follow a prepared entry into its top folder.
    bool write_after(const PreparedFile& file, const PlannedEntry& entry, ZipFailure& failure) {
        for (const auto& [inside, bytes] : file.after) {
            name_ = plan_.folders[entry.folder].name + "/" + inside;
            if (!zip_.add_file_bytes(name_, bytes, failure)) return false;
            count(name_, bytes.size(), false, entry);
        }
        return true;
    }

    // On the readers' threads: the prepared files are only read.
    bool is_prepared(std::size_t index) const {
        const PreparedFiles& prepared = write_.prepared;
        const auto found = std::lower_bound(
            prepared.begin(), prepared.end(), index,
            [](const PreparedFile& file, std::size_t entry) { return file.entry < entry; });
        return found != prepared.end() && found->entry == index;
    }

    // What is read must be the file the walk saw: the same file (where the system tells)
    // of the same size. A link or another file put in its place since fails the run
    // before any of its bytes are written.
    bool is_walked_file(const FileEntry& walked, const FileIdentity& opened,
                        ZipFailure& failure) const {
        if (!walked.seen()) return true;
        const FileIdentity seen = walked.identity();
        ZipFailureKind kind = ZipFailureKind::replaced_source;
        if (!(seen.known && opened.known && !opened.same_file(seen))) {
            // Known from its folder's listing, the file has no size to compare; its entry
            // changing after that listing began is what shows that it changed since. The
            // listing's folder had been left alone for a while (walk_source_tree), so a
            // change stamped just before the listing, within the clock's lag, counts too.
            if (seen.listed != 0 &&
                (!opened.known || opened.changed < seen.listed - file_clock_lag)) {
                return true;
            }
            if (seen.listed == 0 && (!opened.known || opened.size == seen.size)) return true;
            kind = ZipFailureKind::changed_source;
        }
        failure = ZipFailure{kind, {}, path_to_utf8(walked.source_path())};
        return false;
    }

    // A file whose bytes the checks read (a TOC file, an XML file it loads) decides the
    // verdict: torn, it fails the run rather than leave a verdict about bytes the file
    // never held.
    bool must_be_whole(const PlannedEntry& entry) const {
        const std::string name = to_lower_ascii(plan_.file_of(entry).name());
        if (name.ends_with(".toc")) return true;
        for (const EntryListener& listener : write_.listeners) {
            // A listener for large files too (the keyword scan, which reads every text
            // file) only names what it finds; the verdict does not rest on it.
            if (listener.wants_large) continue;
            if (listener.wants && listener.take && listener.wants(entry)) return true;
        }
        return false;
    }

    // The bytes a rewritten entry goes in with, where they differ from those read.
    std::optional<std::string> rewritten(std::size_t index, std::string_view bytes) const {
        if (!write_.rewrite || !rewrites(index)) return std::nullopt;
        return write_.rewrite(index, bytes);
    }
    bool rewrites(std::size_t index) const { return write_.rewrites && write_.rewrites(index); }

    bool write_source(std::size_t index, std::string_view name, ZipFailure& failure) {
        const PlannedEntry& entry = plan_.entries[index];
        const FileEntry walked = plan_.file_of(entry);
        StoredFile stored;
        ReadAheadFile read = ahead_.next();
        if (read.whole) {
            // Most files end here, so the source path is built only for a failure.
            if (!is_walked_file(walked, read.opened_as, failure)) return false;
            if (read.changed_while_read && must_be_whole(entry)) {
                failure =
                    ZipFailure{ZipFailureKind::torn_source, {}, path_to_utf8(walked.source_path())};
                return false;
            }
            if (const std::optional<std::string> written = rewritten(index, read.data)) {
                // Written anew: deflated here, where compression is on.
                if (!zip_.add_file_bytes(name, *written, failure)) return false;
                stored = StoredFile{.size = written->size(),
                                    .changed_while_read = read.changed_while_read};
                offer(entry, *written);
            } else {
                // Deflated by the reader, or stored: deflate did not make it smaller there.
                const bool added =
                    read.is_encoded ? zip_.add_deflated_file(name, read.encoded, read.data.size(),
                                                             read.checksum, failure)
                                    : zip_.add_stored_file(name, read.data, read.checksum, failure);
                if (!added) return false;
                stored = StoredFile{.size = read.data.size(),
                                    .changed_while_read = read.changed_while_read};
                // Read ahead, a file of a size the writer would stream is offered as a
                // streamed one would be: to the listeners that want large files.
                offer(entry, read.data, read.data.size() >= FileReadAhead::small_file_limit,
                      read.inspected);
            }
            // Only the buffers the readers filled go back to them.
            ahead_.recycle(std::move(read.data));
            if (read.is_encoded) ahead_.recycle(std::move(read.encoded));
        } else {
            const fs::path source_path = walked.source_path();
            std::unique_ptr<SourceFile> opened = std::move(read.opened);
            if (!opened) {
                // The reader could not open it, or none reads ahead (one processor); open
                // it here, where a failure is reported in the file's place.
                opened = std::make_unique<SourceFile>(write_.files, settled_before_);
                if (!opened->open(source_path)) {
                    // A link, or a pipe or the like, put in the place of the file.
                    const std::error_code& error = opened->error();
                    const bool replaced = error == std::errc::too_many_symbolic_link_levels ||
                                          error == std::errc::not_supported;
                    failure = ZipFailure{
                        replaced ? ZipFailureKind::replaced_source : ZipFailureKind::read_source,
                        error, path_to_utf8(source_path)};
                    return false;
                }
            }
            if (!is_walked_file(walked, opened->opened_as(), failure)) return false;
            const bool small = opened->expected() < read_whole_below;
            if (small || (opened->expected() <= max_listened_size && wanted_large(entry)) ||
                rewrites(index)) {
                // A small file, one a listener wants the bytes of that the writer would
                // stream, or one written anew: read whole here, so that nobody reads it a
                // second time.
                std::string& data = whole_;
                data.assign(static_cast<std::size_t>(opened->expected()) + 1, '\0');
                std::size_t got = 0;
                if (!opened->read_next(data.data(), data.size(), got)) {
                    failure = ZipFailure{ZipFailureKind::read_source, opened->error(),
                                         path_to_utf8(source_path)};
                    return false;
                }
                data.resize(got);
                if (opened->changed() && must_be_whole(entry)) {
                    failure =
                        ZipFailure{ZipFailureKind::torn_source, {}, path_to_utf8(source_path)};
                    return false;
                }
                if (std::optional<std::string> written = rewritten(index, data))
                    data = std::move(*written);
                if (!zip_.add_read_file(name, data, crc32_of(data.data(), data.size()), failure)) {
                    return false;
                }
                stored = StoredFile{.size = data.size(), .changed_while_read = opened->changed()};
                // Written anew, it is what the archive holds for every listener.
                offer(entry, data, !small && !rewrites(index));
            } else if (!zip_.add_opened_file(*opened, source_path, name, stored, failure)) {
                return false;
            }
        }
        count(name, stored.size, stored.changed_while_read, entry);
        return true;
    }

    bool wanted_large(const PlannedEntry& entry) const {
        for (const EntryListener& listener : write_.listeners) {
            if (listener.wants_large && listener.wants && listener.take && listener.wants(entry))
                return true;
        }
        return false;
    }

    // `inspected`: the listeners that take bytes on any thread have had these already.
    void offer(const PlannedEntry& entry, std::string_view bytes, bool large = false,
               bool inspected = false) {
        for (const EntryListener& listener : write_.listeners) {
            if ((large && !listener.wants_large) || (inspected && listener.any_thread)) continue;
            if (listener.wants && listener.take && listener.wants(entry)) {
                listener.take(entry, bytes);
            }
        }
    }

    void count(std::string_view name, std::uint64_t size, bool changed, const PlannedEntry& entry) {
        if (write_.entry_added) write_.entry_added(name, size, false);
        written_.file_count += 1;
        written_.total_bytes += size;
        if (changed) {
            written_.changed_while_read.push_back(path_to_utf8(plan_.file_of(entry).source_path()));
        }
    }

    const ArchivePlan& plan_;
    const ArchiveWrite& write_;
    ZipWriter& zip_;
    WrittenArchive& written_;
    PreparedCursor prepared_;
    std::string name_;   // of the entry being written; its buffer is reused
    std::string whole_;  // a file the writer reads whole itself
    const std::int64_t settled_before_;
    FileReadAhead ahead_;
};

// Each entry in its order. Progress is reported after every file and, for a large file
// that is streamed, after every part of it copied, so that one big file moves it too; a
// stop is asked for as often. False with `stopped` set when a stop was requested.
bool write_entries(const ArchivePlan& plan, const ArchiveWrite& write, ZipWriter& zip,
                   WrittenArchive& written, ZipFailure& failure, bool& stopped) {
    PackProgress progress;
    if (write.progress) {
        progress = progress_totals(plan, write.prepared);
        write.progress(progress);
        zip.report_copied([&](std::uint64_t copied) {
            PackProgress within = progress;
            within.bytes_done = written.total_bytes + copied;
            write.progress(within);
        });
    }
    // Inside a large file too, after each part of it copied.
    if (write.stop_requested) zip.stop_when(write.stop_requested);
    EntryWriter writer(plan, write, zip, written);
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const bool top_folder = plan.entries[i].item == PlannedEntry::top_folder_itself;
        if (!top_folder && write.stop_requested && write.stop_requested()) {
            stopped = true;
            return false;
        }
        if (!writer.write_entry(i, failure)) {
            stopped = failure.kind == ZipFailureKind::stopped;
            return false;
        }
        if (write.progress && !plan.is_dir(plan.entries[i])) {
            progress.files_done = written.file_count;
            progress.bytes_done = written.total_bytes;
            write.progress(progress);
        }
    }
    for (const EntryListener& listener : write.listeners) {
        if (listener.done) listener.done();
    }
    return zip.close(failure);
}

}  // namespace

bool write_archive(const ArchivePlan& plan, const ArchiveWrite& write, WrittenArchive& written,
                   std::string& message) {
    ZipWriter zip(write.files, write.part);
    ZipFailure failure;
    bool stopped = false;
    if (write_entries(plan, write, zip, written, failure, stopped)) return true;
    message = stopped ? std::string() : zip_failure_text(failure);
    return false;
}

}  // namespace kistel
