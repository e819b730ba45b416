#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace kistel {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest* request = nullptr;
    const HttpControl* control = nullptr;
    std::size_t sent = 0;
    std::string answer;
    bool cancelled = false;
};

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* data) {
    Transfer& transfer = *static_cast<Transfer*>(data);
    const std::string& body = transfer.request->body;
    const std::size_t length = std::min(size * count, body.size() - transfer.sent);
    std::copy_n(body.data() + transfer.sent, length, buffer);
    transfer.sent += length;
    if (transfer.control->progress) transfer.control->progress(transfer.sent, body.size());
    return length;
}

std::size_t write_answer(char* buffer, std::size_t size, std::size_t count, void* data) {
    Transfer& transfer = *static_cast<Transfer*>(data);
    // An answer is a short JSON text; one far beyond that is no answer of these services.
    constexpr std::size_t answer_limit = 16u << 20;
    if (transfer.answer.size() + size * count > answer_limit) return 0;
    transfer.answer.append(buffer, size * count);
    return size * count;
}

int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Transfer& transfer = *static_cast<Transfer*>(data);
    if (transfer.control->cancelled && transfer.control->cancelled()) {
        transfer.cancelled = true;
        return 1;  // ends the transfer
    }
    return 0;
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        curl_slist_free_all(headers);
        if (handle) curl_easy_cleanup(handle);
    }
};

}  // namespace

HttpResponse http_send(const HttpRequest& request, const HttpControl& control) {
    global_init();
    HttpResponse response;
    EasyHandle easy;
    if (!easy.handle) {
        response.error = "libcurl: no handle";
        return response;
    }
    CURL* curl = easy.handle;
    Transfer transfer;
    transfer.request = &request;
    transfer.control = &control;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only the protocols asked for, and no redirect: the request goes where its address
    // says and nowhere else.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR,
                     control.allow_plain_http ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (control.allow_plain_http) {
        // This machine's own server is reached directly, never through a proxy.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(control.time_limit.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kistel");
    for (const HttpHeader& header : request.headers) {
        const std::string line = header.name + ": " + header.value;
        easy.headers = curl_slist_append(easy.headers, line.c_str());
    }
    // The body is sent at once; a server's "100 Continue" would only cost a round trip.
    easy.headers = curl_slist_append(easy.headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_answer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        response.cancelled = transfer.cancelled;
        response.timed_out = code == CURLE_OPERATION_TIMEDOUT;
        response.error = curl_easy_strerror(code);
        return response;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.answered = true;
    response.status = status;
    response.body = std::move(transfer.answer);
    return response;
}

UrlParts parse_url(const std::string& url) {
    UrlParts parts;
    CURLU* handle = curl_url();
    if (!handle) return parts;
    auto part = [&](CURLUPart which, std::string& out) {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, 0) != CURLUE_OK) return false;
        out = text;
        curl_free(text);
        return true;
    };
    // No scheme is guessed: an address without one is no address here.
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        part(CURLUPART_SCHEME, parts.scheme) && part(CURLUPART_HOST, parts.host)) {
        if (!part(CURLUPART_PORT, parts.port)) parts.port.clear();
        if (!part(CURLUPART_PATH, parts.path)) parts.path = "/";
        if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
            parts.host = parts.host.substr(1, parts.host.size() - 2);
        }
        parts.ok = parts.scheme == "http" || parts.scheme == "https";
    }
    curl_url_cleanup(handle);
    return parts;
}

}  // namespace kistel
