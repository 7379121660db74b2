/*
 * Serves one flavour of an Open Delivery style merchant API on routes built from the flavour's
 * path prefixes: a form-encoded token endpoint, event polling and acknowledgement, the order fetch
 * and the order actions. Test code seeds orders with addOrder, which queues CREATED events, and
 * then reads back the pending events, the acknowledged ids and the recorded actions. Handlers
 * share one state: the latest access token, the order, event and action maps, and a single counter
 * that numbers orders, events and tokens alike. Every handler but the token one first passes
 * refuseBearer, so a token must be fetched before anything else answers.
 */
#include "fakes/FakeOpenDelivery.h"

#include "connectors/IntegratorCredentials.h"

#include <algorithm>
#include <set>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// Splits an x-www-form-urlencoded body on "&" and "=" and URL-decodes each side, with "+" read as
// a space; for example "grant_type=client_credentials&client_id=a%2Bb" gives {grant_type:
// client_credentials, client_id: a+b}. Pieces without "=" are skipped, and a repeated key keeps
// its last value.
std::map<std::string, std::string> parseForm(const std::string& body) {
    std::map<std::string, std::string> form;
    size_t start = 0;
    // "<=" lets the piece after a trailing "&" be read too; an empty body runs once on an empty
    // piece and yields an empty map.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos)
            form[httplib::detail::decode_url(pair.substr(0, equals), true)] =
                httplib::detail::decode_url(pair.substr(equals + 1), true);
        start = end + 1;
    }
    return form;
}

// Route patterns are regular expressions, so the literal prefixes are escaped first;
// "/open-delivery/v1" passes unchanged, while a "." would become "\.".
std::string regexEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

FakeOpenDelivery::FakeOpenDelivery(std::string flavour) : flavour_(std::move(flavour)) {
    // GD puts its prefixes after an empty root_, and the others put only root_. Any flavour other
    // than "GD" or "DI" takes the MC settings.
    if (flavour_ == "GD") {
        merchantPrefix_ = "/merchant/v3";
        tokenPrefix_ = "/authentication/v1";
        clientId_ = credentials::kClientIdGD;
        clientSecret_ = credentials::kClientSecretGD;
    } else if (flavour_ == "DI") {
        root_ = "/open-delivery/v1";
        clientId_ = credentials::kClientIdDI;
        clientSecret_ = credentials::kClientSecretDI;
    } else {
        root_ = "/v1";
        clientId_ = credentials::kClientIdMC;
        clientSecret_ = credentials::kClientSecretMC;
    }
    // Adapts a member-function pointer into the callable that route() takes, bound to this object.
    auto bind = [this](Reply (FakeOpenDelivery::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    // For example, DI polls at "/open-delivery/v1/events:polling" and takes tokens at
    // "/open-delivery/v1/oauth/token", while GD polls at "/merchant/v3/events:polling" and takes
    // tokens at "/authentication/v1/oauth/token".
    const std::string api = regexEscaped(root_ + merchantPrefix_);
    route("POST", regexEscaped(root_ + tokenPrefix_) + "/oauth/token",
          bind(&FakeOpenDelivery::token));
    route("GET", api + "/events:polling", bind(&FakeOpenDelivery::poll));
    route("POST", api + "/events/acknowledgment", bind(&FakeOpenDelivery::acknowledge));
    route("GET", api + "/orders/([^/]+)", bind(&FakeOpenDelivery::order));
    route("POST",
          api + "/orders/([^/]+)/(confirm|readyForPickup|dispatch|finished|requestCancellation)",
          bind(&FakeOpenDelivery::action));
}

FakeOpenDelivery::~FakeOpenDelivery() {
    stop();
}

std::string FakeOpenDelivery::serviceUrl() const {
    // Parvela Delivery's address ends in "/" and its resources do not start with one.
    return baseUrl() + root_ + (flavour_ == "GD" ? "/" : "");
}

std::string FakeOpenDelivery::addOrder(json order, const std::string& merchantId) {
    auto l = lock();
    // A missing or non-string "id" is replaced. Because counter_ is shared, the first order on a
    // fresh DI fake becomes "DI-pedido-1" and its event "DI-evento-2". An existing id is
    // overwritten and gets another CREATED event.
    if (!order.contains("id") || !order["id"].is_string())
        order["id"] = flavour_ + "-pedido-" + std::to_string(++counter_);
    std::string id = order["id"];
    orders_[id] = order;
    merchantOf_[id] = merchantId;
    notePlaced(id);
    events_.push_back(
        {flavour_ + "-evento-" + std::to_string(++counter_), id, merchantId, "CREATED"});
    return id;
}

void FakeOpenDelivery::queueDuplicate(const std::string& orderId) {
    auto l = lock();
    // Copies the first queued event of the order, keeping its event id; nothing is queued when the
    // order has no pending event.
    for (const auto& e : events_)
        if (e.orderId == orderId) {
            events_.push_back(e);
            return;
        }
}

void FakeOpenDelivery::dropEvents(const std::string& orderId) {
    auto l = lock();
    std::erase_if(events_, [&](const Event& e) { return e.orderId == orderId; });
}

std::vector<FakeOpenDelivery::Event> FakeOpenDelivery::pendingEvents() const {
    auto l = lock();
    return events_;
}

std::vector<std::string> FakeOpenDelivery::acknowledgedEventIds() const {
    auto l = lock();
    return acknowledged_;
}

std::vector<FakeOpenDelivery::Action>
FakeOpenDelivery::actionsFor(const std::string& orderId) const {
    auto l = lock();
    auto found = actions_.find(orderId);
    return found == actions_.end() ? std::vector<Action>{} : found->second;
}

void FakeOpenDelivery::setExpiresIn(int seconds) {
    auto l = lock();
    expiresIn_ = seconds;
}

int FakeOpenDelivery::tokenRequests() const {
    auto l = lock();
    return tokenRequests_;
}

std::string FakeOpenDelivery::accessToken() const {
    auto l = lock();
    return accessToken_;
}

void FakeOpenDelivery::expireTokens() {
    auto l = lock();
    // Puts in a value that is never issued, so every bearer fails until the next successful token
    // request replaces it.
    accessToken_ = "expirado-" + std::to_string(++counter_);
}

// ---- handlers (state mutex held) -------------------------------------------------------------

std::optional<Reply> FakeOpenDelivery::refuseBearer(const Request& request) const {
    // With no token issued yet, every request is refused.
    if (accessToken_.empty() ||
        request.get_header_value("Authorization") != "Bearer " + accessToken_)
        return Reply::error(401, "Unauthorized", "invalid token");
    return std::nullopt;
}

Reply FakeOpenDelivery::token(const Request& request) {
    // Both counters move before any check, so rejected token requests count as well.
    ++tokenRequests_;
    noteTokenRequest(expiresIn_);
    const auto form = parseForm(request.body);
    auto field = [&](const char* name) {
        auto found = form.find(name);
        return found == form.end() ? std::string() : found->second;
    };
    if (field("grant_type") != "client_credentials")
        return Reply::error(400, "unsupported_grant_type", "grant_type");
    if (field("client_id") != clientId_ || field("client_secret") != clientSecret_)
        return Reply::error(401, "invalid_client", "client credentials");
    accessToken_ = flavour_ + "-token-" + std::to_string(++counter_);
    json answer{{"access_token", accessToken_}, {"token_type", "bearer"}};
    // expires_in is omitted when the configured life is zero or less.
    if (expiresIn_ > 0)
        answer["expires_in"] = expiresIn_;
    return Reply::json(200, answer);
}

Reply FakeOpenDelivery::poll(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    const bool gd = flavour_ == "GD";
    // Only one event type is served per poll, and the parameter must use this flavour's name;
    // sending the other flavour's name gets 400 even alongside the right one.
    const std::string wanted = gd ? "eventType[]" : "eventType";
    const std::string other = gd ? "eventType" : "eventType[]";
    const std::string type = request.get_param_value(wanted);
    if ((type != "CREATED" && type != "CANCELLED") || request.has_param(other))
        return Reply::error(400, "BadRequest", "eventType");
    const std::string header = request.get_header_value("x-polling-merchants");
    std::set<std::string> merchants;
    if (gd) {
        // GD takes bare ids separated by commas, such as "m-1,m-2". Brackets, quotes, spaces and
        // line breaks are refused, which rejects a JSON array.
        if (header.empty() || header.find_first_of("[\" \r\n") != std::string::npos)
            return Reply::error(400, "BadRequest", "x-polling-merchants");
        size_t start = 0;
        while (start <= header.size()) {
            size_t end = std::min(header.find(',', start), header.size());
            merchants.insert(header.substr(start, end - start));
            start = end + 1;
        }
    } else {
        // The other flavours take a non-empty JSON array of strings, such as ["m-1"]; a non-JSON
        // header fails to parse into an array and gets 400.
        const json ids = json::parse(header, nullptr, false);
        if (!ids.is_array() || ids.empty())
            return Reply::error(400, "BadRequest", "x-polling-merchants");
        for (const auto& id : ids) {
            if (!id.is_string())
                return Reply::error(400, "BadRequest", "x-polling-merchants");
            merchants.insert(id.get<std::string>());
        }
    }
    json events = json::array();
    // Polling does not remove events; they stay until acknowledged. orderURL carries only a path,
    // not the host.
    for (const auto& e : events_)
        if (merchants.contains(e.merchantId) && e.eventType == type)
            events.push_back({{"eventId", e.eventId},
                              {"eventType", e.eventType},
                              {"orderId", e.orderId},
                              {"orderURL", root_ + merchantPrefix_ + "/orders/" + e.orderId},
                              {"createdAt", "2024-05-17T19:41:07Z"},
                              {"sourceAppId", "fake"}});
    // When nothing matches, the answer is 204 with no body rather than an empty array.
    return events.empty() ? Reply::empty(204) : Reply::json(200, events);
}

Reply FakeOpenDelivery::acknowledge(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_array())
        return Reply::error(400, "BadRequest", "body");
    for (const auto& item : body) {
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
            return Reply::error(400, "BadRequest", "id");
        const std::string id = item["id"];
        // Removes every queued event with this id, so a duplicate queued by queueDuplicate also
        // goes. The id is recorded even when no event had it.
        std::erase_if(events_, [&](const Event& e) { return e.eventId == id; });
        acknowledged_.push_back(id);
    }
    return Reply::empty(202);
}

Reply FakeOpenDelivery::order(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    auto found = orders_.find(request.matches[1]);
    if (found == orders_.end())
        return Reply::error(404, "NotFound", "order");
    return Reply::json(200, found->second);
}

// Queues a CANCELLED event for the order's merchant, which only a poll for that type receives. It
// returns false for an order never added.
bool FakeOpenDelivery::applyCancellation(const std::string& orderId) {
    const auto merchant = merchantOf_.find(orderId);
    if (merchant == merchantOf_.end())
        return false;
    events_.push_back({flavour_ + "-evento-" + std::to_string(++counter_), orderId,
                       merchant->second, "CANCELLED"});
    return true;
}

Reply FakeOpenDelivery::action(const Request& request) {
    if (auto refused = refuseBearer(request))
        return *refused;
    const std::string id = request.matches[1];
    if (!orders_.contains(id))
        return Reply::error(404, "NotFound", "order");
    Action a{request.matches[2], json()};
    // A confirm on an order cancelled through noteCancelled is refused with 409 and is not
    // recorded.
    if (a.action == "confirm" && isCancelled(id))
        return Reply::error(409, "Conflict", "order cancelled");
    // readyForPickup notes nothing; it is only recorded below.
    if (a.action == "confirm")
        noteConfirmed(id);
    else if (a.action == "dispatch" || a.action == "finished")
        noteDispatched(id);
    else if (a.action == "requestCancellation")
        noteCancelled(id);
    // An empty body is stored as JSON null; a body that is not JSON gets 400 and is not recorded.
    if (!request.body.empty()) {
        a.body = json::parse(request.body, nullptr, false);
        if (a.body.is_discarded())
            return Reply::error(400, "BadRequest", "body");
    }
    actions_[id].push_back(std::move(a));
    return Reply::empty(202);
}

} // namespace vornic::sandbox
