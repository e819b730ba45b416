#pragma once

// One external as a package file lists it, for the tests of fetching.

#include <string>
#include <utility>

#include "externals/external_source.h"

namespace kistel::test {

inline ExternalRequest req(std::string path, std::string url, std::string tag = "",
                           std::string branch = "", std::string commit = "",
                           std::string type = "") {
    ExternalRequest request;
    request.path = std::move(path);
    request.url = std::move(url);
    request.tag = std::move(tag);
    request.branch = std::move(branch);
    request.commit = std::move(commit);
    request.type = std::move(type);
    return request;
}

}  // namespace kistel::test
