#include "write/release_file_values.h"

#include <utility>

#include "base/wildcard.h"
#include "write/release_build.h"

namespace kistel {

SharedFileCommits::SharedFileCommits(std::filesystem::path git_folder,
                                     std::vector<std::string> names,
                                     std::function<bool()> cancelled)
    : git_folder_(std::move(git_folder)),
      names_(std::move(names)),
      cancelled_(std::move(cancelled)) {}

const FileCommit* SharedFileCommits::find(std::string_view name) {
    const std::lock_guard lock(mutex_);
    if (!commits_) {
        // Which of the other files hold file keywords is not known yet: git is asked about
        // all of them now, and never again. A git that fails leaves every file without one.
        commits_.emplace();
        read_file_commits(git_folder_, names_, cancelled_, *commits_);
        names_.clear();
        names_.shrink_to_fit();
    }
    const auto found = commits_->find(name);
    return found == commits_->end() ? nullptr : &found->second;
}

std::vector<std::string> release_source_names(const ArchivePlan& plan) {
    std::vector<std::string> names;
    for (const PlannedEntry& entry : plan.entries) {
        if (plan.is_dir(entry)) continue;
        const FileEntry file = plan.file_of(entry);
        if (file.root() != 0) continue;
        // A plain-copy pattern names the file or a folder it lies in.
        if (wildcard_names_path(plan.plain_copy, file.relative_name())) continue;
        const TopFolder& folder = plan.folders[entry.folder];
        if (addon::keyword_file_kind(inside_name(plan.files, folder, folder.items[entry.item]))) {
            names.emplace_back(file.relative_name());
        }
    }
    return names;
}

const addon::ReleaseValues& ReleaseFileValues::of(const FileEntry& source, std::string_view bytes) {
    if (source.root() != 0) {
        const std::size_t library = source.root() - 1u;
        if (library < origins_.libraries.size()) return origins_.libraries[library];
        file_ = library_values({}, run_);
        return file_;
    }
    if (!origins_.file_commits || bytes.find("@file-") == std::string_view::npos) return run_;
    file_ = run_;
    if (const FileCommit* commit = origins_.file_commits->find(source.relative_name())) {
        set_file_values(*commit, file_);
    }
    return file_;
}

}  // namespace kistel
