#include "fakes/FakeMarketplace.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vornic::sandbox {

namespace {

// Byte-wise, case-insensitive equality for header names; each char goes through unsigned char
// because std::tolower on a negative value is undefined.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// cpp-httplib adds the peer's and its own address to the request headers; they were not sent.
bool addedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// The raw target still holds the query that request.path has dropped: "/a?b=1" gives "b=1", and a
// target without "?" gives an empty query.
std::string queryOf(const std::string& target) {
    auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

// An empty body sets no content at all, so a 204 or a fault without a body goes out with its
// status only.
void write(httplib::Response& response, const Reply& reply) {
    response.status = reply.status;
    if (!reply.body.empty())
        response.set_content(reply.body, reply.contentType.c_str());
}

} // namespace

// Linear scan in received order, so with repeated headers the first match wins.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsNoCase(key, name))
            return value;
    return {};
}

Reply Reply::json(int status, const nlohmann::ordered_json& document) {
    return Reply{status, document.dump(), "application/json"};
}

Reply Reply::empty(int status) {
    return Reply{status, {}, "application/json"};
}

Reply Reply::error(int status, std::string_view code, std::string_view message) {
    return json(status, {{"error", {{"code", code}, {"message", message}}}});
}

// Keeps the first half of the body, e.g. a 10-byte answer keeps 5 bytes; a body under 2 bytes,
// which halving would leave empty, becomes an opening array fragment that still fails to parse.
std::string truncatedJson(const std::string& body) {
    if (body.size() < 2)
        return R"([{"id":")";
    return body.substr(0, body.size() / 2);
}

// The fault generator starts from a fixed seed, so random faults repeat from run to run until
// setFailRate() reseeds it.
FakeMarketplace::FakeMarketplace() : random_(1) {}

FakeMarketplace::~FakeMarketplace() {
    stop();
}

void FakeMarketplace::start(int port) {
    // started_ is never reset, so this also refuses a fake that has been stopped.
    if (started_)
        throw std::runtime_error("fake marketplace already started");
    addCatchAllRoutes();
    // bind_to_any_port returns the chosen port and bind_to_port only reports success, so both
    // branches leave port_ either a real port or a value that is not positive.
    if (port == 0)
        port_ = server_.bind_to_any_port("127.0.0.1");
    else
        port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
    if (port_ <= 0)
        throw std::runtime_error("fake marketplace cannot bind 127.0.0.1:" + std::to_string(port));
    started_ = true;
    // Binding happens before the thread starts, so the port is known and held when start()
    // returns.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Polls for up to 500 × 10 ms = 5 s for the listener to run; after that it returns without
    // throwing.
    for (int i = 0; i < 500 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void FakeMarketplace::stop() {
    {
        // The flag is set under the mutex so a waiter cannot miss the notification between testing
        // its predicate and blocking.
        auto guard = lock();
        stopRequested_ = true;
    }
    stopping_.notify_all();
    // Only the first call after start() finds a joinable thread; a later call, or one on a fake
    // never started, only sets the flag.
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string FakeMarketplace::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> FakeMarketplace::requests() const {
    auto guard = lock();
    return {requests_.begin(), requests_.end()};
}

void FakeMarketplace::clearRequests() {
    auto guard = lock();
    requests_.clear();
}

void FakeMarketplace::setHang(std::chrono::milliseconds hold) {
    auto guard = lock();
    hang_ = hold;
}

DayFigures FakeMarketplace::figures() const {
    auto guard = lock();
    return figures_;
}

void FakeMarketplace::notePlaced(const std::string& orderId) {
    ++figures_.placed;
    awaitingConfirm_[orderId] = std::chrono::steady_clock::now();
}

void FakeMarketplace::noteConfirmed(const std::string& orderId) {
    const auto it = awaitingConfirm_.find(orderId);
    // Only the first confirmation after notePlaced() counts and records its delay.
    if (it == awaitingConfirm_.end())
        return; // confirmed again, or not placed by the tally
    ++figures_.confirmed;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - it->second);
    figures_.confirmations.push_back({it->second, int(ms.count())});
    awaitingConfirm_.erase(it);
}

void FakeMarketplace::noteCancelled(const std::string& orderId) {
    // insert().second makes a repeated cancellation count once.
    if (cancelled_.insert(orderId).second)
        ++figures_.cancelled;
    awaitingConfirm_.erase(orderId);
}

void FakeMarketplace::noteDispatched(const std::string& orderId) {
    dispatched_.insert(orderId);
}

FakeMarketplace::MarketplaceCancel
FakeMarketplace::cancelByMarketplace(const std::string& orderId) {
    auto guard = lock();
    // Checked in this order, so applyCancellation() is asked only about an order that is neither
    // cancelled nor dispatched; a false answer from it refuses as well.
    if (cancelled_.contains(orderId) || dispatched_.contains(orderId) ||
        !applyCancellation(orderId))
        return MarketplaceCancel::Refused;
    // Read before noteCancelled() erases the entry: an order no longer awaiting confirmation
    // (confirmed already, or never tallied as placed) reports AfterConfirm.
    const bool confirmed = !awaitingConfirm_.contains(orderId);
    noteCancelled(orderId);
    return confirmed ? MarketplaceCancel::AfterConfirm : MarketplaceCancel::BeforeConfirm;
}

void FakeMarketplace::noteTokenRequest(int lifeSeconds) {
    ++figures_.tokenRequests;
    figures_.tokenLifeSeconds = lifeSeconds;
}

void FakeMarketplace::failNext(std::string pathPrefix, int status, std::string body) {
    auto guard = lock();
    faults_.push_back({FaultKind::Fail, std::move(pathPrefix), status, std::move(body), {}});
}

void FakeMarketplace::delayNext(std::string pathPrefix, std::chrono::milliseconds delay) {
    auto guard = lock();
    faults_.push_back({FaultKind::Delay, std::move(pathPrefix), 0, {}, delay});
}

void FakeMarketplace::malformNext(std::string pathPrefix) {
    auto guard = lock();
    faults_.push_back({FaultKind::Malform, std::move(pathPrefix), 0, {}, {}});
}

void FakeMarketplace::setFailRate(double rate, unsigned seed, std::chrono::milliseconds slow) {
    auto guard = lock();
    // Out-of-range rates are clamped, e.g. 1.5 becomes 1, and then every request without a queued
    // fault draws a random one.
    failRate_ = std::clamp(rate, 0.0, 1.0);
    slow_ = slow;
    random_.seed(seed);
}

void FakeMarketplace::route(const std::string& method, const std::string& pattern,
                            Handler handler) {
    // Every registered route, the catch-alls included, goes through serve(), so recording and
    // faults apply to all of them.
    auto serveWith = [this, handler = std::move(handler)](const httplib::Request& request,
                                                          httplib::Response& response) {
        serve(request, response, handler);
    };
    if (method == "GET")
        server_.Get(pattern, serveWith);
    else if (method == "POST")
        server_.Post(pattern, serveWith);
    else if (method == "PUT")
        server_.Put(pattern, serveWith);
    else if (method == "PATCH")
        server_.Patch(pattern, serveWith);
    else if (method == "DELETE")
        server_.Delete(pattern, serveWith);
    else
        throw std::invalid_argument("unsupported method " + method);
}

// Registered last, so that a request to a path no marketplace route knows is still recorded
// (and can still be spoiled) before it gets its 404.
void FakeMarketplace::addCatchAllRoutes() {
    auto notFound = [](const httplib::Request&) {
        return Reply::error(404, "NotFound", "Resource not found");
    };
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"})
        route(method, ".*", notFound);
}

void FakeMarketplace::serve(const httplib::Request& request, httplib::Response& response,
                            const Handler& handler) {
    Fault fault;
    std::chrono::milliseconds hang{0};
    {
        auto guard = lock();
        record(request);
        // Recording and taking the fault happen in one locked step, so concurrent requests each
        // consume a different queued fault.
        fault = takeFault(request.path);
        hang = hang_;
    }
    // The waits release the mutex, so other requests and the test's own calls go on while this one
    // is held; a hang and a delay add up.
    if (hang.count() > 0)
        waitUnlessStopping(hang);
    if (fault.kind == FaultKind::Delay)
        waitUnlessStopping(fault.delay);
    // A Fail fault answers without calling the handler, so the marketplace's state is left
    // untouched.
    if (fault.kind == FaultKind::Fail) {
        write(response, Reply{fault.status, fault.body, "application/json"});
        return;
    }
    Reply reply;
    {
        auto guard = lock();
        reply = handler(request);
    }
    // Malform runs the handler first, so the request takes effect while its answer is spoiled.
    if (fault.kind == FaultKind::Malform) {
        reply.body = truncatedJson(reply.body);
        if (reply.status == 204) // a 204 cannot carry the spoiled body
            reply.status = 200;
    }
    write(response, reply);
}

void FakeMarketplace::record(const httplib::Request& request) {
    RecordedRequest entry{request.method, request.path, queryOf(request.target), {}, request.body};
    for (const auto& [name, value] : request.headers)
        if (!addedByServer(name))
            entry.headers.emplace_back(name, value);
    requests_.push_back(std::move(entry));
    // The oldest entries are dropped once the deque exceeds kRequestLimit.
    while (requests_.size() > kRequestLimit)
        requests_.pop_front();
}

FakeMarketplace::Fault FakeMarketplace::takeFault(const std::string& path) {
    // The first queued fault whose prefix matches is taken, even while older faults for other
    // paths wait; an empty prefix matches every path.
    auto queued = std::find_if(faults_.begin(), faults_.end(), [&path](const Fault& fault) {
        return path.starts_with(fault.pathPrefix);
    });
    if (queued != faults_.end()) {
        Fault fault = *queued;
        faults_.erase(queued);
        return fault;
    }
    // The draw is made only when the rate is positive, so the seeded sequence is not consumed
    // while random faults are off.
    if (failRate_ > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < failRate_)
        return randomFault();
    return {};
}

FakeMarketplace::Fault FakeMarketplace::randomFault() {
    static const int statuses[] = {500, 502, 503, 429};
    // Fail, Delay and Malform each have one chance in three; a Fail then picks one of the four
    // statuses evenly.
    switch (std::uniform_int_distribution<int>(0, 2)(random_)) {
    case 0: {
        int status = statuses[std::uniform_int_distribution<int>(0, 3)(random_)];
        return {FaultKind::Fail,
                {},
                status,
                Reply::error(status, "SimulatedFailure", "Falha simulada").body,
                {}};
    }
    case 1:
        return {FaultKind::Delay, {}, 0, {}, slow_};
    default:
        return {FaultKind::Malform, {}, 0, {}, {}};
    }
}

void FakeMarketplace::waitUnlessStopping(std::chrono::milliseconds delay) {
    auto guard = lock();
    // wait_for releases the mutex while blocked and returns early once stop() sets stopRequested_;
    // if the flag is already set, it returns at once.
    stopping_.wait_for(guard, delay, [this] { return stopRequested_; });
}

} // namespace vornic::sandbox
