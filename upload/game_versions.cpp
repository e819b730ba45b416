#include "upload/game_versions.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "upload/json_value.h"

namespace kistel::upload {

namespace {

std::string game_type_of(int major) {
    switch (major) {
        case 1:
            return "classic";
        case 2:
            return "bc";
        case 3:
            return "wotlk";
        case 4:
            return "cata";
        case 5:
            return "mop";
        default:
            return "retail";
    }
}

std::filesystem::path cache_file(const std::filesystem::path& folder, Service service) {
    return folder / (std::string(service_key(service)) + "-versions.json");
}

}  // namespace

std::optional<GamePatch> game_patch(std::string_view value) {
    if (value.size() < 5 || value.size() > 6 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int number = std::stoi(std::string(value));
    const int major = number / 10000;
    const int minor = number / 100 % 100;
    const int patch = number % 100;
    if (major == 0) return std::nullopt;
    return GamePatch{
        std::string(value),
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
        game_type_of(major)};
}

std::vector<GamePatch> game_patches(const std::vector<std::string>& interface_values) {
    std::vector<GamePatch> patches;
    for (const std::string& value : interface_values) {
        const std::optional<GamePatch> patch = game_patch(value);
        if (!patch) continue;
        const bool known = std::any_of(patches.begin(), patches.end(),
                                       [&](const GamePatch& p) { return p.patch == patch->patch; });
        if (!known) patches.push_back(*patch);
    }
    return patches;
}

std::optional<std::vector<ServiceVersion>> parse_version_list(Service service,
                                                              std::string_view answer) {
    const std::optional<JsonValue> json = parse_json(answer);
    if (!json) return std::nullopt;
    std::vector<ServiceVersion> list;
    switch (service) {
        case Service::curseforge:
            // [{"id":12345,"gameVersionTypeID":517,"name":"11.2.0","slug":"11-2-0"}, …]
            if (!json->is(JsonValue::Kind::array)) return std::nullopt;
            for (const JsonValue& item : json->items) {
                const JsonValue* id = item.member("id");
                if (!id || !id->is(JsonValue::Kind::number)) continue;
                list.push_back({id->text, item.member_text("name"), {}});
            }
            return list;
        case Service::wago: {
            // {"patches":{"retail":["11.2.0", …],"classic":["1.15.7", …], …}}
            const JsonValue* patches = json->member("patches");
            if (!patches || !patches->is(JsonValue::Kind::object)) return std::nullopt;
            for (const auto& [game_type, values] : patches->members) {
                if (!values.is(JsonValue::Kind::array)) continue;
                for (const JsonValue& value : values.items) {
                    if (value.is(JsonValue::Kind::string)) {
                        list.push_back({value.text, value.text, game_type});
                    }
                }
            }
            return list;
        }
        case Service::wowinterface:
            // [{"id":"11.2.0","name":"…","interface":"110200","default":true}, …]
            if (!json->is(JsonValue::Kind::array)) return std::nullopt;
            for (const JsonValue& item : json->items) {
                const std::string id = item.member_text("id");
                if (!id.empty()) list.push_back({id, id, {}});
            }
            return list;
    }
    return std::nullopt;
}

std::vector<ServiceVersion> map_patches(const std::vector<GamePatch>& patches,
                                        const std::vector<ServiceVersion>& list,
                                        std::vector<std::string>& unknown) {
    std::vector<ServiceVersion> mapped;
    for (const GamePatch& patch : patches) {
        bool found = false;
        for (const ServiceVersion& version : list) {
            if (version.patch != patch.patch) continue;
            if (!version.game_type.empty() && version.game_type != patch.game_type) continue;
            found = true;
            ServiceVersion taken = version;
            if (taken.game_type.empty()) taken.game_type = patch.game_type;
            mapped.push_back(std::move(taken));
        }
        if (!found) unknown.push_back(patch.patch);
    }
    return mapped;
}

std::optional<std::string> cached_version_list(const std::filesystem::path& folder,
                                               Service service) {
    if (folder.empty()) return std::nullopt;
    const std::filesystem::path file = cache_file(folder, service);
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) {
        return std::nullopt;
    }
    const auto written = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    const auto now = std::filesystem::file_time_type::clock::now();
    if (written > now || now - written >= cache_lifetime) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return std::nullopt;
    return text;
}

void store_version_list(const std::filesystem::path& folder, Service service,
                        std::string_view answer) {
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return;
    // Written beside the file, then put in its place, so a reader never sees half a list.
    const std::filesystem::path file = cache_file(folder, service);
    std::filesystem::path part = file;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
        if (!out) {
            std::filesystem::remove(part, error);
            return;
        }
    }
    std::filesystem::rename(part, file, error);
    if (error) std::filesystem::remove(part, error);
}

}  // namespace kistel::upload
