#include "upload/services.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kistel::upload {
namespace {

TEST(Services, OnlyThisMachinesOwnAddressesStandInForTheServices) {
    struct Case {
        const char* url;
        const char* origin;  // nullptr: refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://127.255.3.4", "http://127.255.3.4"},
        {"https://127.0.0.1:443", "https://127.0.0.1:443"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://10.0.0.1:8080", nullptr},
        {"http://128.0.0.1", nullptr},
        {"http://example.com", nullptr},
        {"http://localhost:8080", nullptr},
        {"http://127.0.0.1.evil.example", nullptr},
        {"http://127.0.0.1@evil.example", nullptr},
        {"http://evil.example#@127.0.0.1", nullptr},
        {"http://127.0.0.1:8080/api", nullptr},
        {"http://127.0.0.1:8080/?x=1", nullptr},
        {"http://[::2]:80", nullptr},
        {"http://[::ffff:127.0.0.1]:80", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"file:///etc/passwd", nullptr},
        {"127.0.0.1:8080", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string origin;
        std::string error;
        const bool accepted = loopback_test_server(c.url, origin, error);
#ifdef _WIN32
        // A bracketed IPv6 address may be refused where the system's URL parser (Wine's)
        // takes it apart wrongly; accepted, it must be exactly this origin.
        if (std::string_view(c.url).find('[') != std::string_view::npos && c.origin) {
            if (accepted) EXPECT_EQ(origin, c.origin);
            continue;
        }
#endif
        EXPECT_EQ(accepted, c.origin != nullptr) << origin;
        if (c.origin) {
            EXPECT_EQ(origin, c.origin);
        } else {
            EXPECT_NE(error.find("KISTEL_UPLOAD_TEST_SERVER"), std::string::npos);
        }
    }
}

TEST(Services, ProjectIdsCannotReachIntoTheAddress) {
    struct Case {
        Service service;
        const char* id;
        bool valid;
    };
    const Case cases[] = {
        {Service::curseforge, "123456", true},
        {Service::curseforge, "12a", false},
        {Service::curseforge, "../1", false},
        {Service::curseforge, "", false},
        {Service::wago, "as3Dfg57", true},
        {Service::wago, "as3/../x", false},
        {Service::wago, "a b", false},
        {Service::wago, "a?x=1", false},
        {Service::wowinterface, "8163", true},
        {Service::wowinterface, "8163#", false},
        {Service::curseforge, "1234567890123456789012345678901234567890123456789012345678901234567",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(valid_project_id(c.service, c.id), c.valid);
    }
    EXPECT_EQ(upload_path(Service::curseforge, "123"), "/api/projects/123/upload-file");
    EXPECT_EQ(upload_path(Service::wago, "as3Dfg57"), "/api/projects/as3Dfg57/version");
    EXPECT_EQ(upload_path(Service::wowinterface, "8163"), "/addons/update");
}

TEST(Services, ServiceListsAndNames) {
    std::vector<Service> services;
    std::string error;
    EXPECT_TRUE(parse_service_list("wago,curseforge,wago", services, error));
    EXPECT_EQ(services, (std::vector<Service>{Service::wago, Service::curseforge}));
    for (const char* bad : {"", "wago,", "CurseForge", "wago,github", " wago"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_service_list(bad, services, error));
        EXPECT_NE(error.find("unbekannter Dienst"), std::string::npos);
    }
    for (Service service : all_services) {
        EXPECT_EQ(service_from_key(service_key(service)), service);
        EXPECT_TRUE(std::string(service_origin(service)).starts_with("https://"));
    }
    EXPECT_EQ(token_variable(Service::curseforge), "CF_API_KEY");
    EXPECT_EQ(token_variable(Service::wago), "WAGO_API_TOKEN");
    EXPECT_EQ(token_variable(Service::wowinterface), "WOWI_API_TOKEN");
}

}  // namespace
}  // namespace kistel::upload
