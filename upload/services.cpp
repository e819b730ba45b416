#include "upload/services.h"

#include <algorithm>

#include "platform/http.h"

namespace kistel::upload {

namespace {

bool all_of(std::string_view text, bool (*allowed)(char)) {
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), allowed);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Four decimal parts of 0 to 255 without leading zeros: "127.0.0.1", not "127.1" or
// "0177.0.0.1", which some resolvers read otherwise.
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    std::size_t start = 0;
    int first = -1;
    while (start <= host.size()) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, dot - start);
        if (part.empty() || part.size() > 3 || !all_of(part, is_digit)) return false;
        if (part.size() > 1 && part[0] == '0') return false;
        const int value = std::stoi(std::string(part));
        if (value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        start = dot + 1;
        if (dot == host.size()) break;
    }
    return parts == 4 && first == 127;
}

}  // namespace

std::string_view service_key(Service service) {
    switch (service) {
        case Service::curseforge:
            return "curseforge";
        case Service::wago:
            return "wago";
        case Service::wowinterface:
            return "wowinterface";
    }
    return {};
}

std::optional<Service> service_from_key(std::string_view key) {
    for (Service service : all_services) {
        if (service_key(service) == key) return service;
    }
    return std::nullopt;
}

std::string_view service_title(Service service) {
    switch (service) {
        case Service::curseforge:
            return "CurseForge";
        case Service::wago:
            return "Wago";
        case Service::wowinterface:
            return "WoWInterface";
    }
    return {};
}

std::string_view token_variable(Service service) {
    switch (service) {
        case Service::curseforge:
            return "CF_API_KEY";
        case Service::wago:
            return "WAGO_API_TOKEN";
        case Service::wowinterface:
            return "WOWI_API_TOKEN";
    }
    return {};
}

std::string_view service_origin(Service service) {
    switch (service) {
        case Service::curseforge:
            return "https://wow.curseforge.com";
        case Service::wago:
            return "https://addons.wago.io";
        case Service::wowinterface:
            return "https://api.wowinterface.com";
    }
    return {};
}

std::string versions_path(Service service) {
    switch (service) {
        case Service::curseforge:
            return "/api/game/versions";
        case Service::wago:
            return "/api/data/game";
        case Service::wowinterface:
            return "/addons/compatible.json";
    }
    return {};
}

std::string upload_path(Service service, std::string_view project_id) {
    switch (service) {
        case Service::curseforge:
            return "/api/projects/" + std::string(project_id) + "/upload-file";
        case Service::wago:
            return "/api/projects/" + std::string(project_id) + "/version";
        case Service::wowinterface:
            return "/addons/update";
    }
    return {};
}

bool valid_project_id(Service service, std::string_view id) {
    return service == Service::wago ? all_of(id, is_alnum) : all_of(id, is_digit);
}

bool parse_service_list(std::string_view text, std::vector<Service>& services, std::string& error) {
    services.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view key = text.substr(start, comma - start);
        const std::optional<Service> service = service_from_key(key);
        if (!service) {
            error = "unbekannter Dienst: '" + std::string(key) +
                    "' (bekannt: curseforge, wago, wowinterface)";
            return false;
        }
        if (std::find(services.begin(), services.end(), *service) == services.end()) {
            services.push_back(*service);
        }
        start = comma + 1;
    }
    return true;
}

bool loopback_test_server(const std::string& url, std::string& origin, std::string& error) {
    const UrlParts parts = parse_url(url);
    const bool plain = parts.ok && url.find('@') == std::string::npos &&
                       (parts.path.empty() || parts.path == "/") &&
                       url.find('?') == std::string::npos && url.find('#') == std::string::npos;
    const bool loopback = plain && (is_loopback_ipv4(parts.host) || parts.host == "::1");
    if (!loopback) {
        error =
            "KISTEL_UPLOAD_TEST_SERVER nur für 127.0.0.1 bis 127.255.255.255 oder [::1], "
            "als Adresse geschrieben: " +
            url;
        return false;
    }
    origin = parts.scheme + "://" + (parts.host == "::1" ? std::string("[::1]") : parts.host) +
             (parts.port.empty() ? std::string() : ":" + parts.port);
    return true;
}

}  // namespace kistel::upload
