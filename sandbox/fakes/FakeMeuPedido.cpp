/*
 * Serves a fake order API on the shared fake-marketplace server: email/password login, order
 * polling, order details and status actions. login() issues a JWT-shaped token, and list() and
 * action() require it in an exact "Bearer " header; expireToken() and garbleNextLogin() let a
 * caller break that path. Each order keeps a status that starts at RECEIVED and moves through the
 * actions. The actions are logged per order and feed the day's tally of placed, confirmed and
 * dispatched orders. The destructor stops the server before the members go away.
 */
#include "fakes/FakeMeuPedido.h"

#include <QByteArray>
#include <chrono>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// URL-safe base64 without padding, the form JWT segments use.
std::string base64Url(const std::string& text) {
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

} // namespace

FakeMeuPedido::FakeMeuPedido() {
    // Turns a member-function pointer into a Handler bound to this object.
    auto bind = [this](Reply (FakeMeuPedido::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    route("POST", "/session/auth", bind(&FakeMeuPedido::login));
    // Registered before the single-segment order route so that "pooling" is not taken as an order
    // id.
    route("GET", "/orders/pooling", bind(&FakeMeuPedido::list));
    route("POST", "/orders/status/([^/]+)/([^/]+)", bind(&FakeMeuPedido::action));
    route("GET", "/orders/([^/]+)", bind(&FakeMeuPedido::order));
}

FakeMeuPedido::~FakeMeuPedido() {
    stop();
}

std::string FakeMeuPedido::addOrder(json order) {
    auto l = lock();
    // Generated ids count up: mp-1, mp-2, and so on.
    if (!order.contains("id"))
        order["id"] = "mp-" + std::to_string(++counter_);
    // A non-string id is used in its JSON text form, e.g. 42 becomes "42".
    std::string id = order["id"].is_string() ? order["id"].get<std::string>() : order["id"].dump();
    // Re-adding an existing id replaces its document and resets its status to RECEIVED, but it
    // tallies no second placement and keeps its one place in the list.
    if (!orders_.count(id)) {
        ids_.push_back(id);
        notePlaced(id);
    }
    orders_[id] = std::move(order);
    statuses_[id] = "RECEIVED";
    return id;
}

void FakeMeuPedido::setStatus(const std::string& id, const std::string& status) {
    auto l = lock();
    statuses_[id] = status;
}

std::string FakeMeuPedido::status(const std::string& id) const {
    auto l = lock();
    auto it = statuses_.find(id);
    return it == statuses_.end() ? std::string() : it->second;
}

void FakeMeuPedido::setListTwice(bool twice) {
    auto l = lock();
    listTwice_ = twice;
}

std::vector<std::string> FakeMeuPedido::actionsFor(const std::string& id) const {
    auto l = lock();
    auto it = actions_.find(id);
    return it == actions_.end() ? std::vector<std::string>() : it->second;
}

void FakeMeuPedido::setCredentials(std::string email, std::string password) {
    auto l = lock();
    email_ = std::move(email);
    password_ = std::move(password);
}

void FakeMeuPedido::setTokenLife(int seconds) {
    auto l = lock();
    tokenLife_ = seconds;
}

int FakeMeuPedido::logins() const {
    auto l = lock();
    return logins_;
}

std::string FakeMeuPedido::token() const {
    auto l = lock();
    return token_;
}

void FakeMeuPedido::expireToken() {
    auto l = lock();
    // authorized() refuses this marker explicitly, so the current token stops working.
    token_ = "expired";
}

void FakeMeuPedido::garbleNextLogin() {
    auto l = lock();
    garbleLogin_ = true;
}

bool FakeMeuPedido::authorized(const Request& request) const {
    // Exact, case-sensitive comparison; an absent header yields an empty value and fails.
    return !token_.empty() && token_ != "expired" &&
           request.get_header_value("Authorization") == "Bearer " + token_;
}

Reply FakeMeuPedido::login(const Request& request) {
    // Every attempt, including a failed or garbled one, counts as a login and as a token request.
    ++logins_;
    noteTokenRequest(tokenLife_);
    if (garbleLogin_) {
        garbleLogin_ = false;
        // A one-shot 200 that is not JSON, answered before the credentials are checked.
        return Reply{200, "<html>manutenção</html>", "text/html"};
    }
    // Parsing without exceptions yields a discarded value for bad JSON, which is not an object and
    // so ends in 401.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || body.value("email", "") != email_ ||
        body.value("password", "") != password_)
        return Reply::json(401, {{"message", "Credenciais inválidas"}});
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The login count in the claims makes each token differ even when two are issued within the
    // same second.
    const json claims = {{"sub", email_}, {"n", logins_}, {"exp", now + tokenLife_}};
    // Only this newest token is authorized; the signature segment is fixed text.
    token_ = base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(claims.dump()) + ".sig";
    return Reply::json(200, {{"token", token_}, {"user", {{"name", "Loja Teste"}, {"id", 7}}}});
}

bool FakeMeuPedido::applyCancellation(const std::string& orderId) {
    if (!orders_.contains(orderId))
        return false;
    statuses_[orderId] = "CANCELED";
    return true;
}

Reply FakeMeuPedido::list(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Token inválido"}});
    json rows = json::array();
    for (const std::string& id : ids_) {
        // ids_ holds each stored order once, in insertion order, so rows come out in the order the
        // orders were added.
        const json& o = orders_[id];
        json row = {{"id", o["id"]},
                    {"shortReference", o.value("shortReference", json())},
                    {"status", statuses_[id]}};
        rows.push_back(row);
        // With listTwice_ set, each row is emitted twice in a row.
        if (listTwice_)
            rows.push_back(row);
    }
    return Reply::json(200, rows);
}

Reply FakeMeuPedido::order(const Request& request) {
    const std::string id = request.matches[1];
    auto it = orders_.find(id);
    if (it == orders_.end())
        return Reply::json(404, {{"message", "Pedido não encontrado"}});
    return Reply::json(200, it->second);
}

Reply FakeMeuPedido::action(const Request& request) {
    if (!authorized(request))
        return Reply::json(401, {{"message", "Token inválido"}});
    const std::string id = request.matches[1];
    const std::string what = request.matches[2];
    if (!orders_.count(id))
        return Reply::json(404, {{"message", "Pedido não encontrado"}});
    static const std::map<std::string, std::string> next = {{"approve", "APPROVED"},
                                                            {"ready", "READY"},
                                                            {"traffic", "TRAFFIC"},
                                                            {"concluded", "CONCLUDED"}};
    auto step = next.find(what);
    if (step == next.end())
        return Reply::json(400, {{"message", "Ação desconhecida"}});
    // A cancelled order refuses approve, whatever its current status.
    if (what == "approve" && isCancelled(id))
        return Reply::json(400, {{"message", "Pedido cancelado"}});
    // traffic and concluded mark the order as too late for cancelByMarketplace().
    if (what == "traffic" || what == "concluded")
        noteDispatched(id);
    // Approve moves only a RECEIVED order; the other actions move any status, e.g. ready straight
    // from RECEIVED.
    if (what == "approve" && statuses_[id] != "RECEIVED")
        return Reply::json(400, {{"message", "Pedido não está recebido"}});
    statuses_[id] = step->second;
    // The first approval of a placed order records its confirmation delay.
    if (what == "approve")
        noteConfirmed(id);
    // Only actions that succeed are logged.
    actions_[id].push_back(what);
    return Reply::json(200, {{"id", id}, {"status", step->second}});
}

} // namespace vornic::sandbox
