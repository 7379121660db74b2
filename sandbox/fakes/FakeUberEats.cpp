/*
 * Fakes an order API together with address lookups and a taxpayer-number lookup on one server. A
 * client-credentials token is issued only for either of two id and secret pairs with the exact
 * scope, and the order routes then require the latest bearer. Orders live in orders_ with their
 * state in states_, and ids_ keeps their arrival order for the created-orders list. Action and
 * status posts move the state, report through the base class's note calls, and are recorded for
 * actionsFor.
 */
#include "fakes/FakeUberEats.h"

#include "connectors/IntegratorCredentials.h"

#include <QByteArray>
#include <QDateTime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// The scope parameter must equal this string exactly, and it is echoed back in the token answer.
constexpr const char* kScope =
    "eats.store.orders.read eats.order eats.store.orders.restaurantdelivery.status";

std::string basic(const std::string& user, const std::string& password) {
    return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

} // namespace

FakeUberEats::FakeUberEats() {
    auto bind = [this](Reply (FakeUberEats::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    route("POST", "/oauth/v2/token", bind(&FakeUberEats::tokenAnswer));
    route("GET", "/v1/eats/stores/([^/]+)/created-orders", bind(&FakeUberEats::list));
    route("GET", "/v2/eats/order/([^/]+)", bind(&FakeUberEats::order));
    route("POST", "/v1/eats/orders/([^/]+)/restaurantdelivery/status", bind(&FakeUberEats::status));
    route("POST", "/v1/eats/orders/([^/]+)/([^/]+)", bind(&FakeUberEats::action));
    route("GET", "/maps/api/geocode/json", bind(&FakeUberEats::geocode));
    route("GET", "/maps/api/place/details/json", bind(&FakeUberEats::place));
    route("POST", "/api/v1/cpfTaxID", bind(&FakeUberEats::cpf));
}

FakeUberEats::~FakeUberEats() {
    stop();
}

std::string FakeUberEats::addOrder(json order) {
    auto l = lock();
    // A numeric "id" is kept and keyed by its JSON text, so 42 becomes the key "42". Re-adding a
    // known id keeps its list position, does not call notePlaced again and resets the state to
    // CREATED.
    if (!order.contains("id"))
        order["id"] = "ue-" + std::to_string(++counter_);
    if (!order.contains("placed_at"))
        order["placed_at"] =
            QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ssZ").toStdString();
    std::string id = order["id"].is_string() ? order["id"].get<std::string>() : order["id"].dump();
    if (!orders_.count(id)) {
        ids_.push_back(id);
        notePlaced(id);
    }
    orders_[id] = std::move(order);
    states_[id] = "CREATED";
    return id;
}

void FakeUberEats::setState(const std::string& id, const std::string& state) {
    auto l = lock();
    states_[id] = state;
}

std::string FakeUberEats::state(const std::string& id) const {
    auto l = lock();
    auto it = states_.find(id);
    return it == states_.end() ? std::string() : it->second;
}

void FakeUberEats::setListTwice(bool twice) {
    auto l = lock();
    listTwice_ = twice;
}

std::vector<std::pair<std::string, json>> FakeUberEats::actionsFor(const std::string& id) const {
    auto l = lock();
    auto it = actions_.find(id);
    return it == actions_.end() ? std::vector<std::pair<std::string, json>>() : it->second;
}

int FakeUberEats::tokenRequests() const {
    auto l = lock();
    return tokenRequests_;
}

std::string FakeUberEats::token() const {
    auto l = lock();
    return token_;
}

void FakeUberEats::expireToken() {
    auto l = lock();
    // authorized() rejects this value explicitly, so the next accepted request needs a new token.
    token_ = "expired";
}

void FakeUberEats::setPlaceComponents(std::vector<std::string> names) {
    auto l = lock();
    place_ = std::move(names);
}

bool FakeUberEats::authorized(const Request& request) const {
    return !token_.empty() && token_ != "expired" &&
           request.get_header_value("Authorization") == "Bearer " + token_;
}

Reply FakeUberEats::tokenAnswer(const Request& request) {
    ++tokenRequests_;
    noteTokenRequest(kTokenLife);
    const std::string id = request.get_param_value("client_id");
    const std::string secret = request.get_param_value("client_secret");
    // Either pair is accepted, and the token's prefix tells which one was used. Because the number
    // is tokenRequests_, a third request with the sandbox pair yields "ue-sandbox-3".
    const bool production =
        id == credentials::kClientIdUE && secret == credentials::kClientSecretUE;
    const bool sandbox =
        id == credentials::kClientIdUESandbox && secret == credentials::kClientSecretUESandbox;
    // Every failure, including a wrong grant type or scope, answers 401 invalid_client.
    if (request.get_param_value("grant_type") != "client_credentials" ||
        request.get_param_value("scope") != kScope || !(production || sandbox))
        return Reply::json(401, {{"error", "invalid_client"}});
    token_ = (sandbox ? "ue-sandbox-" : "ue-token-") + std::to_string(tokenRequests_);
    return Reply::json(200, {{"access_token", token_},
                             {"token_type", "Bearer"},
                             {"expires_in", kTokenLife},
                             {"scope", kScope}});
}

Reply FakeUberEats::list(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"code", "unauthorized"}});
    const std::string store = request.matches[1];
    if (store != kStoreId && store != credentials::kStoreUESandbox)
        return Reply::json(404, {{"code", "store_not_found"}});
    json rows = json::array();
    int listed = 0;
    for (const std::string& id : ids_) {
        // Only CREATED orders are listed, and at most five of them in arrival order; with
        // listTwice_ on, each row repeats, giving up to ten rows.
        if (states_[id] != "CREATED" || listed == 5)
            continue;
        ++listed;
        const json row = {
            {"id", id}, {"current_state", "CREATED"}, {"placed_at", orders_[id]["placed_at"]}};
        rows.push_back(row);
        if (listTwice_)
            rows.push_back(row);
    }
    return Reply::json(200, {{"orders", rows}});
}

Reply FakeUberEats::order(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"code", "unauthorized"}});
    const std::string id = request.matches[1];
    auto it = orders_.find(id);
    if (it == orders_.end())
        return Reply::json(404, {{"code", "not_found"}});
    json document = it->second;
    // The stored document is answered with its current state put over any "current_state" it was
    // given.
    document["current_state"] = states_[id];
    return Reply::json(200, document);
}

Reply FakeUberEats::action(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"code", "unauthorized"}});
    const std::string id = request.matches[1];
    const std::string what = request.matches[2];
    if (!orders_.count(id))
        return Reply::json(404, {{"code", "not_found"}});
    // Every action needs a JSON object body, even an empty "{}".
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return Reply::json(400, {{"code", "invalid_body"}});
    static const std::map<std::string, std::string> next = {
        {"accept_pos_order", "ACCEPTED"}, {"deny_pos_order", "DENIED"}, {"cancel", "CANCELED"}};
    auto step = next.find(what);
    if (step == next.end())
        return Reply::json(404, {{"code", "not_found"}});
    // Accept and deny need a CREATED order, or they get 409; cancel is accepted in any state.
    if (what != "cancel" && states_[id] != "CREATED")
        return Reply::json(409, {{"code", "invalid_state"}});
    states_[id] = step->second;
    // Deny is reported as a cancellation, like cancel.
    if (what == "accept_pos_order")
        noteConfirmed(id);
    else
        noteCancelled(id);
    actions_[id].emplace_back(what, body);
    return Reply::empty(204);
}

bool FakeUberEats::applyCancellation(const std::string& orderId) {
    if (!orders_.contains(orderId))
        return false;
    // Only the state changes; this alone takes the order off the created-orders list, and nothing
    // is recorded in actions_.
    states_[orderId] = "CANCELED";
    return true;
}

Reply FakeUberEats::status(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"code", "unauthorized"}});
    const std::string id = request.matches[1];
    if (!orders_.count(id))
        return Reply::json(404, {{"code", "not_found"}});
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("status"))
        return Reply::json(400, {{"code", "invalid_body"}});
    // The state is left unchanged; the post is recorded under the resource name
    // "restaurantdelivery/status".
    noteDispatched(id);
    actions_[id].emplace_back("restaurantdelivery/status", body);
    return Reply::empty(204);
}

json FakeUberEats::components() const {
    json list = json::array();
    for (const std::string& name : place_)
        list.push_back({{"long_name", name}, {"short_name", name}, {"types", json::array()}});
    return list;
}

Reply FakeUberEats::geocode(const Request& request) {
    // Errors here still answer HTTP 200 with the error in "status", so a client must read the
    // body.
    if (request.get_param_value("key") != credentials::kGoogleKeyUE)
        return Reply::json(200, {{"status", "REQUEST_DENIED"}, {"results", json::array()}});
    // An address with no comma counts as an invalid request.
    if (request.get_param_value("address").find(',') == std::string::npos)
        return Reply::json(200, {{"status", "INVALID_REQUEST"}, {"results", json::array()}});
    return Reply::json(200, {{"status", "OK"},
                             {"results", json::array({{{"address_components", components()}}})}});
}

Reply FakeUberEats::place(const Request& request) {
    if (request.get_param_value("key") != credentials::kGoogleKeyUE)
        return Reply::json(200, {{"status", "REQUEST_DENIED"}});
    if (request.get_param_value("place_id").empty())
        return Reply::json(200, {{"status", "INVALID_REQUEST"}});
    return Reply::json(200, {{"status", "OK"}, {"result", {{"address_components", components()}}}});
}

Reply FakeUberEats::cpf(const Request& request) {
    if (request.get_header_value("Authorization") != basic("kelmaro", credentials::kCpfPasswordUE))
        return Reply::json(401, {{"error", "unauthorized"}});
    const json body = json::parse(request.body, nullptr, false);
    // Only the members' presence is checked; any key and ciphertext give the same fixed number,
    // answered as a JSON string.
    if (!body.is_object() || !body.contains("key") || !body.contains("ciphertext"))
        return Reply::json(400, {{"error", "invalid_body"}});
    return Reply::json(200, kCpf);
}

} // namespace vornic::sandbox
