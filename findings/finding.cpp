#include "findings/finding.h"

#include <array>
#include <utility>

namespace kistel {

namespace {

struct KindFacts {
    FindingKind kind;
    std::string_view name;
    FindingSection section;
    bool blocking;
};

using Section = FindingSection;
using Kind = FindingKind;

// One row per kind, in the order of FindingKind. A program reads the names in the JSON
// result; they never change once given. Of the load checks' kinds, what the game would miss
// or never find blocks an upload, and so do a TOC no client reads a game version from and a
// file that a release would break and that stays as in the source.
constexpr KindFacts kind_table[] = {
    {Kind::no_toc, "no_toc", Section::structure, true},
    {Kind::toc_mismatch, "toc_mismatch", Section::structure, true},
    {Kind::nested_folder, "nested_folder", Section::structure, true},
    {Kind::name_differs, "name_differs", Section::structure, false},
    {Kind::unreadable_key, "unreadable_key", Section::package, false},
    {Kind::missing_move, "missing_move", Section::package, false},
    {Kind::missing_external, "missing_external", Section::package, true},
    {Kind::external_not_fetched, "external_not_fetched", Section::package, true},
    {Kind::external_local, "external_local", Section::package, true},
    {Kind::external_not_checked, "external_not_checked", Section::package, true},
    {Kind::external_note, "external_note", Section::package, false},
    {Kind::nolib_note, "nolib_note", Section::package, false},
    {Kind::hosts_unreachable, "hosts_unreachable", Section::package, true},
    {Kind::case_collision, "case_collision", Section::names, true},
    {Kind::windows_name, "windows_name", Section::names, true},
    {Kind::linked_folder, "linked_folder", Section::names, true},
    {Kind::link_left_out, "link_left_out", Section::names, false},
    {Kind::special_file_left_out, "special_file_left_out", Section::names, false},
    {Kind::skipped_version, "versions", Section::versions, false},
    {Kind::toc_unreadable, "toc_unreadable", Section::loading, false},
    {Kind::toc_line, "toc_line", Section::loading, false},
    {Kind::xml_unreadable, "xml_unreadable", Section::loading, false},
    {Kind::xml_problem, "xml_problem", Section::loading, false},
    {Kind::missing_file, "missing_file", Section::loading, true},
    {Kind::nested_addon, "nested_addon", Section::loading, true},
    {Kind::placeholders, "placeholders", Section::loading, false},
    {Kind::kept_blocks, "kept_blocks", Section::loading, false},
    {Kind::no_interface, "no_interface", Section::loading, false},
    {Kind::flavour_interfaces_only, "flavour_interfaces_only", Section::loading, true},
    {Kind::toc_split, "toc_split", Section::loading, false},
    {Kind::keywords_left, "keywords_left", Section::loading, false},
    {Kind::unpaired_block, "unpaired_block", Section::loading, true},
    {Kind::several_addons, "several_addons", Section::loading, false},
    {Kind::block_files, "block_files", Section::loading, true},
    {Kind::moved_away, "moved_away", Section::loading, true},
    {Kind::changed_while_read, "changed_while_read", Section::writing, false},
    {Kind::history, "history", Section::history, false},
};

constexpr bool table_in_kind_order() {
    for (std::size_t i = 0; i < std::size(kind_table); ++i) {
        if (static_cast<std::size_t>(kind_table[i].kind) != i) return false;
    }
    return static_cast<std::size_t>(Kind::history) + 1 == std::size(kind_table);
}
static_assert(table_in_kind_order(), "kind_table lists every FindingKind once, in order");

const KindFacts& facts(FindingKind kind) {
    return kind_table[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view kind_name(FindingKind kind) {
    return facts(kind).name;
}

FindingSection section_of(FindingKind kind) {
    return facts(kind).section;
}

bool blocks_upload(FindingKind kind) {
    return facts(kind).blocking;
}

std::optional<FindingKind> kind_named(std::string_view name) {
    for (const KindFacts& row : kind_table) {
        if (row.name == name) return row.kind;
    }
    return std::nullopt;
}

FindingKind kind_of(addon::LoadFinding::Kind kind) {
    using Load = addon::LoadFinding::Kind;
    switch (kind) {
        case Load::toc_unreadable:
            return Kind::toc_unreadable;
        case Load::toc_line:
            return Kind::toc_line;
        case Load::xml_unreadable:
            return Kind::xml_unreadable;
        case Load::xml_problem:
            return Kind::xml_problem;
        case Load::missing_file:
            return Kind::missing_file;
        case Load::nested_addon:
            return Kind::nested_addon;
        case Load::placeholders:
            return Kind::placeholders;
        case Load::kept_blocks:
            return Kind::kept_blocks;
        case Load::no_interface:
            return Kind::no_interface;
        case Load::flavour_interfaces_only:
            return Kind::flavour_interfaces_only;
        case Load::toc_split:
            return Kind::toc_split;
        case Load::keywords_left:
            return Kind::keywords_left;
        case Load::unpaired_block:
            return Kind::unpaired_block;
    }
    return Kind::toc_unreadable;
}

Finding load_check_finding(std::string folder, addon::LoadFinding load) {
    const FindingKind kind = kind_of(load.kind);
    return Finding{.kind = kind, .folder = std::move(folder), .load = std::move(load)};
}

std::string archive_path_of(const Finding& finding) {
    if (finding.folder.empty()) return finding.load.file;
    if (finding.load.file.empty()) return finding.folder;
    return finding.folder + "/" + finding.load.file;
}

}  // namespace kistel
