/*
 * Serves in-memory orders behind GET routes that take every credential as query parameters and
 * wrap each answer in the envelope built by ddEnvelope. Each stored Order keeps the order JSON,
 * its items, a status code, and confirmed and closed flags. The list route shows only orders in
 * the asked status that are neither confirmed nor closed, and confirm sets those flags. Public
 * methods lock and share helpers with the handlers, which run with the mutex held. Tests can make
 * the next order fetch fail once, duplicate list entries or turn refusals into 401.
 */
#include "fakes/FakeDeliveryDireto.h"

#include "connectors/deliverydireto/DeliveryDiretoClient.h"

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// Every route and the address given by apiUrl share this prefix.
const std::string kRoot = "/wspdv/api";
// The status code that applyCancellation writes and confirm checks before accepting APP.
const std::string kCancelled = "09";

} // namespace

// Builds the wspdv-response wrapper; e.g. message OK, count 2 and a body give
// {"wspdv-response":{"response-message":"OK","response-numFound":2,"response-body":...}}.
json ddEnvelope(const std::string& message, int numFound, json body) {
    return {{"wspdv-response",
             {{"response-message", message},
              {"response-numFound", numFound},
              {"response-body", std::move(body)}}}};
}

FakeDeliveryDireto::FakeDeliveryDireto() {
    auto bind = [this](Reply (FakeDeliveryDireto::*handler)(const Request&)) {
        return [this, handler](const Request& request) { return (this->*handler)(request); };
    };
    route("GET", kRoot + "/selecionaPedidosAlteradosAPartirDe", bind(&FakeDeliveryDireto::list));
    route("GET", kRoot + "/selecionaPedidos", bind(&FakeDeliveryDireto::order));
    route("GET", kRoot + "/selecionaItens", bind(&FakeDeliveryDireto::items));
    route("GET", kRoot + "/confirmaProcessamento", bind(&FakeDeliveryDireto::confirm));
}

FakeDeliveryDireto::~FakeDeliveryDireto() {
    stop();
}

std::string FakeDeliveryDireto::apiUrl() const {
    return baseUrl() + kRoot;
}

std::string FakeDeliveryDireto::addOrder(json order, json items, const std::string& status) {
    auto l = lock();
    std::string id;
    // An integer codPedido gives its decimal text and a string one is kept as is; anything else,
    // missing or not, gets the next counter value written back as a number, so the first is 1.
    if (order.contains("codPedido") && order["codPedido"].is_number_integer())
        id = std::to_string(order["codPedido"].get<long long>());
    else if (order.contains("codPedido") && order["codPedido"].is_string())
        id = order["codPedido"].get<std::string>();
    else {
        id = std::to_string(++counter_);
        order["codPedido"] = std::stoll(id);
    }
    // Only a new id joins sequence_ and is reported as placed.
    if (!orders_.contains(id)) {
        sequence_.push_back(id);
        notePlaced(id);
    }
    // Replacing an order resets confirmed and closed, so it becomes listable again.
    orders_[id] = {std::move(order), std::move(items), status, false, false};
    return id;
}

void FakeDeliveryDireto::listTwice(bool twice) {
    auto l = lock();
    twice_ = twice;
}

void FakeDeliveryDireto::failNextOrderFetch(int status, std::string body) {
    auto l = lock();
    failOrderStatus_ = status;
    failOrderBody_ = std::move(body);
}

void FakeDeliveryDireto::refuseWith401(bool refuse) {
    auto l = lock();
    refuse401_ = refuse;
}

std::vector<std::pair<std::string, std::string>> FakeDeliveryDireto::confirmations() const {
    auto l = lock();
    return confirmations_;
}

std::vector<std::string> FakeDeliveryDireto::listed(const std::string& status) const {
    auto l = lock();
    return listedLocked(status);
}

bool FakeDeliveryDireto::closed(const std::string& codPedido) const {
    auto l = lock();
    auto found = orders_.find(codPedido);
    return found != orders_.end() && found->second.closed;
}

std::vector<std::string> FakeDeliveryDireto::listedLocked(const std::string& status) const {
    std::vector<std::string> ids;
    for (const auto& id : sequence_) {
        // at() relies on every id in sequence_ being in orders_, which addOrder maintains.
        const Order& o = orders_.at(id);
        // An order leaves the list once it is confirmed with APP or closed with PRO.
        if (o.status == status && !o.confirmed && !o.closed)
            ids.push_back(id);
    }
    return ids;
}

bool FakeDeliveryDireto::applyCancellation(const std::string& orderId) {
    auto found = orders_.find(orderId);
    if (found == orders_.end())
        return false;
    // Only the status changes and both flags stay as they were; a later APP confirmation gets 409.
    found->second.status = kCancelled;
    return true;
}

// ---- handlers (state mutex held) -------------------------------------------------------------

bool FakeDeliveryDireto::refused(const Request& request, bool keyOptional, Reply& reply) const {
    // A key that is present must match the partner key; an absent key passes only when keyOptional
    // is true.
    const bool keyOk = request.has_param("key")
                           ? request.get_param_value("key") == deliverydireto::kPartnerKey
                           : keyOptional;
    // login, senha and idFrn must also match, and contentType must be json.
    if (request.get_param_value("login") == kLogin &&
        request.get_param_value("senha") == kPassword &&
        request.get_param_value("idFrn") == kStoreId && keyOk &&
        request.get_param_value("contentType") == "json")
        return false;
    // By default a refusal is a 200 envelope with an error message and a null body; refuseWith401
    // switches it to an HTTP 401.
    reply = refuse401_ ? Reply::json(401, ddEnvelope("Acesso negado", 0, json::object()))
                       : Reply::json(200, ddEnvelope("Usuario ou senha invalidos", 0, json()));
    return true;
}

Reply FakeDeliveryDireto::list(const Request& request) {
    Reply reply;
    if (refused(request, false, reply))
        return reply;
    const std::string status = request.get_param_value("status");
    // Only statuses 00 and 06 are listed; any other status gets a 200 envelope saying the status
    // is invalid.
    if (status != "00" && status != "06")
        return Reply::json(200, ddEnvelope("Status invalido", 0, json()));
    json ids = json::array();
    for (const auto& id : listedLocked(status)) {
        // Ids are sent as JSON numbers.
        ids.push_back(std::stoll(id));
        if (twice_)
            ids.push_back(std::stoll(id));
    }
    // An empty result is still a 200, with numFound 0 and a null body.
    if (ids.empty())
        return Reply::json(200, ddEnvelope("Nenhum pedido encontrado", 0, json()));
    // numFound counts duplicates: two listed orders with twice_ set give 4.
    const int found = int(ids.size());
    return Reply::json(200, ddEnvelope("OK", found, {{"codPedido", std::move(ids)}}));
}

Reply FakeDeliveryDireto::order(const Request& request) {
    // The injected failure is served before any credential check and cleared at once, so only the
    // next fetch fails.
    if (failOrderStatus_ != 0) {
        Reply failed{failOrderStatus_, failOrderBody_, "application/json"};
        failOrderStatus_ = 0;
        return failed;
    }
    Reply reply;
    // The key may be left out only when the request asks for status 00.
    if (refused(request, request.get_param_value("status") == "00", reply))
        return reply;
    auto found = orders_.find(request.get_param_value("codPedido"));
    if (found == orders_.end())
        return Reply::json(200, ddEnvelope("Pedido nao encontrado", 0, json()));
    return Reply::json(200, ddEnvelope("OK", 1, found->second.order));
}

Reply FakeDeliveryDireto::items(const Request& request) {
    Reply reply;
    if (refused(request, request.get_param_value("status") == "00", reply))
        return reply;
    auto found = orders_.find(request.get_param_value("codPedido"));
    if (found == orders_.end())
        return Reply::json(200, ddEnvelope("Pedido nao encontrado", 0, json()));
    const json& items = found->second.items;
    // numFound is the item count, or 0 when the stored items are not an array.
    return Reply::json(
        200, ddEnvelope("OK", items.is_array() ? int(items.size()) : 0, {{"item", items}}));
}

Reply FakeDeliveryDireto::confirm(const Request& request) {
    Reply reply;
    if (refused(request, false, reply))
        return reply;
    const std::string id = request.get_param_value("codPedido");
    const std::string status = request.get_param_value("statusProcessamento");
    auto found = orders_.find(id);
    if (found == orders_.end())
        return Reply::json(404, ddEnvelope("Pedido nao encontrado", 0, json()));
    // Only APP, WAI, TRA and PRO are accepted; an unknown order is checked first and gets 404.
    if (status != "APP" && status != "WAI" && status != "TRA" && status != "PRO")
        return Reply::json(400, ddEnvelope("Status de processamento invalido", 0, json()));
    if (status == "APP" && found->second.status == kCancelled)
        return Reply::json(409, ddEnvelope("Pedido cancelado", 0, json()));
    // TRA and PRO report dispatch, APP confirms the order and hides it from the list, PRO closes
    // it, and WAI changes nothing; every accepted status is recorded in confirmations_.
    if (status == "TRA" || status == "PRO")
        noteDispatched(id);
    if (status == "APP") {
        found->second.confirmed = true;
        noteConfirmed(id);
    }
    if (status == "PRO")
        found->second.closed = true;
    confirmations_.emplace_back(id, status);
    return Reply::json(200, ddEnvelope("Status atualizado", 1, json()));
}

} // namespace vornic::sandbox
