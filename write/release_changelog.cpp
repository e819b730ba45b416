#include "write/release_changelog.h"

#include <algorithm>
#include <utility>

#include "platform/utf8.h"
#include "reading/whole_file.h"

namespace kistel {

namespace {

std::string entry_path(const ArchivePlan& plan, std::size_t index) {
    std::string path;
    plan.name_of(index).write_into(path);
    return path;
}

// The plan's entry of the source file `relative_name` (a path below the source folder).
std::optional<std::size_t> entry_of_source(const ArchivePlan& plan,
                                           std::string_view relative_name) {
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& entry = plan.entries[i];
        if (plan.is_dir(entry)) continue;
        const FileEntry file = plan.file_of(entry);
        if (file.root() == 0 && file.relative_name() == relative_name) return i;
    }
    return std::nullopt;
}

// The package folder's own entry: the top folder of the package's name, else the first.
std::optional<std::size_t> package_folder_entry(const ArchivePlan& plan) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& entry = plan.entries[i];
        if (entry.item != PlannedEntry::top_folder_itself) continue;
        if (plan.folders[entry.folder].name == plan.package_name) return i;
        if (!first) first = i;
    }
    return first;
}

// The day of an ISO date ("2027-01-03T12:00:00Z" -> "2027-01-03").
std::string day_of(const std::string& iso) {
    return iso.size() >= 10 ? iso.substr(0, 10) : iso;
}

}  // namespace

std::optional<ReleaseChangelog> release_changelog(const ArchivePlan& plan,
                                                  const addon::ReleaseValues& values,
                                                  const GitVersion* git,
                                                  const std::function<bool()>& cancelled,
                                                  const FileOps& files) {
    const std::filesystem::path& source = plan.files.source_folder();
    if (!plan.manual_changelog.empty()) {
        ReleaseChangelog changelog;
        ReadFailure failure;
        if (read_whole_file(files, source / path_from_utf8(plan.manual_changelog), changelog.text,
                            failure)) {
            changelog.markup = plan.changelog_markup.empty() ? "text" : plan.changelog_markup;
            if (const auto entry = entry_of_source(plan, plan.manual_changelog)) {
                changelog.archive_path = entry_path(plan, *entry);
            }
            return changelog;
        }
    }
    if (git == nullptr) return std::nullopt;
    // A tagged commit's changelog runs from the tag before its own; an untagged one's from
    // the nearest tag.
    const std::string since =
        git->tagged ? read_previous_tag(source, git->tag, cancelled) : git->tag;
    std::vector<std::string> messages;
    if (!read_commit_messages(source, since, cancelled, messages)) return std::nullopt;
    ReleaseChangelog changelog;
    const std::string& title =
        plan.changelog_title.empty() ? plan.package_name : plan.changelog_title;
    changelog.text = changelog_markdown(title, values.version, day_of(values.date_iso), messages);
    changelog.markup = "markdown";
    changelog.made = true;
    return changelog;
}

void add_changelog(const ArchivePlan& plan, ReleaseChangelog& changelog, PreparedFiles& prepared) {
    const std::optional<std::size_t> folder = package_folder_entry(plan);
    if (!folder) return;
    const std::string folder_name = plan.folders[plan.entries[*folder].folder].name;
    const std::string path = folder_name + "/" + std::string(changelog_file_name);
    changelog.archive_path = path;
    auto at = [&prepared](std::size_t entry) {
        return std::lower_bound(
            prepared.begin(), prepared.end(), entry,
            [](const PreparedFile& file, std::size_t index) { return file.entry < index; });
    };
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        if (plan.entries[i].folder != plan.entries[*folder].folder || plan.is_dir(plan.entries[i]))
            continue;
        if (entry_path(plan, i) != path) continue;
        const auto found = at(i);
        if (found != prepared.end() && found->entry == i) {
            found->bytes = changelog.text;
            found->omitted = false;
        } else {
            prepared.insert(found, PreparedFile{i, changelog.text});
        }
        return;
    }
    const auto found = at(*folder);
    if (found != prepared.end() && found->entry == *folder) {
        found->after.emplace_back(changelog_file_name, changelog.text);
    } else {
        prepared.insert(
            found, PreparedFile{.entry = *folder,
                                .bytes = {},
                                .omitted = false,
                                .after = {{std::string(changelog_file_name), changelog.text}}});
    }
}

}  // namespace kistel
