/*
 * Serves Delivery Much's token, order list, order-action and store endpoints, with each route
 * registered in the constructor and bound to a member handler. Tests seed orders through addOrder,
 * putOrder and setState, then read back stages, actions, cancellations and store calls through
 * accessors that each take lock(); the handlers take no lock themselves. A client must first get a
 * token from /oauth/token and send it as "Bearer <token>", because every other handler answers 401
 * without it. An order moves WAITING_COMPANY → RECEIVED → ACCEPTED → READY through PATCH actions,
 * and each accepted action is appended to that order's log.
 */
#include "fakes/FakeDeliveryMuch.h"

#include <QByteArray>
#include <chrono>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// Qt's base64url alphabet without "=" padding, the form the token's segments use.
std::string base64Url(const std::string& text) {
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// Strings come back unquoted and other values as JSON text, so a numeric id 5 becomes the key "5".
std::string text(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace

FakeDeliveryMuch::FakeDeliveryMuch() {
    // Wraps a member-function pointer in a callable that captures this, so every route calls the
    // handler on this instance.
    auto bind = [this](Reply (FakeDeliveryMuch::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    route("POST", "/oauth/token", bind(&FakeDeliveryMuch::tokenGrant));
    route("GET", "/orders", bind(&FakeDeliveryMuch::list));
    route("PATCH", "/orders/([^/]+)/([^/]+)", bind(&FakeDeliveryMuch::action));
    route("PATCH", "/companies/([^/]+)/([^/]+)", bind(&FakeDeliveryMuch::store));
    route("PATCH", "/companies/([^/]+)", bind(&FakeDeliveryMuch::storeTimes));
}

FakeDeliveryMuch::~FakeDeliveryMuch() {
    stop();
}

// counter_ advances on every call, even when the caller supplies an id. Starting from zero, the
// first generated order is "dm-1" with code "7001".
std::string FakeDeliveryMuch::addOrder(json order) {
    auto l = lock();
    ++counter_;
    if (!order.contains("id"))
        order["id"] = "dm-" + std::to_string(counter_);
    if (!order.contains("code"))
        order["code"] = std::to_string(7000 + counter_);
    // The status and stage are overwritten even if the caller set them, so every added order
    // starts fresh. putOrder and setState set other states.
    order["status"] = "OPENED";
    order["stage"] = "WAITING_COMPANY";
    std::string id = text(order["id"]);
    // Adding an id that already exists replaces the document without listing it twice or noting
    // the placement again.
    if (!orders_.count(id)) {
        ids_.push_back(id);
        notePlaced(id);
    }
    orders_[id] = std::move(order);
    return id;
}

void FakeDeliveryMuch::putOrder(const json& order) {
    auto l = lock();
    // The default argument is built before value() runs, so counter_ advances even when the order
    // has an id, and that shifts later addOrder numbers. putOrder does not call notePlaced.
    const std::string id = text(order.value("id", json("sem-id-" + std::to_string(++counter_))));
    if (!orders_.count(id))
        ids_.push_back(id);
    orders_[id] = order;
}

void FakeDeliveryMuch::setState(const std::string& id, const std::string& status,
                                const std::string& stage) {
    auto l = lock();
    // operator[] creates an entry for an unknown id, but the id is not added to ids_. That order
    // is therefore never listed, although the action handlers will find it.
    orders_[id]["status"] = status;
    orders_[id]["stage"] = stage;
}

std::string FakeDeliveryMuch::stage(const std::string& id) const {
    auto l = lock();
    const auto it = orders_.find(id);
    // Returns "" both for an unknown id and for an order without a stage.
    return it == orders_.end() ? std::string() : it->second.value("stage", "");
}

std::vector<std::string> FakeDeliveryMuch::actionsFor(const std::string& id) const {
    auto l = lock();
    const auto it = actions_.find(id);
    return it == actions_.end() ? std::vector<std::string>() : it->second;
}

std::vector<std::string> FakeDeliveryMuch::cancellations(const std::string& id) const {
    auto l = lock();
    const auto it = cancellations_.find(id);
    return it == cancellations_.end() ? std::vector<std::string>() : it->second;
}

void FakeDeliveryMuch::setCredentials(std::string login, std::string password) {
    auto l = lock();
    login_ = std::move(login);
    password_ = std::move(password);
}

std::string FakeDeliveryMuch::companyId() const {
    auto l = lock();
    return companyId_;
}

int FakeDeliveryMuch::tokenRequests() const {
    auto l = lock();
    return tokenRequests_;
}

std::string FakeDeliveryMuch::token() const {
    auto l = lock();
    return token_;
}

// "expired" is refused by authorized(), so even a client that sends "Bearer expired" gets 401
// until a new grant succeeds.
void FakeDeliveryMuch::expireToken() {
    auto l = lock();
    token_ = "expired";
}

void FakeDeliveryMuch::answerNextTokenWithout() {
    auto l = lock();
    withoutToken_ = true;
}

void FakeDeliveryMuch::omitClaimsFromNextToken() {
    auto l = lock();
    withoutClaims_ = true;
}

std::string FakeDeliveryMuch::storeStatus() const {
    auto l = lock();
    return storeStatus_;
}

std::vector<std::string> FakeDeliveryMuch::storeCalls() const {
    auto l = lock();
    return storeCalls_;
}

std::pair<int, int> FakeDeliveryMuch::times() const {
    auto l = lock();
    return times_;
}

bool FakeDeliveryMuch::authorized(const Request& request) const {
    // Compares the whole header exactly, so the scheme's case and spacing must match "Bearer ".
    return !token_.empty() && token_ != "expired" &&
           request.get_header_value("Authorization") == "Bearer " + token_;
}

// The payload is padded with a counter until its base64url text shows "-" or "_" and would
// need "=" padding in standard Base64: the reader must take both.
std::string FakeDeliveryMuch::makeToken(bool withClaims) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::string payload;
    // Each try changes the JSON length through a pad of 0 to 6 "?" characters, which changes the
    // encoding. If no try meets the test, the last payload is used.
    for (int n = 0; n < 500; ++n) {
        json claims = {{"sub", login_}, {"n", tokenRequests_}, {"pad", std::string(n % 7, '?')}};
        if (withClaims)
            claims[kClaims] = {{"companies", json::array({companyId_})}};
        claims["exp"] = now + 3600;
        payload = base64Url(claims.dump());
        // An unpadded length that is not a multiple of 4 means standard Base64 would add "=". For
        // example, 10 bytes encode to 14 characters, which padding would raise to 16.
        if (payload.find_first_of("-_") != std::string::npos && payload.size() % 4 != 0)
            break;
    }
    // The third segment is fixed text and is not computed from the header or the payload.
    return base64Url(R"({"alg":"RS256","typ":"JWT"})") + "." + payload + ".assinatura";
}

Reply FakeDeliveryMuch::tokenGrant(const Request& request) {
    // Counted before any validation, so refused grants also show up in tokenRequests().
    ++tokenRequests_;
    noteTokenRequest(3600);
    // Parsing without exceptions turns bad JSON into a discarded value, which fails is_object()
    // and gets 400.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || body.value("grant_type", "") != "password" ||
        body.value("client_id", "").empty() || body.value("client_secret", "").empty())
        return Reply::json(400, {{"error", "invalid_request"}});
    if (body.value("username", "") != login_ || body.value("password", "") != password_)
        return Reply::json(401, {{"error", "invalid_grant"}});
    // This is one-shot and is used only by a grant whose credentials pass. token_ is left as it
    // was, so the previous token still authorizes.
    if (withoutToken_) {
        withoutToken_ = false;
        return Reply::json(200, {{"token_type", "Bearer"}, {"expires_in", 3600}});
    }
    // A new token replaces token_ at once, so the old one gets 401 from now on. The claims flag
    // resets after one use.
    token_ = makeToken(!withoutClaims_);
    withoutClaims_ = false;
    return Reply::json(200, {{"access_token", token_},
                             {"token_type", "Bearer"},
                             {"expires_in", 3600},
                             {"refresh_token", "r-" + std::to_string(tokenRequests_)},
                             {"scope", "offline_access"}});
}

Reply FakeDeliveryMuch::list(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Unauthorized"}});
    // An order leaves the list once it is ready, so the list of a long run stays short.
    json docs = json::array();
    // Keeps arrival order. Cancelled orders stay in the list with status CANCELED unless their
    // stage is READY, and "total" counts only the orders listed.
    for (const std::string& id : ids_)
        if (orders_[id].value("stage", "") != "READY")
            docs.push_back(orders_[id]);
    return Reply::json(200, {{"total", docs.size()}, {"docs", docs}});
}

Reply FakeDeliveryMuch::action(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Unauthorized"}});
    const std::string id = request.matches[1];
    const std::string what = request.matches[2];
    const auto it = orders_.find(id);
    if (it == orders_.end())
        return Reply::json(404, {{"message", "Order not found"}});
    json& order = it->second;
    const std::string stage = order.value("stage", "");
    // Only receive and accept are blocked for a cancelled order. cancel, ready, open and print
    // still go through.
    if (isCancelled(id) && (what == "receive" || what == "accept"))
        return Reply::json(409, {{"message", "Order canceled"}});
    // cancel needs a cancellation_description but checks no stage and may repeat. It changes the
    // status, leaves the stage alone, and records each description.
    if (what == "cancel") {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("cancellation_description"))
            return Reply::json(400, {{"message", "Invalid body"}});
        cancellations_[id].push_back(text(body["cancellation_description"]));
        order["status"] = "CANCELED";
        noteCancelled(id);
    } else if (what == "receive") {
        if (stage != "WAITING_COMPANY")
            return Reply::json(409, {{"message", "Order already received"}});
        order["stage"] = "RECEIVED";
    } else if (what == "accept") {
        if (stage != "RECEIVED")
            return Reply::json(409, {{"message", "Order not received"}});
        order["stage"] = "ACCEPTED";
        noteConfirmed(id);
    } else if (what == "ready") {
        if (stage != "ACCEPTED" && stage != "READY") // repeatable
            return Reply::json(409, {{"message", "Order not accepted"}});
        order["stage"] = "READY";
        noteDispatched(id); // the last step the store reports
    } else if (what != "open" && what != "print") {
        return Reply::json(404, {{"message", "Unknown action"}});
    }
    // Only successful actions are logged, because every refusal returns before this line.
    actions_[id].push_back(what);
    return Reply::empty(204);
}

// Used for a cancellation made by the marketplace: it sets the status only, records no action or
// description, and returns false for an unknown id.
bool FakeDeliveryMuch::applyCancellation(const std::string& orderId) {
    const auto it = orders_.find(orderId);
    if (it == orders_.end())
        return false;
    it->second["status"] = "CANCELED";
    return true;
}

Reply FakeDeliveryMuch::store(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Unauthorized"}});
    const std::string company = request.matches[1];
    const std::string what = request.matches[2];
    if (company != companyId_)
        return Reply::json(404, {{"message", "Company not found"}});
    if (what != "online" && what != "offline")
        return Reply::json(404, {{"message", "Unknown action"}});
    // storeCalls_ keeps every switch in order, including repeats, while storeStatus_ holds only
    // the latest one.
    storeStatus_ = what == "online" ? "ONLINE" : "OFFLINE";
    storeCalls_.push_back(storeStatus_);
    return Reply::empty(204);
}

Reply FakeDeliveryMuch::storeTimes(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Unauthorized"}});
    if (std::string(request.matches[1]) != companyId_)
        return Reply::json(404, {{"message", "Company not found"}});
    const json body = json::parse(request.body, nullptr, false);
    // A value such as 1.5 or "30" fails the integer test, and then the whole body is refused with
    // times_ left unchanged.
    const auto whole = [&body](const char* name) {
        return body.is_object() && body.contains(name) && body[name].is_number_integer();
    };
    if (!whole("delivery_time") || !whole("pickup_time"))
        return Reply::json(400, {{"message", "Invalid body"}});
    times_ = {body["delivery_time"].get<int>(), body["pickup_time"].get<int>()};
    // "TIMES" is placed among the ONLINE/OFFLINE entries so tests can check the order of all store
    // calls.
    storeCalls_.push_back("TIMES");
    return Reply::empty(204);
}

} // namespace vornic::sandbox
