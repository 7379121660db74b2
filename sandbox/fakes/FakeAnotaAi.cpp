/*
 * Serves in-memory orders whose state is a numeric check mark kept in checks_, apart from the
 * stored JSON. The list route reports only ids and marks, the order route gives the stored JSON,
 * and the action route records accept, ready and finalize, with accept setting the mark to 1.
 * Public methods lock before touching state; the handlers and applyCancellation do not lock.
 * Cancellation only sets the mark to kCancelledCheck.
 */
#include "fakes/FakeAnotaAi.h"

#include <algorithm>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// Every route answers a bad token with 401 and success false.
Reply refused() {
    return Reply::json(401, {{"success", false}, {"message", "Token inválido"}});
}

constexpr int kCancelledCheck = 4;

} // namespace

FakeAnotaAi::FakeAnotaAi() {
    auto bind = [this](Reply (FakeAnotaAi::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    route("GET", "/partnerauth/ping/list", bind(&FakeAnotaAi::list));
    route("GET", "/partnerauth/ping/get/([^/]+)", bind(&FakeAnotaAi::order));
    // The regex admits only the three action words, so no other word reaches action().
    route("POST", "/partnerauth/order/(accept|ready|finalize)/([^/]+)", bind(&FakeAnotaAi::action));
}

FakeAnotaAi::~FakeAnotaAi() {
    stop();
}

std::string FakeAnotaAi::addOrder(json order) {
    auto l = lock();
    // A missing _id becomes aa plus the counter, so the first is aa1.
    if (!order.contains("_id"))
        order["_id"] = "aa" + std::to_string(++counter_);
    std::string id =
        order["_id"].is_string() ? order["_id"].get<std::string>() : order["_id"].dump();
    if (!orders_.count(id)) {
        ids_.push_back(id);
        notePlaced(id);
    }
    orders_[id] = std::move(order);
    // Adding resets the mark to 0, even when an existing id is replaced.
    checks_[id] = 0;
    return id;
}

int FakeAnotaAi::check(const std::string& id) const {
    auto l = lock();
    auto it = checks_.find(id);
    // Gives -1 for an id never added, which no mark set by this code uses.
    return it == checks_.end() ? -1 : it->second;
}

void FakeAnotaAi::setCheck(const std::string& id, int check) {
    auto l = lock();
    // Sets a mark even for an unknown id; the list still shows only ids in ids_.
    checks_[id] = check;
}

void FakeAnotaAi::setChecksAsText(bool text) {
    auto l = lock();
    checksAsText_ = text;
}

void FakeAnotaAi::setToken(std::string token) {
    auto l = lock();
    token_ = std::move(token);
}

std::vector<std::string> FakeAnotaAi::actionsFor(const std::string& id) const {
    auto l = lock();
    auto it = actions_.find(id);
    return it == actions_.end() ? std::vector<std::string>() : it->second;
}

void FakeAnotaAi::forget(const std::string& id) {
    auto l = lock();
    // Removes the id only from the list; the order, its mark and its actions stay, so the order
    // route still finds it.
    ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
}

// The bare token, no "Bearer ".
bool FakeAnotaAi::authorized(const Request& request) const {
    return request.get_header_value("Authorization") == token_;
}

bool FakeAnotaAi::applyCancellation(const std::string& orderId) {
    if (!orders_.contains(orderId))
        return false;
    checks_[orderId] = kCancelledCheck;
    return true;
}

Reply FakeAnotaAi::list(const Request& request) {
    if (!authorized(request))
        return refused();
    json docs = json::array();
    for (const std::string& id : ids_) {
        // Reads checks_ for every listed id; addOrder always sets a mark first.
        const int check = checks_[id];
        docs.push_back(
            {{"_id", id}, {"check", checksAsText_ ? json(std::to_string(check)) : json(check)}});
    }
    const auto count = docs.size();
    return Reply::json(
        200, {{"success", true}, {"info", {{"count", count}, {"docs", std::move(docs)}}}});
}

Reply FakeAnotaAi::order(const Request& request) {
    if (!authorized(request))
        return refused();
    auto it = orders_.find(request.matches[1]);
    if (it == orders_.end())
        return Reply::json(404, {{"success", false}, {"message", "Pedido não encontrado"}});
    return Reply::json(200, {{"success", true}, {"info", it->second}});
}

Reply FakeAnotaAi::action(const Request& request) {
    if (!authorized(request))
        return refused();
    const std::string what = request.matches[1];
    const std::string id = request.matches[2];
    if (!orders_.count(id))
        return Reply::json(404, {{"success", false}, {"message", "Pedido não encontrado"}});
    // Accepting a cancelled order answers 200 with success false and is not recorded; ready and
    // finalize still go through.
    if (what == "accept" && isCancelled(id))
        return Reply::json(200, {{"success", false}, {"message", "Pedido cancelado"}});
    // finalize reports dispatch without changing the mark, and ready is only recorded below.
    if (what == "finalize")
        noteDispatched(id);
    if (what == "accept") {
        // Accept overwrites whatever mark the order had with 1.
        checks_[id] = 1;
        noteConfirmed(id);
    }
    actions_[id].push_back(what);
    return Reply::json(200, {{"success", true}, {"info", {{"_id", id}}}});
}

} // namespace vornic::sandbox
