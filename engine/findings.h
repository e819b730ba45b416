#pragma once

// What a run finds on its way, kept in sections so that the findings read in one order
// however the steps that find them are arranged.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pack_types.h"

namespace kistel {

// In the order the findings are shown, within the reasons the archive is not ready and
// within the rest.
enum class FindingSection : std::size_t {
    structure,  // each top folder's TOC files, a doubled folder, a name that differs
    package,    // what the package file names that the source lacks
    names,      // entry names that fold together
    versions,   // archives and history lines the numbering passed over
    loading,    // what the game would load from each addon folder
    writing,    // files that changed while they were copied
    history,    // the history line that could not be written
};

class Findings {
  public:
    // A finding; a blocking one makes the archive unfit for an upload.
    void add(FindingSection section, Finding finding) {
        if (finding.blocking) ready_ = false;
        sections_[index(section)].push_back(std::move(finding));
    }
    // A finding known only by its text; its kind is the section's.
    void add(FindingSection section, std::string text) {
        add(section, Finding{std::string(section_kind(section)), {}, {}, std::move(text), false});
    }
    void add(FindingSection section, std::vector<std::string> texts) {
        for (std::string& text : texts) add(section, std::move(text));
    }
    // Something makes the archive unfit for an upload that no blocking finding names.
    void mark_not_ready() { ready_ = false; }
    bool ready() const { return ready_; }

    // The findings of one section, for the steps that group them.
    std::vector<Finding>& section(FindingSection section) { return sections_[index(section)]; }

    // Every finding in the order shown: the reasons the archive is not ready first, then
    // the rest; within each, section by section, each kind together where it first comes.
    std::vector<Finding> all() const;
    // Their texts.
    std::vector<std::string> warnings() const;

    static std::string_view section_kind(FindingSection section);

  private:
    static constexpr std::size_t section_count = 7;
    static std::size_t index(FindingSection section) { return static_cast<std::size_t>(section); }

    std::array<std::vector<Finding>, section_count> sections_;
    bool ready_ = true;
};

}  // namespace kistel
