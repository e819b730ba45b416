#pragma once

// From a TOC file's interface values to the game versions each service knows: the value
// as a patch number (110200 gives 11.2.0), its game type, and each service's own list of
// versions read from its answer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upload/services.h"

namespace kistel::upload {

struct GamePatch {
    std::string interface_value;  // as the TOC writes it, "110200"
    std::string patch;            // "11.2.0"
    std::string game_type;        // "retail", "classic", "bc", "wotlk", "cata", "mop"

    friend bool operator==(const GamePatch&, const GamePatch&) = default;
};

// The patch an interface value stands for; nothing for a value that is not 5 or 6 digits.
std::optional<GamePatch> game_patch(std::string_view interface_value);

// Every distinct patch of the values, in the order first named.
std::vector<GamePatch> game_patches(const std::vector<std::string>& interface_values);

// One version a service lists: its own ID for it (CurseForge's number, WoWInterface's
// text) and the patch it stands for, with the game type where the list says it.
struct ServiceVersion {
    std::string id;
    std::string patch;
    std::string game_type;  // Wago's lists name it; empty for the others
};

// The versions in a service's answer to its list request; nothing when the answer is not
// the list that service documents.
std::optional<std::vector<ServiceVersion>> parse_version_list(Service service,
                                                              std::string_view answer);

// The service's IDs for the patches: for CurseForge and WoWInterface the versions whose
// patch is one of them, for Wago the patches it lists for their game type. `unknown`
// gets the patches the list lacks.
std::vector<ServiceVersion> map_patches(const std::vector<GamePatch>& patches,
                                        const std::vector<ServiceVersion>& list,
                                        std::vector<std::string>& unknown);

// The list cache: one file per service in `folder`, its answer as it came. A file older
// than `cache_lifetime` (or dated in the future) is not used.
inline constexpr std::chrono::hours cache_lifetime{24};
std::optional<std::string> cached_version_list(const std::filesystem::path& folder,
                                               Service service);
void store_version_list(const std::filesystem::path& folder, Service service,
                        std::string_view answer);

}  // namespace kistel::upload
