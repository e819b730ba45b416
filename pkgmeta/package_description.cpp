#include "pkgmeta/package_description.h"

#include <optional>
#include <system_error>
#include <utility>

#include "base/paths.h"
#include "base/project_names.h"
#include "base/wildcard.h"
#include "pkgmeta/yaml_reader.h"
#include "platform/error_text.h"
#include "platform/utf8.h"
#include "reading/whole_file.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view key_package_as = "package-as";
constexpr std::string_view key_ignore = "ignore";
constexpr std::string_view key_move_folders = "move-folders";
constexpr std::string_view key_externals = "externals";
constexpr std::string_view key_plain_copy = "plain-copy";
constexpr std::string_view key_toc_creation = "enable-toc-creation";
constexpr std::string_view key_nolib_creation = "enable-nolib-creation";
constexpr std::string_view key_manual_changelog = "manual-changelog";
constexpr std::string_view key_changelog_title = "changelog-title";

// The keys whose values shape the archive; a fault in any other key's lines leaves that
// key out instead of failing the run.
bool acted_on(std::string_view key) {
    return key == key_package_as || key == key_ignore || key == key_move_folders ||
           key == key_externals || key == key_plain_copy || key == key_toc_creation;
}

std::string read_failure(const fs::path& file_path) {
    return "Paketbeschreibung kann nicht gelesen werden: " + path_to_utf8(file_path);
}

std::string read_failure(const fs::path& file_path, const std::error_code& cause) {
    return read_failure(file_path) + (cause ? " (" + error_text(cause) + ")" : "");
}

std::string read_failure(const fs::path& file_path, int line, const std::string& reason) {
    return read_failure(file_path) + ", Zeile " + std::to_string(line) + ": " + reason;
}

// Paths in the file are written "Libs/", "./Libs" or "Libs" alike.
std::string plain_path(std::string_view text) {
    while (text.starts_with("./")) text.remove_prefix(2);
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

// A name the archive can hold as one folder, unchanged: what sanitising leaves alone.
bool plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && sanitize_project_name(name) == name;
}

// A path inside the archive, "/" between folder names, that stays inside it.
bool plain_archive_path(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash - start);
        if (!plain_folder_name(part)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool yes_word(const YamlValue& value) {
    if (value.kind != YamlKind::scalar) return false;
    const std::string& text = value.text;
    return text == "yes" || text == "Yes" || text == "YES" || text == "true" || text == "True" ||
           text == "TRUE" || text == "on" || text == "On" || text == "ON";
}

// Fills `description` from the document's top map; false with `error` set on the first
// value of the wrong kind.
class Interpreter {
  public:
    Interpreter(const fs::path& file_path, PackageDescription& description)
        : file_path_(file_path), description_(description) {}

    bool run(const YamlValue& root) {
        if (root.kind == YamlKind::null) return true;
        if (root.kind != YamlKind::map) {
            return fail(root.line, "Erwartet werden Schlüssel mit Werten (package-as, ignore, …)");
        }
        for (const YamlEntry& entry : root.entries) {
            const YamlValue& value = entry.value;
            if (entry.key == key_package_as) {
                if (!package_as(value)) return false;
            } else if (entry.key == key_ignore) {
                if (!ignore(value)) return false;
            } else if (entry.key == key_move_folders) {
                if (!move_folders(value)) return false;
            } else if (entry.key == key_externals) {
                if (!externals(value)) return false;
            } else if (entry.key == key_plain_copy) {
                if (!patterns(value, key_plain_copy, description_.plain_copy)) return false;
            } else if (entry.key == key_toc_creation) {
                description_.toc_creation = yes_word(value);
            } else if (entry.key == key_nolib_creation) {
                description_.nolib_creation = yes_word(value);
            } else if (entry.key == key_manual_changelog) {
                manual_changelog(value);
            } else if (entry.key == key_changelog_title) {
                if (value.kind == YamlKind::scalar) description_.changelog_title = value.text;
            } else {
                description_.unread_keys.push_back(entry.key);
            }
        }
        return true;
    }

    const std::string& error() const { return error_; }

  private:
    bool fail(int line, const std::string& reason) {
        error_ = read_failure(file_path_, line, reason);
        return false;
    }

    bool package_as(const YamlValue& value) {
        if (value.kind == YamlKind::null) return true;
        if (value.kind != YamlKind::scalar) {
            return fail(value.line, "package-as erwartet einen Namen");
        }
        if (sanitize_project_name(value.text).empty()) {
            return fail(value.line, "package-as enthält keine verwendbaren Zeichen");
        }
        description_.package_as = value.text;
        return true;
    }

    // "manual-changelog: FILE" or a map with "filename" and "markup-type"; a markup the
    // build service does not know counts as plain text.
    void manual_changelog(const YamlValue& value) {
        const YamlValue* file = &value;
        const YamlValue* markup = nullptr;
        if (value.kind == YamlKind::map) {
            file = value.find("filename");
            markup = value.find("markup-type");
        }
        if (file == nullptr || file->kind != YamlKind::scalar || file->text.empty()) return;
        description_.manual_changelog = plain_path(file->text);
        description_.changelog_markup = "text";
        if (markup != nullptr && markup->kind == YamlKind::scalar &&
            (markup->text == "markdown" || markup->text == "html")) {
            description_.changelog_markup = markup->text;
        }
    }

    bool ignore(const YamlValue& value) {
        return patterns(value, key_ignore, description_.ignore, &description_.library_ignore);
    }

    // `unanchored`, where given, also takes the patterns not written "./…".
    bool patterns(const YamlValue& value, std::string_view key, std::vector<std::string>& into,
                  std::vector<std::string>* unanchored = nullptr) {
        if (value.kind == YamlKind::null) return true;
        if (value.kind != YamlKind::sequence) {
            return fail(value.line, std::string(key) + " erwartet eine Liste");
        }
        for (const YamlValue& item : value.items) {
            if (item.kind == YamlKind::null) continue;
            if (item.kind != YamlKind::scalar) {
                return fail(item.line, std::string(key) + " erwartet Pfade als Listeneinträge");
            }
            std::string pattern = plain_path(item.text);
            if (pattern.empty()) continue;
            if (unanchored && !std::string_view(item.text).starts_with("./")) {
                unanchored->push_back(pattern);
            }
            into.push_back(std::move(pattern));
        }
        return true;
    }

    bool move_folders(const YamlValue& value) {
        if (value.kind == YamlKind::null) return true;
        if (value.kind != YamlKind::map) {
            return fail(value.line, "move-folders erwartet Zeilen der Form QUELLE: ZIEL");
        }
        for (const YamlEntry& entry : value.entries) {
            const YamlValue& target = entry.value;
            // A target is a folder path as it will stand in the archive: a top folder, or a
            // folder inside one (a library flattened in place), with nothing the archive
            // would have to change and nothing that leads out of it.
            const std::string text = target.kind == YamlKind::scalar ? target.text : "";
            const std::string path = plain_path(text);
            if (!plain_archive_path(path)) {
                error_ = "Ungültiges Ziel in move-folders: " + text;
                return false;
            }
            description_.moves.push_back(FolderMove{plain_path(entry.key), path});
        }
        return true;
    }

    bool externals(const YamlValue& value) {
        if (value.kind == YamlKind::null) return true;
        if (value.kind != YamlKind::map) {
            return fail(value.line, "externals erwartet Zeilen der Form PFAD: ADRESSE");
        }
        for (const YamlEntry& entry : value.entries) {
            ExternalLibrary library;
            library.path = plain_path(entry.key);
            if (library.path.empty()) continue;
            const YamlValue& given = entry.value;
            if (given.kind == YamlKind::scalar) {
                library.url = given.text;
            } else if (given.kind == YamlKind::map) {
                // Keys the build service knows; any other is left alone, as it leaves it.
                const std::pair<std::string_view, std::string*> fields[] = {
                    {"url", &library.url},       {"tag", &library.tag},
                    {"branch", &library.branch}, {"commit", &library.commit},
                    {"type", &library.type},     {"curse-slug", &library.curse_slug},
                };
                for (const auto& [name, field] : fields) {
                    const YamlValue* found = given.find(name);
                    if (found == nullptr || found->kind == YamlKind::null) continue;
                    if (found->kind != YamlKind::scalar) {
                        return fail(found->line, "externals: " + std::string(name) +
                                                     " erwartet einen einzelnen Wert");
                    }
                    *field = found->text;
                }
            } else if (given.kind != YamlKind::null) {
                return fail(given.line, "externals erwartet Zeilen der Form PFAD: ADRESSE");
            }
            description_.externals.push_back(std::move(library));
        }
        return true;
    }

    const fs::path& file_path_;
    PackageDescription& description_;
    std::string error_;
};

bool names_regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::status(path, error));
}

// The key a top-level line begins, as written before its ":"; empty for any other line
// (indented, a comment, a list item, a document marker).
std::string top_level_key(std::string_view line) {
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '#') return {};
    if (line.starts_with("- ") || line == "-" || line.starts_with("---")) return {};
    std::size_t colon = std::string_view::npos;
    if (line[0] == '"' || line[0] == '\'') {
        const std::size_t close = line.find(line[0], 1);
        if (close == std::string_view::npos) return {};
        colon = line.find(':', close);
        return colon == std::string_view::npos ? std::string()
                                               : std::string(line.substr(1, close - 1));
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ':' && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) return {};
    std::string_view key = line.substr(0, colon);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    return std::string(key);
}

// The block of the top-level key that line `number` (1-based) belongs to: its first and
// one past its last line, 0-based; nothing when the line lies before every key.
struct KeyBlock {
    std::string key;
    std::size_t first = 0;
    std::size_t end = 0;
};
std::optional<KeyBlock> block_of_line(const std::vector<std::string_view>& lines, int number) {
    if (number < 1 || static_cast<std::size_t>(number) > lines.size()) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(number) - 1;
    std::optional<KeyBlock> block;
    for (std::size_t i = at + 1; i-- > 0;) {
        std::string key = top_level_key(lines[i]);
        if (key.empty()) continue;
        block = KeyBlock{std::move(key), i, lines.size()};
        break;
    }
    if (!block) return std::nullopt;
    for (std::size_t i = at + 1; i < lines.size(); ++i) {
        if (!top_level_key(lines[i]).empty()) {
            block->end = i;
            break;
        }
    }
    return block;
}

}  // namespace

PackageDescriptionRead parse_package_description(std::string_view text, std::string_view file_name,
                                                 const fs::path& file_path) {
    PackageDescriptionRead read;
    read.found = true;
    read.description.file_name = std::string(file_name);
    // A fault inside a key that is not acted on leaves that key out, blanked line by line
    // so that every later fault keeps its line number, and the file is read again.
    std::string kept;
    std::string_view current = text;
    std::vector<std::string> skipped;
    YamlResult yaml = read_yaml(current);
    while (!yaml.ok) {
        const std::vector<std::string_view> lines = yaml_lines(current);
        const std::optional<KeyBlock> block = block_of_line(lines, yaml.line);
        if (!block || acted_on(block->key) || skipped.size() >= 64) {
            read.error = read_failure(file_path, yaml.line, yaml.error);
            return read;
        }
        skipped.push_back(block->key + " (Zeile " + std::to_string(yaml.line) + ": " + yaml.error +
                          ")");
        std::string next;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i < block->first || i >= block->end) next += lines[i];
            next += '\n';
        }
        kept = std::move(next);
        current = kept;
        yaml = read_yaml(current);
    }
    Interpreter interpreter(file_path, read.description);
    if (!interpreter.run(yaml.root)) {
        read.error = interpreter.error();
        return read;
    }
    read.description.skipped_keys = std::move(skipped);
    return read;
}

PackageDescriptionRead read_package_description(const fs::path& source_dir, const FileOps& files) {
    for (const std::string_view name : {package_file_yaml, package_file_dot}) {
        const fs::path file_path = source_dir / path_from_utf8(name);
        if (!names_regular_file(file_path)) continue;
        std::string text;
        ReadFailure failure;
        if (!read_whole_file(files, file_path, text, failure)) {
            PackageDescriptionRead read;
            read.found = true;
            read.description.file_name = std::string(name);
            read.error = read_failure(file_path, failure.system);
            return read;
        }
        return parse_package_description(text, name, file_path);
    }
    return {};
}

namespace {

bool excluded_by(const std::vector<std::string>& ignore, std::string_view relative_path) {
    std::size_t start = 0;
    while (start <= relative_path.size()) {
        if (start < relative_path.size() && relative_path[start] == '.') return true;
        const std::size_t slash = relative_path.find('/', start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    for (const std::string& pattern : ignore) {
        if (wildcard_match(pattern, relative_path)) return true;
    }
    return false;
}

}  // namespace

bool package_excludes(const PackageDescription& description, std::string_view relative_path) {
    return excluded_by(description.ignore, relative_path);
}

bool package_excludes_from_library(const PackageDescription& description,
                                   std::string_view relative_path) {
    return excluded_by(description.library_ignore, relative_path);
}

bool package_copies_plain(const PackageDescription& description, std::string_view relative_path) {
    for (const std::string& pattern : description.plain_copy) {
        if (wildcard_match(pattern, relative_path)) return true;
    }
    return false;
}

}  // namespace kistel
