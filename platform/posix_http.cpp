#include "platform/http.h"

// Only libcurl's types come from its header: the library itself is loaded when the first
// request or address needs it, so a program that never uploads does not map libcurl and
// the thirty libraries behind it (TLS, Kerberos, LDAP, ...) at every start.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace kistel {

namespace {

// The functions used here, looked up by name in the loaded library.
struct Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU*);
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
    void (*free)(void*);
};

struct Loaded {
    Curl api{};
    bool ok = false;
    std::string error;  // why not, when not ok
};

template <typename Function>
bool look_up(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

Loaded load_curl() {
    Loaded loaded;
    // The soname of libcurl 7 and 8, whichever TLS library it was built with.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        loaded.error = std::string("libcurl fehlt: ") + (reason ? reason : "libcurl.so.4");
        return loaded;
    }
    Curl& api = loaded.api;
    const char* missing = nullptr;
    auto need = [&](const char* name, auto& out) {
        if (!missing && !look_up(library, name, out)) missing = name;
    };
    need("curl_global_init", api.global_init);
    need("curl_easy_init", api.easy_init);
    need("curl_easy_cleanup", api.easy_cleanup);
    need("curl_easy_setopt", api.easy_setopt);
    need("curl_easy_perform", api.easy_perform);
    need("curl_easy_getinfo", api.easy_getinfo);
    need("curl_easy_strerror", api.easy_strerror);
    need("curl_slist_append", api.slist_append);
    need("curl_slist_free_all", api.slist_free_all);
    need("curl_url", api.url);
    need("curl_url_cleanup", api.url_cleanup);
    need("curl_url_set", api.url_set);
    need("curl_url_get", api.url_get);
    need("curl_free", api.free);
    if (missing) {
        // Too old a libcurl (the address parser came with 7.62); it stays loaded, unused.
        loaded.error = std::string("libcurl zu alt: ") + missing + " fehlt";
        return loaded;
    }
    api.global_init(CURL_GLOBAL_DEFAULT);
    loaded.ok = true;
    return loaded;
}

// The library, loaded once for the whole program, on first use.
const Loaded& curl_library() {
    static const Loaded loaded = load_curl();
    return loaded;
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
    const Curl& api;
    CURL* handle = api.easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        api.slist_free_all(headers);
        if (handle) api.easy_cleanup(handle);
    }
};

}  // namespace

HttpResponse http_send(const HttpRequest& request, const HttpControl& control) {
    HttpResponse response;
    const Loaded& library = curl_library();
    if (!library.ok) {
        response.error = library.error;
        return response;
    }
    const Curl& api = library.api;
    EasyHandle easy{api};
    if (!easy.handle) {
        response.error = "libcurl: no handle";
        return response;
    }
    CURL* curl = easy.handle;
    Transfer transfer;
    transfer.request = &request;
    transfer.control = &control;
    api.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only the protocols asked for, and no redirect: the request goes where its address
    // says and nowhere else.
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, control.allow_plain_http ? "http,https" : "https");
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (control.allow_plain_http) {
        // This machine's own server is reached directly, never through a proxy.
        api.easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }
    api.easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(control.time_limit.count()));
    api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    api.easy_setopt(curl, CURLOPT_USERAGENT, "Kistel");
    for (const HttpHeader& header : request.headers) {
        const std::string line = header.name + ": " + header.value;
        easy.headers = api.slist_append(easy.headers, line.c_str());
    }
    // The body is sent at once; a server's "100 Continue" would only cost a round trip.
    easy.headers = api.slist_append(easy.headers, "Expect:");
    api.easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
    if (request.method == "POST") {
        api.easy_setopt(curl, CURLOPT_POST, 1L);
        api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request.body.size()));
        api.easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
        api.easy_setopt(curl, CURLOPT_READDATA, &transfer);
    } else {
        api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_answer);
    api.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    api.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = api.easy_perform(curl);
    if (code != CURLE_OK) {
        response.cancelled = transfer.cancelled;
        response.timed_out = code == CURLE_OPERATION_TIMEDOUT;
        response.error = api.easy_strerror(code);
        return response;
    }
    long status = 0;
    api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.answered = true;
    response.status = status;
    response.body = std::move(transfer.answer);
    return response;
}

UrlParts parse_url(const std::string& url) {
    UrlParts parts;
    const Loaded& library = curl_library();
    if (!library.ok) return parts;
    const Curl& api = library.api;
    CURLU* handle = api.url();
    if (!handle) return parts;
    auto part = [&](CURLUPart which, std::string& out) {
        char* text = nullptr;
        if (api.url_get(handle, which, &text, 0) != CURLUE_OK) return false;
        out = text;
        api.free(text);
        return true;
    };
    // No scheme is guessed: an address without one is no address here.
    if (api.url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        part(CURLUPART_SCHEME, parts.scheme) && part(CURLUPART_HOST, parts.host)) {
        if (!part(CURLUPART_PORT, parts.port)) parts.port.clear();
        if (!part(CURLUPART_PATH, parts.path)) parts.path = "/";
        if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
            parts.host = parts.host.substr(1, parts.host.size() - 2);
        }
        parts.ok = parts.scheme == "http" || parts.scheme == "https";
    }
    api.url_cleanup(handle);
    return parts;
}

}  // namespace kistel
