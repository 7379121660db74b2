#pragma once
// The shared machinery of every fake marketplace: a cpp-httplib server on 127.0.0.1 running on
// its own thread, a record of every request it received, and one-shot or random faults (error
// answers, slow answers, truncated JSON) so tests and the sandbox can drill the connectors.
//
// A marketplace class registers its routes with route() in its constructor. Every handler runs
// with the state mutex held, so the marketplace's own state needs no other lock; its public
// methods take the same mutex through lock(). A derived class must call stop() in its own
// destructor, before its members go away under a running handler.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vornic::sandbox {

struct RecordedRequest {
    std::string method;
    std::string path;  // percent-decoded, without the query
    std::string query; // as sent, without the "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // First header of that name, compared without case; empty when absent.
    std::string header(std::string_view name) const;
};

// What a handler answers; the base turns it into the HTTP response (and may spoil it).
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";

    static Reply json(int status, const nlohmann::ordered_json& document);
    static Reply empty(int status);
    // {"error":{"code":code,"message":message}}
    static Reply error(int status, std::string_view code, std::string_view message);
};

// One order's way to its first confirmation.
struct Confirmation {
    std::chrono::steady_clock::time_point placed;
    int ms = 0; // from placing it to its first confirmation
};

// What a marketplace saw of its day, for the soak's summary.
struct DayFigures {
    int placed = 0;
    int confirmed = 0; // orders confirmed at least once
    int cancelled = 0; // orders cancelled by the marketplace or the store
    int tokenRequests = 0;
    int tokenLifeSeconds = 0;                // of the tokens granted; 0: they do not expire
    std::vector<Confirmation> confirmations; // one per confirmed order
};

class FakeMarketplace {
public:
    FakeMarketplace();
    virtual ~FakeMarketplace();
    FakeMarketplace(const FakeMarketplace&) = delete;
    FakeMarketplace& operator=(const FakeMarketplace&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its own; throws
    // std::runtime_error when the port cannot be bound. A stopped fake cannot start again.
    void start(int port = 0);
    // Ends slow answers at once, stops the server and joins its thread. Safe to call twice.
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:PORT": what the program is given as the marketplace's base address.
    std::string baseUrl() const;

    // Every request received, oldest first (the newest kRequestLimit are kept).
    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    static constexpr std::size_t kRequestLimit = 10000;

    // One-shot faults for the next request whose decoded path starts with pathPrefix; queued
    // faults are used in the order they were given, one per request.
    void failNext(std::string pathPrefix, int status, std::string body = {});
    void delayNext(std::string pathPrefix, std::chrono::milliseconds delay);
    void malformNext(std::string pathPrefix);
    // From now on this share (0..1) of the requests without a queued fault get a random fault:
    // an error status, an answer that takes `slow`, or a truncated body. 0 turns it off.
    void setFailRate(double rate, unsigned seed,
                     std::chrono::milliseconds slow = std::chrono::milliseconds(3000));

    // While hold is above zero, every request is held that long before it is answered (or
    // until the fake stops): a marketplace whose server hangs. Zero answers normally again.
    void setHang(std::chrono::milliseconds hold);

    DayFigures figures() const;

    // How a cancellation from the marketplace's side went: refused, or done before or after
    // the store confirmed the order.
    enum class MarketplaceCancel { Refused, BeforeConfirm, AfterConfirm };
    // The marketplace cancels the order, in its own protocol (applyCancellation). Refused for an
    // order it does not know, one cancelled already, and one it saw dispatched or concluded.
    MarketplaceCancel cancelByMarketplace(const std::string& orderId);

protected:
    // The day's tally, called with the state mutex held (from a handler, or under lock()).
    void notePlaced(const std::string& orderId);
    void noteConfirmed(const std::string& orderId);
    void noteCancelled(const std::string& orderId);
    // lifeSeconds: how long the tokens it grants live (0: they do not expire).
    void noteTokenRequest(int lifeSeconds);
    // The store reported the order dispatched or concluded: too late to cancel it.
    void noteDispatched(const std::string& orderId);
    bool isCancelled(const std::string& orderId) const { return cancelled_.contains(orderId); }
    // What the marketplace shows when it cancels the order itself (a cancellation event, a
    // cancelled status in its list or document); false for an order it does not know. Called
    // with the state mutex held.
    virtual bool applyCancellation(const std::string& /*orderId*/) { return false; }

    using Handler = std::function<Reply(const httplib::Request&)>;
    // pattern is a cpp-httplib regular expression over the decoded path.
    void route(const std::string& method, const std::string& pattern, Handler handler);
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

private:
    enum class FaultKind { None, Fail, Delay, Malform };
    struct Fault {
        FaultKind kind = FaultKind::None;
        std::string pathPrefix;
        int status = 0;
        std::string body;
        std::chrono::milliseconds delay{0};
    };

    void serve(const httplib::Request& request, httplib::Response& response,
               const Handler& handler);
    void record(const httplib::Request& request);
    Fault takeFault(const std::string& path);
    Fault randomFault();
    void waitUnlessStopping(std::chrono::milliseconds delay);
    void addCatchAllRoutes();

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    bool started_ = false;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopRequested_ = false;
    std::deque<RecordedRequest> requests_;
    std::deque<Fault> faults_;
    double failRate_ = 0;
    std::chrono::milliseconds slow_{3000};
    std::chrono::milliseconds hang_{0};
    std::mt19937 random_;
    DayFigures figures_;
    // Orders placed and not confirmed yet; an order leaves on its first confirmation.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> awaitingConfirm_;
    std::unordered_set<std::string> cancelled_;
    std::unordered_set<std::string> dispatched_;
};

// Truncates a JSON answer so that it no longer parses; an empty answer becomes a cut array.
std::string truncatedJson(const std::string& body);

} // namespace vornic::sandbox
