#include "addon/build_service_keywords.h"

#include <algorithm>
#include <array>
#include <string>

#include "addon/packager_keywords.h"
#include "base/text.h"

namespace kistel::addon {

namespace {

using Source = KeywordSource;

constexpr std::array<ServiceKeyword, 19> keyword_table{{
    {"@project-version@", Source::project},
    {"@project-revision@", Source::project},
    {"@project-hash@", Source::project},
    {"@project-abbreviated-hash@", Source::project},
    {"@project-author@", Source::project},
    {"@project-date-iso@", Source::project},
    {"@project-date-integer@", Source::project},
    {"@project-timestamp@", Source::project},
    {"@build-date@", Source::build},
    {"@build-date-iso@", Source::build},
    {"@build-date-integer@", Source::build},
    {"@build-timestamp@", Source::build},
    {"@file-revision@", Source::file},
    {"@file-hash@", Source::file},
    {"@file-abbreviated-hash@", Source::file},
    {"@file-author@", Source::file},
    {"@file-date-iso@", Source::file},
    {"@file-date-integer@", Source::file},
    {"@file-timestamp@", Source::file},
}};

}  // namespace

std::span<const ServiceKeyword> build_service_keywords() {
    return keyword_table;
}

bool is_build_service_keyword(std::string_view keyword) {
    if (keyword == localization_keyword) return true;
    if (std::any_of(keyword_table.begin(), keyword_table.end(),
                    [keyword](const ServiceKeyword& known) { return known.keyword == keyword; })) {
        return true;
    }
    if (keyword.size() < 3 || keyword.front() != '@' || keyword.back() != '@') return false;
    std::string name = to_lower_ascii(keyword.substr(1, keyword.size() - 2));
    if (name.starts_with("end-")) name.erase(0, 4);
    return block_runs(name, Flavour::retail).has_value();
}

}  // namespace kistel::addon
