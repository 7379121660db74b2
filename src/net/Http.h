#pragma once
// The one HTTP client of the program: blocking, one libcurl easy handle per request, always with
// a time-out. Failures come back as values (status 0 and an error text), never as exceptions, so
// a request can run on any pool thread and hand its response back to the integration thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornic::net {

using Header = std::pair<std::string, std::string>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds timeout{10000}; // the whole exchange
    std::string basicUser;                    // basic authentication when not empty
    std::string basicPassword;
    // Downloads: the body goes to sink as it arrives instead of into the response (false aborts
    // the transfer), and progress hears the bytes received and announced (0 when unknown).
    std::function<bool(std::string_view chunk)> sink;
    std::function<void(long long done, long long total)> progress;
    // When set, a transfer that stays below 1 byte/s that long fails, and a timeout of 0 puts no
    // limit on the whole exchange (a large file on a slow line still arrives).
    std::chrono::seconds lowSpeedTime{0};

    static HttpRequest get(std::string url);
    static HttpRequest post(std::string url, std::string body, std::string contentType);
    static HttpRequest put(std::string url, std::string body, std::string contentType);

    HttpRequest& header(std::string name, std::string value);
    HttpRequest& bearer(const std::string& token);
    HttpRequest& timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);
};

struct HttpResponse {
    long status = 0;   // HTTP status; 0 when the exchange failed before an answer
    std::string error; // transport error (refused, time-out, TLS...); empty when answered
    std::vector<Header> headers;
    std::string body;

    bool answered() const { return error.empty(); }
    bool success() const { return answered() && status >= 200 && status < 300; }
    // First header of that name, compared without case; empty when absent.
    std::string header(std::string_view name) const;
    // "HTTP 404" or the transport error, for log lines.
    std::string describe() const;
};

HttpResponse send(const HttpRequest& request);

// While a StopScope lives, requests sent from its thread abort as soon as *stop turns true (a
// program that is stopping does not wait for a slow marketplace's time-out). The job runner
// opens one around every background job.
class StopScope {
public:
    explicit StopScope(const std::atomic<bool>* stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// application/x-www-form-urlencoded body from name/value pairs.
std::string formEncode(const std::vector<Header>& fields);
std::string urlEncode(std::string_view text);

// Joins a base address and a resource with exactly one "/" between them.
std::string joinUrl(std::string_view base, std::string_view resource);

} // namespace vornic::net
