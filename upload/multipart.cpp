#include "upload/multipart.h"

#include <algorithm>
#include <cstdint>

namespace kistel::upload {

namespace {

// A name inside a quoted header parameter: quotes and line ends would end it early.
std::string quoted(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

std::string hex(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = digits[value & 15];
    return out;
}

bool held_by_any(const std::vector<FormPart>& parts, std::string_view boundary) {
    return std::any_of(parts.begin(), parts.end(), [&](const FormPart& part) {
        return part.value.find(boundary) != std::string::npos;
    });
}

}  // namespace

MultipartBody multipart_body(const std::vector<FormPart>& parts) {
    // Derived from the content, so the same parts give the same body; changed until no
    // value holds it.
    std::uint64_t seed = 1469598103934665603ull;
    for (const FormPart& part : parts) {
        for (std::size_t i = 0; i < std::min<std::size_t>(part.value.size(), 4096); ++i) {
            seed = (seed ^ static_cast<unsigned char>(part.value[i])) * 1099511628211ull;
        }
    }
    MultipartBody result;
    do {
        result.boundary = "----KistelFormBoundary" + hex(seed);
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    } while (held_by_any(parts, result.boundary));
    result.content_type = "multipart/form-data; boundary=" + result.boundary;

    std::size_t size = 0;
    for (const FormPart& part : parts) size += part.value.size() + 256;
    result.body.reserve(size);
    for (const FormPart& part : parts) {
        result.body += "--" + result.boundary + "\r\n";
        result.body += "Content-Disposition: form-data; name=\"" + quoted(part.name) + "\"";
        if (!part.file_name.empty()) result.body += "; filename=\"" + quoted(part.file_name) + "\"";
        result.body += "\r\n";
        if (!part.content_type.empty())
            result.body += "Content-Type: " + part.content_type + "\r\n";
        result.body += "\r\n";
        result.body += part.value;
        result.body += "\r\n";
    }
    result.body += "--" + result.boundary + "--\r\n";
    return result;
}

}  // namespace kistel::upload
