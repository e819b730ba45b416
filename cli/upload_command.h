#pragma once

// kistel-pack --upload: the archive a run has just stored goes to the services its TOC
// files name, with the tokens from the environment the build service reads them from.

#include <string>

#include "findings/pack_types.h"
#include "upload/upload_run.h"

namespace kistel {

struct UploadCall {
    std::string services;  // "curseforge,wago"; empty: those the archive names
    bool check = false;    // show what would be sent, send nothing
    bool json = false;     // the report goes into the run's JSON object, not to the terminal
};

// False, with `error` for the usage, when the service list names an unknown service.
bool check_upload_services(const std::string& services, std::string& error);

// Uploads the run's archive (a finished run's result) and reports on standard error, or
// with `json` leaves the report for the JSON object. `exit_code` is 0 when every service
// took it (or, checking, could), 3 when the archive is not ready, 4 when an upload was
// refused or failed, 130 or 143 when a stop signal ended it.
upload::UploadReport upload_run_archive(const PackResult& result, const UploadCall& call,
                                        int& exit_code);

// The run's JSON object with "uploads" (one object per service) and, when nothing was
// tried, "upload_message" added at its end.
std::string with_uploads(std::string result_json, const upload::UploadReport& report);

}  // namespace kistel
