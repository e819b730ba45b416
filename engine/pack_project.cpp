#include "engine/pack_project.h"

#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "engine/addon_checks.h"
#include "engine/history.h"
#include "engine/naming.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "selection/tree_walk.h"
#include "zip/zip_writer.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

// Removes the ".part" file on every way out of the run, exceptions included, unless the
// archive was moved to its final name.
class PartFile {
  public:
    explicit PartFile(fs::path path) : path_(std::move(path)) {}
    ~PartFile() {
        if (armed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const fs::path& path() const { return path_; }
    void keep() { armed_ = false; }

  private:
    fs::path path_;
    bool armed_ = true;
};

std::string archive_entry_name(const std::string& zip_root, const FileEntry& entry) {
    std::string name = zip_root + "/" + generic_utf8(entry.relative_path);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (entry.is_dir) name += "/";
    return name;
}

bool only_folders(const std::vector<FileEntry>& entries) {
    for (const FileEntry& entry : entries) {
        if (!entry.is_dir) return false;
    }
    return true;
}

// Writes every entry into the open writer; on failure `error` holds the writer's text.
bool write_entries(ZipWriter& writer, const std::vector<FileEntry>& entries, PackResult& result,
                   std::string& error) {
    if (!writer.add_directory(result.zip_root + "/", error)) return false;
    for (const FileEntry& entry : entries) {
        const std::string name = archive_entry_name(result.zip_root, entry);
        if (entry.is_dir) {
            if (!writer.add_directory(name, error)) return false;
            continue;
        }
        if (!writer.add_entry(entry.source_path, name, false, error)) return false;
        result.file_count += 1;
        std::error_code size_error;
        const std::uintmax_t size = fs::file_size(entry.source_path, size_error);
        if (!size_error) result.total_bytes += size;
    }
    return writer.finish(error);
}

}  // namespace

PackResult pack_project(PackOptions options) {
    PackResult result;

    if (options.project_name.empty()) {
        result.message = "Der Projektname darf nicht leer sein.";
        return result;
    }

    std::error_code error;
    const fs::file_status source_status = fs::status(options.source_dir, error);
    if (error || !fs::is_directory(source_status)) {
        result.message = "Der Quellordner existiert nicht oder ist kein Ordner.";
        return result;
    }

    const std::string name = sanitize_project_name(options.project_name);
    if (name.empty()) {
        result.message = "Der Projektname enthält keine verwendbaren Zeichen.";
        return result;
    }

    fs::path root = options.archive_root;
    if (root.empty()) {
        std::error_code cwd_error;
        root = fs::current_path(cwd_error) / "Archiv";
    }
    fs::create_directories(root, error);
    if (error) {
        result.message = "Archiv-Stammordner kann nicht erstellt werden: " + error_text(error);
        return result;
    }

    result.project_dir = root / path_from_utf8(name);
    fs::create_directories(result.project_dir, error);
    if (error) {
        result.message = "Projektarchiv kann nicht erstellt werden: " + error_text(error);
        return result;
    }

    std::vector<FileEntry> entries;
    std::string walk_error;
    walk_source_tree(options.source_dir, options.source_dir, root, options, entries, walk_error);
    if (!walk_error.empty()) {
        result.message = walk_error;
        return result;
    }
    sort_entries(entries);

    detect_addon_layout(entries, options.source_dir, name, result);
    if (only_folders(entries)) {
        result.message = "Der Quellordner enthält nach den Ausschlüssen keine Dateien.";
        return result;
    }
    check_addon_structure(entries, name, result);

    result.version = next_version(result.project_dir, name);
    const std::string zip_name = archive_file_name(name, result.version);
    result.zip_path = result.project_dir / path_from_utf8(zip_name);
    PartFile part(result.project_dir / path_from_utf8(zip_name + ".part"));
    fs::remove(part.path(), error);  // a stale part file of an interrupted run

    std::string write_error;
    {
        ZipWriter writer(part.path());
        if (!writer.writable()) {
            result.message = "ZIP-Datei kann nicht erstellt werden: " + path_to_utf8(part.path());
            return result;
        }
        if (!write_entries(writer, entries, result, write_error)) {
            result.message = write_error;
            return result;
        }
        writer.close();
        if (writer.out.fail()) {
            result.message = "ZIP-Zentralverzeichnis konnte nicht geschrieben werden.";
            return result;
        }
    }

    // The archive reaches stable storage before it gets its final name, and the final name
    // never replaces a file that is already there.
    sync_file(part.path());
    if (!rename_no_replace(part.path(), result.zip_path, error)) {
        result.message = "Fertige ZIP-Datei kann nicht abgelegt werden: " + error_text(error);
        return result;
    }
    part.keep();
    sync_folder(result.project_dir);

    append_history(result.project_dir, options, result);

    result.ok = true;
    result.message = "Version v" + format_version(result.version) + " wurde erstellt.";
    return result;
}

PackResult pack_project_guarded(PackOptions options) {
    try {
        return pack_project(std::move(options));
    } catch (const std::exception& failure) {
        PackResult result;
        result.message = std::string("Interner Fehler: ") + failure.what();
        return result;
    } catch (...) {
        PackResult result;
        result.message = "Unbekannter interner Fehler.";
        return result;
    }
}

}  // namespace kistel
