#include "upload/archive_facts.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "platform/error_text.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"
#include "zip/zip_directory.h"
#include "zip/zip_entry_bytes.h"

namespace kistel::upload {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           to_lower_ascii(std::string(text.substr(text.size() - tail.size()))) ==
               to_lower_ascii(std::string(tail));
}

std::vector<std::string> split_values(std::string_view text) {
    std::vector<std::string> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view value = trim(text.substr(start, comma - start));
        if (!value.empty()) values.emplace_back(value);
        start = comma + 1;
    }
    return values;
}

std::string changelog_type(std::string_view name) {
    if (ends_with_ignoring_case(name, ".md") || ends_with_ignoring_case(name, ".markdown")) {
        return "markdown";
    }
    if (ends_with_ignoring_case(name, ".html") || ends_with_ignoring_case(name, ".htm")) {
        return "html";
    }
    return "text";
}

// What follows the entry's name when it cannot be read.
std::string reason(ZipEntryError error) {
    switch (error) {
        case ZipEntryError::compressed:
            return " (unbekanntes Kompressionsverfahren; gelesen werden gespeicherte und "
                   "mit Deflate komprimierte Einträge)";
        case ZipEntryError::broken:
            return " (beschädigt)";
        case ZipEntryError::corrupt:
            return " (beschädigt: Inhalt, Größe oder Prüfsumme stimmen nicht)";
        case ZipEntryError::too_large:
            return " (zu groß: mehr als 16 MiB)";
        case ZipEntryError::missing:
        case ZipEntryError::none:
            break;
    }
    return {};
}

constexpr std::array<std::string_view, 6> changelog_names = {
    "CHANGELOG.md", "CHANGELOG.txt", "CHANGES.md", "CHANGES.txt", "CHANGELOG", "CHANGES"};

}  // namespace

std::string toc_field(std::string_view toc, std::string_view key) {
    if (toc.substr(0, 3) == "\xEF\xBB\xBF") toc.remove_prefix(3);
    const std::string wanted = to_lower_ascii(std::string(key));
    std::size_t start = 0;
    while (start < toc.size()) {
        const std::size_t end = std::min(toc.find('\n', start), toc.size());
        std::string_view line = toc.substr(start, end - start);
        start = end + 1;
        if (line.substr(0, 2) != "##") continue;
        line.remove_prefix(2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (to_lower_ascii(std::string(trim(line.substr(0, colon)))) != wanted) continue;
        return std::string(trim(line.substr(colon + 1)));
    }
    return {};
}

ArchiveFacts read_archive_facts(std::string_view archive, std::string_view changelog_name) {
    ArchiveFacts facts;
    const ZipDirectory directory = read_zip_directory_bytes(archive);
    if (!directory.ok()) {
        facts.error = "Archiv nicht lesbar: " + zip_directory_error_text(directory.error);
        return facts;
    }
    for (const ZipDirectoryEntry& entry : directory.entries) {
        const std::size_t slash = entry.name.find('/');
        if (slash != std::string::npos && slash > 0) {
            facts.top_folder = entry.name.substr(0, slash);
            break;
        }
    }
    if (facts.top_folder.empty()) {
        facts.error = "Das Archiv hat keinen Addon-Ordner.";
        return facts;
    }
    const std::string prefix = facts.top_folder + "/";
    // The top folder's own TOC files, the one named like the folder first.
    std::vector<std::string> tocs;
    for (const ZipDirectoryEntry& entry : directory.entries) {
        const std::string_view name = entry.name;
        if (name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view rest = name.substr(prefix.size());
        if (rest.find('/') != std::string_view::npos || !ends_with_ignoring_case(rest, ".toc")) {
            continue;
        }
        if (to_lower_ascii(std::string(rest)) == to_lower_ascii(facts.top_folder + ".toc")) {
            tocs.insert(tocs.begin(), entry.name);
        } else {
            tocs.push_back(entry.name);
        }
    }
    for (const std::string& toc : tocs) {
        const ZipEntryBytes read = read_zip_entry(archive, toc);
        if (read.error != ZipEntryError::none) {
            facts.error = "TOC-Datei im Archiv nicht lesbar: " + toc + reason(read.error);
            return facts;
        }
        if (facts.curse_project_id.empty()) {
            facts.curse_project_id = toc_field(read.bytes, "X-Curse-Project-ID");
        }
        if (facts.wago_id.empty()) facts.wago_id = toc_field(read.bytes, "X-Wago-ID");
        if (facts.wowi_id.empty()) facts.wowi_id = toc_field(read.bytes, "X-WoWI-ID");
        facts.interfaces.push_back({toc, split_values(toc_field(read.bytes, "Interface"))});
    }

    // Archive paths of the changelog to look for: the one named (below the top folder,
    // or a whole archive path), else the usual names in the top folder.
    std::vector<std::string> wanted;
    if (!changelog_name.empty()) {
        const std::string named(changelog_name);
        wanted.push_back(named.starts_with(prefix) ? named : prefix + named);
    } else {
        for (std::string_view name : changelog_names) wanted.push_back(prefix + std::string(name));
    }
    for (const std::string& name : wanted) {
        for (const ZipDirectoryEntry& entry : directory.entries) {
            if (to_lower_ascii(entry.name) != to_lower_ascii(name)) continue;
            const ZipEntryBytes read = read_zip_entry(archive, entry.name);
            if (read.error != ZipEntryError::none) {
                facts.error =
                    "Änderungsliste im Archiv nicht lesbar: " + entry.name + reason(read.error);
                return facts;
            }
            facts.changelog_entry = entry.name;
            facts.changelog = read.bytes;
            facts.changelog_type = changelog_type(entry.name);
            return facts;
        }
    }
    return facts;
}

bool read_archive_file(const std::filesystem::path& zip, std::string& bytes, std::string& error) {
    const FileOps& files = system_file_ops();
    std::error_code code;
    std::uint64_t size = 0;
    const FileHandle file = files.open_read(zip, size, code);
    if (file == no_file) {
        error = "Archiv nicht lesbar: " + path_to_utf8(zip) + ": " + error_text(code);
        return false;
    }
    bool ok = size <= archive_read_limit;
    if (!ok) error = "Archiv zu groß zum Hochladen: " + path_to_utf8(zip);
    if (ok) bytes.assign(static_cast<std::size_t>(size), '\0');
    for (std::size_t done = 0; ok && done < bytes.size();) {
        std::size_t got = 0;
        if (!files.read(file, bytes.data() + done, bytes.size() - done, got, code) || got == 0) {
            error = "Archiv nicht lesbar: " + path_to_utf8(zip) +
                    (code ? ": " + error_text(code) : std::string());
            ok = false;
            break;
        }
        done += got;
    }
    std::error_code ignored;
    files.close(file, ignored);
    return ok;
}

}  // namespace kistel::upload
