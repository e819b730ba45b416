#pragma once

// Each service's upload request as its documentation asks for it, and what its answer
// says: CurseForge's upload-file (a "metadata" JSON part and the "file"), Wago's release
// upload (a "metadata" JSON part and the "file"), WoWInterface's update (form fields and
// the "updatefile"). The token is never part of a request built here: it is added as its
// header only when the request is sent.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/http.h"
#include "upload/archive_facts.h"
#include "upload/game_versions.h"
#include "upload/multipart.h"
#include "upload/services.h"

namespace kistel::upload {

// The release being uploaded: the stored version and what the archive says.
struct Release {
    std::int32_t version = 0;
    std::string label;         // the release version, else the archive's version text
    std::string release_type;  // "release", "beta" or "alpha"
    std::string zip_name;      // the archive's file name
    std::string archive;       // its bytes
    ArchiveFacts facts;
};

struct UploadRequest {
    Service service = Service::curseforge;
    std::string project_id;
    std::vector<FormPart> parts;               // the file's part last
    std::vector<std::string> game_versions;    // the service's IDs, as sent
    std::vector<std::string> unknown_patches;  // patches the service's list lacks
    HttpRequest http;                          // without the token's header
};

// The project ID the archive names for the service; empty when it names none.
std::string project_id_for(Service service, const ArchiveFacts& facts);

// Every patch of every TOC file of the archive.
std::vector<GamePatch> release_patches(const ArchiveFacts& facts);

// The request, made only from the release and the service's mapped versions; `origin` is
// the service's documented one or the checked test server. False, with `error` in German,
// when the service would refuse it anyway (no project ID, no game version it knows).
bool build_upload_request(Service service, const Release& release,
                          const std::vector<ServiceVersion>& list, const std::string& origin,
                          UploadRequest& request, std::string& error);

// The list request for the service's versions, without the token's header.
HttpRequest version_list_request(Service service, const std::string& origin);

// The header that carries the token: X-Api-Token, Authorization: Bearer, x-api-token.
HttpHeader token_header(Service service, const std::string& token);

// What a check shows: the address, the headers (the token's only by its name) and every
// part; the file's part by its name, type and size.
std::string request_preview(const UploadRequest& request);

struct UploadAnswer {
    bool ok = false;
    std::string file_id;  // the service's ID of the new file or release, where it gives one
    std::string url;      // its address, where it gives one
    std::string message;  // the service's own reason for a refusal
};

// The service's answer to an upload; `secret` is taken out of anything it echoes.
UploadAnswer read_upload_answer(Service service, const HttpResponse& response,
                                const std::string& secret);

}  // namespace kistel::upload
