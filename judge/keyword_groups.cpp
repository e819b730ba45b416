#include "judge/keyword_groups.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addon/build_service_keywords.h"

namespace kistel {

namespace {

using Kind = FindingKind;

bool is_keyword_finding(const Finding& finding) {
    return finding.kind == Kind::keywords_left || finding.kind == Kind::placeholders;
}

// One keyword of one kind, with the files it stands in; once merged, the keywords that
// stand in the same files and are filled in alike.
struct KeywordGroup {
    Kind kind;
    std::vector<addon::KeywordLeft> keywords;
    std::vector<std::string> files;
};

// Keywords filled in alike that stand in the same files are one line: a file that holds
// "@project-version@" and "@debug@" is named once for both.
std::vector<KeywordGroup> merged(std::vector<KeywordGroup> groups) {
    std::vector<KeywordGroup> kept;
    for (KeywordGroup& group : groups) {
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const KeywordGroup& k) {
            return k.kind == group.kind && k.files == group.files &&
                   k.keywords.front().fill == group.keywords.front().fill;
        });
        if (same == kept.end()) {
            kept.push_back(std::move(group));
        } else {
            same->keywords.push_back(std::move(group.keywords.front()));
        }
    }
    return kept;
}

void add_to(std::vector<KeywordGroup>& groups, Kind kind, const addon::KeywordLeft& keyword,
            const std::string& file) {
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const KeywordGroup& g) {
        return g.kind == kind && g.keywords.front().keyword == keyword.keyword;
    });
    if (group == groups.end()) {
        groups.push_back({kind, {keyword}, {file}});
    } else if (std::find(group->files.begin(), group->files.end(), file) == group->files.end()) {
        group->files.push_back(file);
    }
}

Finding grouped_finding(KeywordGroup group) {
    Finding finding{.kind = group.kind};
    finding.load.kind = group.kind == Kind::placeholders ? addon::LoadFinding::Kind::placeholders
                                                         : addon::LoadFinding::Kind::keywords_left;
    finding.load.file = group.files.front();
    if (group.kind == Kind::placeholders) {
        for (const addon::KeywordLeft& keyword : group.keywords) {
            finding.load.names.push_back(keyword.keyword);
        }
    } else {
        finding.load.keywords = std::move(group.keywords);
    }
    finding.files = std::move(group.files);
    return finding;
}

}  // namespace

void group_keywords_left(Findings& findings) {
    std::vector<Finding>& loading = findings.section(FindingSection::loading);
    if (std::none_of(loading.begin(), loading.end(), is_keyword_finding)) return;
    std::vector<KeywordGroup> groups;
    std::vector<Finding> kept;
    kept.reserve(loading.size());
    // Where each kind's first finding stood among those kept.
    std::optional<std::size_t> placeholders_at;
    std::optional<std::size_t> keywords_at;
    for (Finding& finding : loading) {
        if (!is_keyword_finding(finding)) {
            kept.push_back(std::move(finding));
            continue;
        }
        std::optional<std::size_t>& at =
            finding.kind == Kind::placeholders ? placeholders_at : keywords_at;
        if (!at) at = kept.size();
        const std::string file = archive_path_of(finding);
        if (finding.kind == Kind::placeholders) {
            for (const std::string& name : finding.load.names) {
                if (addon::is_build_service_keyword(name)) {
                    add_to(groups, finding.kind, {name, addon::KeywordFill::release}, file);
                }
            }
        } else {
            for (const addon::KeywordLeft& keyword : finding.load.keywords) {
                if (addon::is_build_service_keyword(keyword.keyword)) {
                    add_to(groups, finding.kind, keyword, file);
                }
            }
        }
    }
    groups = merged(std::move(groups));
    // Each kind's groups where its first finding stood; the later place first, so that the
    // earlier one stays where it is.
    auto insert_kind = [&](Kind kind, std::size_t at) {
        std::vector<Finding> made;
        for (KeywordGroup& group : groups) {
            if (group.kind == kind) made.push_back(grouped_finding(std::move(group)));
        }
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at),
                    std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    };
    const bool placeholders_first =
        placeholders_at && (!keywords_at || *placeholders_at <= *keywords_at);
    if (placeholders_first) {
        if (keywords_at) insert_kind(Kind::keywords_left, *keywords_at);
        insert_kind(Kind::placeholders, *placeholders_at);
    } else {
        if (placeholders_at) insert_kind(Kind::placeholders, *placeholders_at);
        insert_kind(Kind::keywords_left, *keywords_at);
    }
    loading = std::move(kept);
}

}  // namespace kistel
