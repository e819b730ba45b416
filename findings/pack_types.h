#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kistel {

// How far the writing of an archive has got. The totals are known once the files are
// listed; `bytes_done` counts the file-system sizes of the files written so far.
struct PackProgress {
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
};

// What a run tells its caller while it is under way, and how the caller can stop it. Every
// slot is called on the run's own thread, so a window must hand the news over to its own
// thread before showing it; an empty slot is not called.
struct PackObserver {
    // Once before the first entry is written, after every file and, while a large file is
    // streamed, after every megabyte of it; as often as that, so the caller decides how many
    // of these it shows.
    std::function<void(const PackProgress&)> progress;
    // Asked before each step and between entries; true stops the run before its archive
    // gets its final name, and the part file is removed.
    std::function<bool()> cancelled;
    // Another run of the same project holds the project folder, and this one waits until
    // it is done. Called at most once per run, with the text to show.
    std::function<void(const std::string& message)> waiting;
    // Before each external library is fetched, with the line to show ("Hole externe
    // Bibliothek 3 / 16: Libs/AceDB-3.0 …").
    std::function<void(const std::string& line)> fetching;
};

// The inputs of one packing run.
struct PackOptions {
    std::filesystem::path source_dir;
    std::string project_name;            // as handed in; the run sanitises it itself
    std::filesystem::path archive_root;  // empty: "Archiv" in the working directory
    bool exclude_vcs = true;
    bool exclude_editor_temp = true;
    bool exclude_caches = true;
    std::vector<std::string> extra_patterns;  // already split and trimmed
    // Write the TOC files into the archive as the build service would for a release.
    bool apply_keywords = false;
    // Follow the package description (".pkgmeta", "pkgmeta.yaml") at the source's top.
    bool use_package_file = true;
    // Fetch the libraries the package file's "externals" name (git, svn, hg) into the
    // archive; off: they are named as missing, as without a fetch.
    bool fetch_externals = true;
    // Deflate the archive's files where that makes them smaller; off: every entry stored.
    bool compress = false;
    // Never ask the network: externals come from the cache or are missing.
    bool offline = false;
    // How the front end showing the findings names the way to `offline`, as it writes it
    // (an option, a quoted switch): the words for unreachable hosts point to it. Empty:
    // they name no way.
    std::string offline_way;
    // Take externals with a file:// address, repositories on this machine. Off, a package
    // file from someone else cannot pack the user's own repositories.
    bool allow_local_externals = false;
    // A check that writes nothing: externals only from what the cache holds, no program
    // started, no network asked (set by check_project).
    bool dry_run = false;
    std::filesystem::path externals_cache;  // empty: the user's cache folder
    PackObserver observer;
};

// One top-level folder of the archive and the TOC files directly in it.
struct TopFolderInfo {
    std::string name;
    std::vector<std::string> toc_files;
};

// The game versions one TOC file claims.
struct TocInterface {
    std::string toc_file;
    std::vector<std::string> values;  // of "## Interface:"; empty when it has none
};

// One thing a run found, as its result lists it: the German line, and the same for a
// program (a build pipeline reading the JSON result). Made from the run's own findings
// (findings/finding.h) once they are grouped.
struct ReportedFinding {
    std::string kind;       // what was found, in English words: "missing_file", "toc_mismatch", …
    std::string file;       // the archive path (or package-file entry) it is about; may be empty
    std::string detail;     // more for a program: the TOC file that loads it, a block, a reason
    std::string text;       // the line as shown
    bool blocking = false;  // one of the reasons the archive is not ready for an upload
    // Every file a finding that stands for several names, as archive paths; `file` is the
    // first. Empty for the others.
    std::vector<std::string> files = {};
};

// An external library that went into the archive.
struct PackedExternal {
    std::string path;  // below the package folder
    std::string url;
    std::string revision;  // commit hash, "r<number>" (Subversion) or changeset (hg)
    bool from_cache = false;
    std::string tag = {};  // the tag fetched, where one was asked for
};

// The outcome of one packing run. After a failure only `ok` and `message` mean anything.
struct PackResult {
    bool ok = false;
    bool cancelled = false;  // stopped on the caller's request; `message` says so
    std::string message;
    std::filesystem::path zip_path;
    std::filesystem::path project_dir;
    std::int32_t version = 0;
    std::uint64_t file_count = 0;
    std::uint64_t total_bytes = 0;
    std::string zip_root;                // the first of zip_roots
    std::vector<std::string> zip_roots;  // every top-level folder, in archive order
    std::vector<TopFolderInfo> top_folders;
    std::string package_file;              // the package description used; empty: none
    std::vector<std::string> unread_keys;  // its keys that were not acted on
    bool wow_addon = false;
    bool curseforge_ready = false;
    std::vector<std::string> toc_files;     // several top folders: "Folder/Name.toc"
    std::vector<std::string> warnings;      // the texts of `findings`
    std::vector<ReportedFinding> findings;  // the reasons it is not ready first, grouped by kind
    std::vector<TocInterface> toc_interfaces;
    // Files whose bytes in the archive differ from the source (packager keywords applied),
    // as archive paths below the top folder.
    std::vector<std::string> rewritten_files;
    std::vector<PackedExternal> externals;  // fetched and packed, in the package file's order
    // A release build: the version its keywords got (the tag from git, else the archive's
    // "v0007") and its type, "release", "beta" or "alpha"; both empty without one.
    std::string release_version;
    std::string release_type;
    // Its changelog as the archive holds it, at `changelog_file` (an archive path), and the
    // changelog's markup: "markdown", "text" or "html". Empty: no changelog.
    std::string changelog_text;
    std::string changelog_markup;
    std::string changelog_file;
    // The second archive without libraries ("Name-v0007-nolib.zip"); empty: none written.
    std::filesystem::path nolib_zip_path;
};

}  // namespace kistel
