/*
 * Wraps the libcurl easy interface in a blocking send() that turns an HttpRequest into an
 * HttpResponse, with request builders and URL helpers around it. send() makes a new handle on each
 * call and passes the body either to the response or to the request's sink. It keeps only the
 * headers of the last response block and reports a failure through response.error with status 0. A
 * thread-local stop flag, installed by StopScope for the current thread, lets a running transfer
 * be aborted through the progress callback.
 */
#include "net/Http.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace vornic::net {

namespace {

// libcurl's global init must run once before any handle is made; call_once ensures this even when
// several first calls race.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The comparison is byte by byte after tolower on unsigned values, so only letters that tolower
// maps are case-folded.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Per thread, so a transfer sees only the flag its own thread's StopScope installed; null means it
// cannot be cancelled.
thread_local const std::atomic<bool>* tStop = nullptr;

// Passed as the callbacks' user data; its references stay valid because it lives on send()'s stack
// for the whole perform call.
struct Transfer {
    const HttpRequest& request;
    HttpResponse& response;
    const std::atomic<bool>* stop;
};

// A non-zero answer makes libcurl abort the transfer.
int onProgress(void* target, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(target);
    if (transfer->stop && transfer->stop->load())
        return 1;
    if (transfer->request.progress)
        transfer->request.progress(done, total);
    return 0;
}

// Returning fewer bytes than were received makes libcurl stop with a write error, so a sink that
// returns false aborts the transfer.
size_t onBody(char* data, size_t size, size_t count, void* target) {
    auto* transfer = static_cast<Transfer*>(target);
    if (transfer->request.sink)
        return transfer->request.sink(std::string_view(data, size * count)) ? size * count : 0;
    transfer->response.body.append(data, size * count);
    return size * count;
}

// Lines without a colon, such as the blank line closing a block, are skipped; names and values are
// trimmed of spaces, tabs and CR/LF.
size_t onHeader(char* data, size_t size, size_t count, void* target) {
    auto* headers = static_cast<std::vector<Header>*>(target);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/"))
        headers->clear(); // a redirect or "100 Continue" starts a new header block
    else if (auto colon = line.find(':'); colon != std::string_view::npos)
        headers->emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

HttpRequest HttpRequest::get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
}

// Content-Type goes into the ordinary header list; put() reuses this and changes only the method.
HttpRequest HttpRequest::post(std::string url, std::string body, std::string contentType) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.body = std::move(body);
    r.header("Content-Type", std::move(contentType));
    return r;
}

HttpRequest HttpRequest::put(std::string url, std::string body, std::string contentType) {
    HttpRequest r = post(std::move(url), std::move(body), std::move(contentType));
    r.method = "PUT";
    return r;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpRequest& HttpRequest::bearer(const std::string& token) {
    return header("Authorization", "Bearer " + token);
}

HttpRequest& HttpRequest::timeouts(std::chrono::milliseconds connect,
                                   std::chrono::milliseconds total) {
    connectTimeout = connect;
    timeout = total;
    return *this;
}

// Returns the first case-insensitive match, or an empty string when the header is absent, so
// absent and empty cannot be told apart.
std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsNoCase(key, name))
            return value;
    return {};
}

std::string HttpResponse::describe() const {
    return answered() ? "HTTP " + std::to_string(status) : error;
}

HttpResponse send(const HttpRequest& request) {
    initCurlOnce();
    HttpResponse response;
    // The unique_ptrs free the handle and the header list on every return path.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.error = "curl_easy_init failed";
        return response;
    }
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        hasExpect = hasExpect || equalsNoCase(name, "Expect");
        // "Name;" sends a header with an empty value; "Name:" would drop it.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        // The list is released and reset around each append because curl_slist_append takes the
        // current head and returns the new one.
        headerList.reset(curl_slist_append(headerList.release(), line.c_str()));
    }
    if (!hasExpect) // no "100-continue" round trip on larger bodies
        headerList.reset(curl_slist_append(headerList.release(), "Expect:"));

    CURL* c = curl.get();
    // libcurl writes into this buffer during curl_easy_perform, so it has to stay alive until that
    // call returns.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Signals are not used for timeouts, which lets the transfer run on any thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    Transfer transfer{request, response, tStop};
    // The transfer aborts when it stays below 1 byte per second for that long; libcurl reads the
    // count in seconds.
    if (request.lowSpeedTime.count() > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.lowSpeedTime.count()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
    if (!request.sink) // a download is stored as sent, so its size can be checked
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // A DELETE without a body sends no body fields. Any other method posts its body with an
        // explicit size, even an empty body, so data containing zero bytes is sent whole.
        if (request.method != "DELETE" || !request.body.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        }
    }
    if (!request.basicUser.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, request.basicUser.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.basicPassword.c_str());
    }

    // The progress callback is installed only when a stop flag or a progress function needs it. A
    // stop that is already raised returns before any connection is made.
    if (tStop || request.progress) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        if (tStop && tStop->load()) {
            response.error = "cancelado: o programa está encerrando";
            return response;
        }
    }

    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        // The error buffer's text is preferred; if it is empty, libcurl's generic message for the
        // code is used. Any partial body and status are dropped.
        response.error = errorText[0] ? errorText : curl_easy_strerror(code);
        response.status = 0;
        response.body.clear();
        return response;
    }
    // Reached only on success; status stays 0 for the failure paths above, which is how describe()
    // picks the error text.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

// Installs the stop flag for this thread for the scope's lifetime and restores the previous flag
// on exit, so scopes can nest.
StopScope::StopScope(const std::atomic<bool>* stop) : previous_(tStop) {
    tStop = stop;
}

StopScope::~StopScope() {
    tStop = previous_;
}

// Keeps letters, digits and "-_.~" and percent-encodes every other byte in upper-case hex. A space
// becomes %20, and "é" in UTF-8 becomes %C3%A9.
std::string urlEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Pairs are joined with "&" in the order given; spaces become %20, not "+".
std::string formEncode(const std::vector<Header>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += urlEncode(name) + '=' + urlEncode(value);
    }
    return out;
}

std::string joinUrl(std::string_view base, std::string_view resource) {
    while (base.ends_with('/'))
        base.remove_suffix(1);
    while (resource.starts_with('/'))
        resource.remove_prefix(1);
    if (resource.empty())
        return std::string(base);
    return std::string(base) + "/" + std::string(resource);
}

} // namespace vornic::net
