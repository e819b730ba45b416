// Win32 side of the HTTP port: WinHTTP, which checks the server's certificate and host
// name against the system's own store before any byte of a request is sent.

// windows.h first: winhttp.h builds on its types.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <string>

#include "platform/http.h"

namespace kistel {

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return {};
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), units);
    return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr,
                        nullptr);
    return out;
}

struct Handle {
    HINTERNET handle = nullptr;
    Handle() = default;
    explicit Handle(HINTERNET h) : handle(h) {}
    ~Handle() {
        if (handle) WinHttpCloseHandle(handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

std::string failure(const char* step) {
    const DWORD code = GetLastError();
    std::string text = std::string("WinHTTP ") + step + ": Fehler " + std::to_string(code);
    if (code == ERROR_WINHTTP_TIMEOUT) text += " (Zeitlimit)";
    if (code == ERROR_WINHTTP_SECURE_FAILURE) text += " (Zertifikat nicht gültig)";
    return text;
}

struct CrackedUrl {
    bool ok = false;
    std::wstring scheme;
    std::wstring host;
    INTERNET_PORT port = 0;
    bool port_named = false;
    std::wstring path;  // with the query
    bool secure = false;
};

CrackedUrl crack(const std::string& url) {
    CrackedUrl cracked;
    const std::wstring text = wide(url);
    if (text.empty()) return cracked;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &parts)) return cracked;
    cracked.scheme.assign(parts.lpszScheme, parts.dwSchemeLength);
    cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    cracked.port = parts.nPort;
    cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    cracked.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) cracked.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // Whether the text names a port itself: after the host, a ":" before the path.
    const std::size_t host_end = text.find(cracked.host) + cracked.host.size();
    cracked.port_named = host_end < text.size() && text[host_end] == L':';
    cracked.ok = parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS;
    return cracked;
}

}  // namespace

HttpResponse http_send(const HttpRequest& request, const HttpControl& control) {
    HttpResponse response;
    const CrackedUrl url = crack(request.url);
    if (!url.ok || (!url.secure && !control.allow_plain_http)) {
        response.error = "Adresse nicht erlaubt";
        return response;
    }
    Handle session(WinHttpOpen(L"Kistel", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.handle) {
        // Older systems lack the automatic proxy setting.
        session.handle = WinHttpOpen(L"Kistel", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (!session.handle) {
        response.error = failure("WinHttpOpen");
        return response;
    }
    const int limit =
        static_cast<int>(std::min<long long>(control.time_limit.count() * 1000, 0x7fffffff));
    WinHttpSetTimeouts(session.handle, limit, std::min(limit, 30000), limit, limit);
    Handle connection(WinHttpConnect(session.handle, url.host.c_str(), url.port, 0));
    if (!connection.handle) {
        response.error = failure("WinHttpConnect");
        return response;
    }
    const std::wstring method = wide(request.method);
    Handle call(WinHttpOpenRequest(connection.handle, method.c_str(), url.path.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   url.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!call.handle) {
        response.error = failure("WinHttpOpenRequest");
        return response;
    }
    // No redirect is followed: the request goes where its address says.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(call.handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
    std::wstring headers;
    for (const HttpHeader& header : request.headers) {
        headers += wide(header.name) + L": " + wide(header.value) + L"\r\n";
    }
    const DWORD total = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(call.handle,
                            headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, total, 0)) {
        response.error = failure("WinHttpSendRequest");
        response.timed_out = GetLastError() == ERROR_WINHTTP_TIMEOUT;
        return response;
    }
    // The body in pieces, so that progress is told and a cancel is heard between them.
    constexpr std::size_t piece = 64 * 1024;
    for (std::size_t sent = 0; sent < request.body.size();) {
        if (control.cancelled && control.cancelled()) {
            response.cancelled = true;
            response.error = "abgebrochen";
            return response;
        }
        const DWORD length = static_cast<DWORD>(std::min(piece, request.body.size() - sent));
        DWORD written = 0;
        if (!WinHttpWriteData(call.handle, request.body.data() + sent, length, &written) ||
            written == 0) {
            response.error = failure("WinHttpWriteData");
            response.timed_out = GetLastError() == ERROR_WINHTTP_TIMEOUT;
            return response;
        }
        sent += written;
        if (control.progress) control.progress(sent, request.body.size());
    }
    if (!WinHttpReceiveResponse(call.handle, nullptr)) {
        response.error = failure("WinHttpReceiveResponse");
        response.timed_out = GetLastError() == ERROR_WINHTTP_TIMEOUT;
        return response;
    }
    DWORD status = 0;
    DWORD size = sizeof(status);
    WinHttpQueryHeaders(call.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    constexpr std::size_t answer_limit = 16u << 20;
    for (;;) {
        if (control.cancelled && control.cancelled()) {
            response.cancelled = true;
            response.error = "abgebrochen";
            return response;
        }
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(call.handle, &available)) {
            response.error = failure("WinHttpQueryDataAvailable");
            return response;
        }
        if (available == 0) break;
        if (response.body.size() + available > answer_limit) {
            response.error = "Antwort zu groß";
            return response;
        }
        const std::size_t start = response.body.size();
        response.body.resize(start + available);
        DWORD got = 0;
        if (!WinHttpReadData(call.handle, response.body.data() + start, available, &got)) {
            response.error = failure("WinHttpReadData");
            return response;
        }
        response.body.resize(start + got);
    }
    response.answered = true;
    response.status = static_cast<long>(status);
    return response;
}

UrlParts parse_url(const std::string& url) {
    UrlParts parts;
    const CrackedUrl cracked = crack(url);
    if (!cracked.ok) return parts;
    parts.scheme = narrow(cracked.scheme.data(), cracked.scheme.size());
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    parts.host = narrow(cracked.host.data(), cracked.host.size());
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    }
    if (cracked.port_named) parts.port = std::to_string(cracked.port);
    parts.path = narrow(cracked.path.data(), cracked.path.size());
    if (parts.path.empty()) parts.path = "/";
    parts.ok = !parts.host.empty();
    return parts;
}

}  // namespace kistel
