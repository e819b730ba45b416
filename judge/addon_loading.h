#pragma once

// The load checks of a run's addon folders, as the run drives them: begun once the version
// is known, they read each folder's TOC files (with the packager keywords applied for a
// release build), which the archive then takes from memory; while the archive is written
// they listen for the XML files it holds; after it they judge.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "findings/findings.h"
#include "findings/pack_types.h"
#include "judge/load_checks.h"
#include "plan/archive_plan.h"
#include "platform/file_ops.h"
#include "write/archive_writing.h"
#include "write/release_file_values.h"

namespace kistel {

class LoadChecks {
  public:
    // Begins a check for every top folder with a TOC file at its top. The TOC files as the
    // archive is to hold them go into `prepared` (in entry order); those the keywords
    // changed are named in `rewritten`, as archive paths. A release's TOC files take their
    // values from `toc_values` when given (a library's TOC its library's, a TOC of the
    // addon its own last commit's file keywords); used only while begin runs.
    void begin(const ArchivePlan& plan, const LoadCheckOptions& options, const FileOps& files,
               PreparedFiles& prepared, std::vector<std::string>& rewritten,
               ReleaseFileValues* toc_values = nullptr);
    // Hands the checks the XML files the writer reads anyway.
    EntryListener listener();
    // Judges: the findings go into their section, the game versions of every TOC file into
    // `interfaces`. A source that holds several addons side by side, none at its top, is
    // named when nothing was checked.
    void finish(const ArchivePlan& plan, Findings& findings, std::vector<TocInterface>& interfaces);
    // Stops checks still under way, unfinished.
    void abandon() { checks_.clear(); }
    // The TOC files top folder `folder` holds in the archive, by name inside it, where a
    // release split TOC files into flavour TOCs; null where the archive holds those of
    // the source.
    const std::vector<std::string>* archive_tocs(std::size_t folder) const {
        return folder < archive_tocs_.size() && !archive_tocs_[folder].empty()
                   ? &archive_tocs_[folder]
                   : nullptr;
    }

  private:
    std::vector<std::vector<std::string>> archive_tocs_;  // per top folder, empty: unchanged
    // Where the checks read files of fetched libraries; the checks hold views into it.
    std::deque<std::string> elsewhere_;
    std::vector<std::unique_ptr<AddonLoadCheck>> checks_;  // one per top folder, or none
};

}  // namespace kistel
