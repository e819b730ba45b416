#pragma once

// What a run finds on its way, kept in sections so that the findings read in one order
// however the steps that find them are arranged.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "findings/finding.h"

namespace kistel {

class Findings {
  public:
    // A finding, into its kind's section; a blocking one makes the archive unfit for an
    // upload.
    void add(Finding finding) {
        if (blocks_upload(finding.kind)) ready_ = false;
        sections_[index(section_of(finding.kind))].push_back(std::move(finding));
    }
    // Something makes the archive unfit for an upload that no blocking finding names.
    void mark_not_ready() { ready_ = false; }
    bool ready() const { return ready_; }

    // The findings of one section, for the steps that group them.
    std::vector<Finding>& section(FindingSection section) { return sections_[index(section)]; }

    // Every finding in the order shown: the reasons the archive is not ready first, then
    // the rest; within each, section by section, each kind together where it first comes.
    std::vector<Finding> all() const;
    // Their texts (findings/finding_text.h).
    std::vector<std::string> warnings() const;

  private:
    static constexpr std::size_t section_count = 7;
    static std::size_t index(FindingSection section) { return static_cast<std::size_t>(section); }

    std::array<std::vector<Finding>, section_count> sections_;
    bool ready_ = true;
};

}  // namespace kistel
