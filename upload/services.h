#pragma once

// The three services an archive can go to, their documented hosts and paths, and where a
// token for each is found.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kistel::upload {

enum class Service { curseforge, wago, wowinterface };

inline constexpr Service all_services[] = {Service::curseforge, Service::wago,
                                           Service::wowinterface};

// "curseforge", "wago", "wowinterface": the names on the command line and in the record.
std::string_view service_key(Service service);
std::optional<Service> service_from_key(std::string_view key);
// "CurseForge", "Wago", "WoWInterface".
std::string_view service_title(Service service);
// The variable the terminal reads the token from: CF_API_KEY, WAGO_API_TOKEN,
// WOWI_API_TOKEN.
std::string_view token_variable(Service service);

// "https://wow.curseforge.com", "https://addons.wago.io", "https://api.wowinterface.com".
std::string_view service_origin(Service service);
std::string versions_path(Service service);
std::string upload_path(Service service, std::string_view project_id);

// A project ID as each service gives them (CurseForge and WoWInterface: digits; Wago:
// letters and digits), so that nothing a TOC says can reach into the address.
bool valid_project_id(Service service, std::string_view id);

// The services of a "--upload=curseforge,wago" list; false, with `error` naming the
// unknown one, for a name that is none of them.
bool parse_service_list(std::string_view text, std::vector<Service>& services, std::string& error);

// Whether `url` may stand in for the services: http or https to 127.0.0.0/8 or ::1
// written as an address, nothing but "/" after it. A host name, "localhost" too, is
// refused: what it resolves to is up to the system's resolver, not to this check.
// On success `origin` is the scheme, host and port to put before each path.
bool loopback_test_server(const std::string& url, std::string& origin, std::string& error);

}  // namespace kistel::upload
