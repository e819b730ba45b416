#include "addon/toc_field.h"

#include "base/text.h"

namespace kistel::addon {

std::optional<std::pair<std::string_view, std::string_view>> toc_field(std::string_view raw) {
    std::string_view line = trim_white_space(raw);
    if (!line.starts_with("##")) return std::nullopt;
    line.remove_prefix(2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair{trim_white_space(line.substr(0, colon)),
                     trim_white_space(line.substr(colon + 1))};
}

}  // namespace kistel::addon
