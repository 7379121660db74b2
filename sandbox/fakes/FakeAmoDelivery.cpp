/*
 * Serves an in-memory set of orders for one establishment over three routes, and the leading .* in
 * each lets any base path come before it. Tests add and inspect orders through the public methods,
 * which take lock(). Each handler first checks the bearer token against token_, then the
 * establishment in the path against kStore. changeStatus moves an order through a fixed table of
 * allowed changes, recording each accepted change in actions_ and every body, accepted or not, in
 * bodies_. applyCancellation sets the status to canceled directly, bypassing that table.
 */
#include "fakes/FakeAmoDelivery.h"

#include <algorithm>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// Gives string values as they are and dumps any other value, so ids and statuses stored as numbers
// still compare as text.
std::string text(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace

FakeAmoDelivery::FakeAmoDelivery() {
    auto bind = [this](Reply (FakeAmoDelivery::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    route("GET", ".*/establishments/([^/]+)/orders", bind(&FakeAmoDelivery::list));
    // Both groups are used: matches[1] is the establishment and matches[2] the order id.
    route("PUT", ".*/establishments/([^/]+)/orders/([^/]+)/status",
          bind(&FakeAmoDelivery::changeStatus));
    route("GET", ".*/establishments/([^/]+)/orders/([^/]+)", bind(&FakeAmoDelivery::order));
}

FakeAmoDelivery::~FakeAmoDelivery() {
    stop();
}

std::string FakeAmoDelivery::addOrder(json order) {
    auto l = lock();
    // A missing _id becomes ad plus the counter, so the first is ad1; a missing status becomes
    // new, from which confirmed is allowed.
    if (!order.contains("_id"))
        order["_id"] = "ad" + std::to_string(++counter_);
    if (!order.contains("status"))
        order["status"] = "new";
    std::string id = text(order["_id"]);
    // Only a new id joins ids_ and is reported as placed; re-adding an id replaces the JSON in
    // place.
    if (!orders_.count(id)) {
        ids_.push_back(id);
        notePlaced(id);
    }
    orders_[id] = std::move(order);
    return id;
}

void FakeAmoDelivery::setStatus(const std::string& id, const std::string& status) {
    auto l = lock();
    // Unknown ids are ignored rather than creating an entry, and the status is set without the
    // transition checks.
    if (orders_.count(id))
        orders_[id]["status"] = status;
}

std::string FakeAmoDelivery::status(const std::string& id) const {
    auto l = lock();
    auto it = orders_.find(id);
    // Gives empty text for an unknown order and dumps a stored status that is not a string.
    return it == orders_.end() ? std::string() : text(it->second.value("status", json("")));
}

void FakeAmoDelivery::setListTwice(bool twice) {
    auto l = lock();
    listTwice_ = twice;
}

std::vector<std::string> FakeAmoDelivery::actionsFor(const std::string& id) const {
    auto l = lock();
    auto it = actions_.find(id);
    return it == actions_.end() ? std::vector<std::string>() : it->second;
}

std::vector<std::string> FakeAmoDelivery::bodiesFor(const std::string& id) const {
    auto l = lock();
    auto it = bodies_.find(id);
    return it == bodies_.end() ? std::vector<std::string>() : it->second;
}

void FakeAmoDelivery::setToken(std::string token) {
    auto l = lock();
    token_ = std::move(token);
}

bool FakeAmoDelivery::authorized(const Request& request) const {
    // Needs an exact match with Bearer and token_, so after setToken the old token gets 401.
    return request.get_header_value("Authorization") == "Bearer " + token_;
}

Reply FakeAmoDelivery::list(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Unauthorized"}});
    // The token is checked first, so a wrong token on a wrong establishment gets 401, not 404.
    if (request.matches[1] != kStore)
        return Reply::json(404, {{"message", "Establishment not found"}});
    std::vector<std::string> wanted;
    // Collects every status value, so ?status=new&status=confirmed keeps orders in either status;
    // with no status given, nothing is filtered out.
    const auto range = request.params.equal_range("status");
    for (auto it = range.first; it != range.second; ++it)
        wanted.push_back(it->second);
    json docs = json::array();
    for (const std::string& id : ids_) {
        const json& o = orders_[id];
        const std::string status = text(o["status"]);
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), status) == wanted.end())
            continue;
        // Rows hold only _id and status; the full order comes from the order route.
        const json row = {{"_id", o["_id"]}, {"status", status}};
        docs.push_back(row);
        if (listTwice_)
            docs.push_back(row);
    }
    // total counts the rows sent, duplicates included, and page is always 1.
    return Reply::json(200, {{"docs", docs}, {"total", docs.size()}, {"page", 1}});
}

Reply FakeAmoDelivery::order(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Unauthorized"}});
    auto it = orders_.find(request.matches[2]);
    if (request.matches[1] != kStore || it == orders_.end())
        return Reply::json(404, {{"message", "Order not found"}});
    // The order is answered as stored, with no wrapper around it.
    return Reply::json(200, it->second);
}

bool FakeAmoDelivery::applyCancellation(const std::string& orderId) {
    const auto it = orders_.find(orderId);
    if (it == orders_.end())
        return false;
    // Sets the status directly, outside the transition table in changeStatus.
    it->second["status"] = "canceled";
    return true;
}

Reply FakeAmoDelivery::changeStatus(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Unauthorized"}});
    const std::string id = request.matches[2];
    auto it = orders_.find(id);
    if (request.matches[1] != kStore || it == orders_.end())
        return Reply::json(404, {{"message", "Order not found"}});
    // The raw body is stored before it is parsed or checked, so bodiesFor also shows rejected
    // requests.
    bodies_[id].push_back(request.body);
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("status") || !body["status"].is_string())
        return Reply::json(400, {{"message", "Invalid body"}});
    const std::string wanted = body["status"];
    if (wanted == "sent") {
        // sent needs estimated_delivery_time as a string or a number.
        const json& eta = body.value("estimated_delivery_time", json());
        if (!eta.is_string() && !eta.is_number())
            return Reply::json(400, {{"message", "estimated_delivery_time required"}});
    } else if (wanted == "canceled") {
        // canceled needs both cancellation fields as strings and a security code of exactly four
        // digits: "0123" passes, while "123" or "12a4" gets 400.
        for (const char* member : {"cancellation_type", "cancellation_reason"})
            if (!body.contains(member) || !body[member].is_string())
                return Reply::json(400, {{"message", std::string(member) + " required"}});
        const json& code = body.value("payment_card_security_code", json());
        const auto fourDigits = [](const std::string& t) {
            return t.size() == 4 &&
                   std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!code.is_string() || !fourDigits(code.get<std::string>()))
            return Reply::json(400, {{"message", "payment_card_security_code required"}});
    } else if (wanted != "confirmed" && wanted != "completed") {
        return Reply::json(400, {{"message", "Unknown status"}});
    }
    const std::string current = text(it->second["status"]);
    // Repeating the current status gives 409 rather than 400, and only once the body checks have
    // passed.
    if (current == wanted)
        return Reply::json(409, {{"message", "Order already has this status"}});
    // The allowed changes are new or scheduled to confirmed, confirmed to sent, sent to completed,
    // and anything but completed to canceled; e.g. new to sent gives 400 naming new.
    const bool allowed = (wanted == "confirmed" && (current == "new" || current == "scheduled")) ||
                         (wanted == "sent" && current == "confirmed") ||
                         (wanted == "completed" && current == "sent") ||
                         (wanted == "canceled" && current != "completed");
    if (!allowed)
        return Reply::json(400, {{"message", "Invalid status change from " + current}});
    it->second["status"] = wanted;
    if (wanted == "confirmed")
        noteConfirmed(id);
    else if (wanted == "canceled")
        noteCancelled(id);
    else
        noteDispatched(id); // sent or completed
    // Only accepted changes reach actions_, in the order they arrive.
    actions_[id].push_back(wanted);
    return Reply::empty(204);
}

} // namespace vornic::sandbox
