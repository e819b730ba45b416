#pragma once

// A multipart/form-data body (RFC 7578): text fields and one file, each a part of its own.

#include <string>
#include <string_view>
#include <vector>

namespace kistel::upload {

struct FormPart {
    std::string name;
    std::string value;
    std::string file_name;     // set for the file's part
    std::string content_type;  // empty: none stated (a text field)
};

struct MultipartBody {
    std::string boundary;
    std::string content_type;  // "multipart/form-data; boundary=…"
    std::string body;
};

// The body of the parts in order. The boundary is one that none of the values holds.
MultipartBody multipart_body(const std::vector<FormPart>& parts);

}  // namespace kistel::upload
