/*
 * Serves an in-memory order store over HTTP routes registered in the constructor: a token
 * endpoint, a list, a single-order fetch and mark-as actions. Tests fill the store with addOrder
 * and read results back through isRead, actionsFor and the token accessors. These public methods
 * take lock(), while the route handlers and applyCancellation touch the same maps, counters and
 * token_ without locking. Every route except the token one answers 401 until tokenAnswer has
 * issued a token and the caller sends it back as a bearer header together with the user-agent
 * header. Cancellation only sets a flag, which the later read and ready actions check.
 */
#include "fakes/FakeAiqFome.h"

#include "connectors/IntegratorCredentials.h"

#include <QByteArray>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// Turns an id into map-key text: a string keeps its value and anything else is dumped, so the
// number 5001 becomes "5001" and matches the path segment a client sends.
std::string idText(const json& id) {
    return id.is_string() ? id.get<std::string>() : id.dump();
}

} // namespace

FakeAiqFome::FakeAiqFome() {
    // Wraps a member handler in a callable that captures this, so each route calls back into this
    // instance.
    auto bind = [this](Reply (FakeAiqFome::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    route("POST", "/alfredo/auth/token", bind(&FakeAiqFome::tokenAnswer));
    route("GET", "/alfredo/orders", bind(&FakeAiqFome::list));
    // The captured group is the order id, which order() reads as request.matches[1].
    route("GET", "/alfredo/orders/([^/]+)", bind(&FakeAiqFome::order));
    // Any run of lowercase letters after mark- as is captured; read and ready are handled in
    // action(), and any other word gets 400 there.
    route("POST", "/alfredo/orders/mark-as-([a-z]+)", bind(&FakeAiqFome::action));
}

FakeAiqFome::~FakeAiqFome() {
    // Calls stop() from the derived destructor, while orders_ and the other members still exist.
    stop();
}

std::string FakeAiqFome::addOrder(json order) {
    auto l = lock();
    // An order without an id gets the next number: with nextId_ at its start value 5000, the first
    // such order gets 5001.
    if (!order.contains("id"))
        order["id"] = ++nextId_;
    std::string id = idText(order["id"]);
    // Only a new id is appended to ids_ and reported as placed; adding the same id again replaces
    // the stored JSON but keeps its list position.
    if (!orders_.count(id)) {
        ids_.push_back(id);
        notePlaced(id);
    }
    orders_[id] = std::move(order);
    return id;
}

bool FakeAiqFome::applyCancellation(const std::string& orderId) {
    const auto it = orders_.find(orderId);
    if (it == orders_.end())
        return false;
    // Only flags the order: it still appears in the list, and mark-as-read and mark-as-ready
    // answer 409 from now on.
    it->second["is_cancelled"] = true;
    return true;
}

bool FakeAiqFome::isRead(const std::string& id) const {
    auto l = lock();
    auto it = orders_.find(id);
    // Gives false for unknown ids and for orders never marked read.
    return it != orders_.end() && it->second.value("is_read", false);
}

void FakeAiqFome::setListTwice(bool twice) {
    auto l = lock();
    listTwice_ = twice;
}

std::vector<std::string> FakeAiqFome::actionsFor(const std::string& id) const {
    auto l = lock();
    auto it = actions_.find(id);
    return it == actions_.end() ? std::vector<std::string>() : it->second;
}

void FakeAiqFome::setTokenLife(int seconds) {
    auto l = lock();
    tokenLife_ = seconds;
}

int FakeAiqFome::tokenRequests() const {
    auto l = lock();
    return tokenRequests_;
}

std::string FakeAiqFome::token() const {
    auto l = lock();
    return token_;
}

void FakeAiqFome::expireToken() {
    auto l = lock();
    token_ = "expired";
}

bool FakeAiqFome::authorized(const Request& request) const {
    // Needs a non-empty user-agent header and a bearer equal to the latest issued token; every
    // call fails before the first token, after expireToken, and with a token a newer one replaced.
    return !request.get_header_value("Aiq-User-Agent").empty() && !token_.empty() &&
           token_ != "expired" && request.get_header_value("Authorization") == "Bearer " + token_;
}

Reply FakeAiqFome::tokenAnswer(const Request& request) {
    // The request is counted and reported before the credentials are checked, so rejected token
    // requests count too.
    ++tokenRequests_;
    noteTokenRequest(tokenLife_);
    // The expected Basic header is the Base64 encoding of a fixed user name, a colon and the
    // integrator secret.
    const std::string basic =
        "Basic " + QByteArray(std::string("kelmaro:").append(credentials::kClientSecretAF).c_str())
                       .toBase64()
                       .toStdString();
    // Parsing without exceptions turns bad JSON into a discarded value, which fails is_object and
    // leads to 401.
    const json body = json::parse(request.body, nullptr, false);
    if (request.get_header_value("Aiq-User-Agent").empty() ||
        request.get_header_value("Authorization") != basic || !body.is_object() ||
        body.value("username", "") != kEmail || body.value("password", "") != kPassword)
        return Reply::json(401, {{"message", "Credenciais inválidas"}});
    // The token embeds the request count and nextId_: a first successful request with no orders
    // added gives af-1-5000, and each later request yields a different token.
    token_ = "af-" + std::to_string(tokenRequests_) + "-" + std::to_string(nextId_);
    return Reply::json(200, {{"data", {{"access_token", token_}, {"expires_in", tokenLife_}}}});
}

Reply FakeAiqFome::list(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Não autorizado"}});
    json rows = json::array();
    for (const std::string& id : ids_) {
        // orders_[id]["id"] keeps the id's original JSON type, number or string.
        const json row = {{"order_id", orders_[id]["id"]}};
        rows.push_back(row);
        // With listTwice_ set, each row is pushed twice, one copy right after the other.
        if (listTwice_)
            rows.push_back(row);
    }
    return Reply::json(200, {{"data", rows}});
}

Reply FakeAiqFome::order(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Não autorizado"}});
    auto it = orders_.find(request.matches[1]);
    if (it == orders_.end())
        return Reply::json(404, {{"message", "Pedido não encontrado"}});
    return Reply::json(200, {{"data", it->second}});
}

Reply FakeAiqFome::action(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Não autorizado"}});
    const std::string what = request.matches[1];
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("order_id"))
        return Reply::json(400, {{"message", "Corpo inválido"}});
    const std::string id = idText(body["order_id"]);
    auto it = orders_.find(id);
    if (it == orders_.end())
        return Reply::json(404, {{"message", "Pedido não encontrado"}});
    // The action is recorded before the cancellation and action-name checks, so answers of 409 and
    // 400 still show up in actionsFor.
    actions_[id].push_back(what);
    json& order = it->second;
    if (what == "read") {
        // A cancelled order refuses both actions with 409 and keeps its flags unchanged.
        if (order.value("is_cancelled", false))
            return Reply::json(409, {{"message", "Pedido cancelado"}});
        order["is_read"] = true;
        noteConfirmed(id);
    } else if (what == "ready") {
        if (order.value("is_cancelled", false))
            return Reply::json(409, {{"message", "Pedido cancelado"}});
        order["is_ready"] = true;
        noteDispatched(id);
    } else {
        return Reply::json(400, {{"message", "Ação desconhecida"}});
    }
    // The reply echoes the stored id and the action word, e.g. {"order_id":5001,"status":"read"}.
    return Reply::json(200, {{"data", {{"order_id", order["id"]}, {"status", what}}}});
}

} // namespace vornic::sandbox
