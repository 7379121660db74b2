/*
 * Talks to the Uber Eats API: it obtains and keeps a client-credentials token, lists created
 * orders, fetches one order and posts order actions. The token and every other member of the token
 * answer live in the context's token store under a "ue_" prefix, and each request reads its bearer
 * from there. renewAt_ and retryAt_ pace TokenUE, and send() clears renewAt_ on a 401 so the next
 * TokenUE asks again. Production mode switches both the credentials and the store id between the
 * configured ones and the sandbox ones.
 */
#include "connectors/ubereats/UberEatsClient.h"

#include "connectors/ConnectorContext.h"
#include "connectors/IntegratorCredentials.h"
#include "core/NameValueList.h"

#include <QDateTime>
#include <chrono>
#include <nlohmann/json.hpp>

namespace vornic::ubereats {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// Uber Eats grants about 100 tokens an hour and each lasts 30 days: a token is kept until this
// little of it is left, and a failed request waits this long before the next.
constexpr qint64 kMargin = qint64{60} * 60 * 1000;
constexpr qint64 kRetryAfterFailure = qint64{60} * 1000;
// A token answer without "expires_in" is asked again after an hour.
constexpr qint64 kUnknownLife = qint64{60} * 60 * 1000;

// When answered, gives the status plus at most 300 characters of the body; when not, the transport
// error text.
QString describe(const net::HttpResponse& response) {
    return response.answered()
               ? "HTTP " + QString::number(response.status) + " " + bodyText(response).left(300)
               : QString::fromStdString(response.error);
}

std::string segment(const QString& text) {
    return net::urlEncode(text.toStdString());
}

// expires_in may be a number or numeric text; anything else, or text that does not parse, gives 0,
// which TokenUE treats as an unknown life.
qint64 seconds(const Json& value) {
    if (value.is_number())
        return value.get<qint64>();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed().toLongLong();
    return 0;
}

} // namespace

QString bodyText(const net::HttpResponse& response) {
    return QString::fromUtf8(response.body.data(), static_cast<qsizetype>(response.body.size()));
}

UberEatsClient::UberEatsClient(const ConnectorContext& context) : ctx_(context) {}

QString UberEatsClient::token() const {
    return ctx_.tokens().value("ue_access_token");
}

QString UberEatsClient::storeId() const {
    // Sandbox mode ignores the configured IDLOJAUE and uses the built-in sandbox store.
    return production_ ? ctx_.settings()->column("IDLOJAUE").trimmed()
                       : QString(credentials::kStoreUESandbox);
}

net::HttpRequest UberEatsClient::request(const std::string& method,
                                         const std::string& resource) const {
    // Every API request gets the UBEREATS base address, the 5 s and 10 s timeouts and the token
    // held when the request is built.
    net::HttpRequest r;
    r.method = method;
    r.url = net::joinUrl(ctx_.settings()->endpoint("UBEREATS").toStdString(), resource);
    r.timeouts(milliseconds(5000), milliseconds(10000));
    r.bearer(token().toStdString());
    return r;
}

// A refused token is renewed at the next token tick.
net::HttpResponse UberEatsClient::send(const net::HttpRequest& request) {
    auto response = net::send(request);
    if (response.answered() && response.status == 401)
        renewAt_ = 0;
    return response;
}

bool UberEatsClient::TokenUE() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString held = token();
    // No request is made while a held token is not yet due or a failure wait is pending. The
    // answer is then just whether a token is held.
    if ((!held.isEmpty() && renewAt_.load() > now) || retryAt_.load() > now) {
        ctx_.orders().announceConnected("UE", !held.isEmpty());
        return !held.isEmpty();
    }
    const bool production = production_;
    auto r = net::HttpRequest::post(
        net::joinUrl(ctx_.settings()->endpoint("UBEREATSAUTH").toStdString(), "token"),
        net::formEncode(
            {{"grant_type", "client_credentials"},
             {"client_id", production ? credentials::kClientIdUE : credentials::kClientIdUESandbox},
             {"client_secret",
              production ? credentials::kClientSecretUE : credentials::kClientSecretUESandbox},
             {"scope", kScope}}),
        "application/x-www-form-urlencoded");
    r.timeouts(milliseconds(5000), milliseconds(10000));
    const auto response = net::send(r);
    const Json answer = Json::parse(response.body, nullptr, false);
    QString newToken;
    if (response.success() && answer.is_object() && answer.contains("access_token") &&
        answer["access_token"].is_string())
        newToken = QString::fromStdString(answer["access_token"].get<std::string>());
    if (newToken.isEmpty()) {
        // The held token stays in use while it lasts; the request waits a minute.
        retryAt_ = now + kRetryAfterFailure;
        // An unanswered request goes to the general log as a disconnection; an HTTP error goes to
        // the connector log with its status and body.
        if (!response.answered())
            ctx_.logGeral("(UBER EATS) - Desconectado " + QString::fromStdString(response.error) +
                          ")");
        else
            ctx_.log("(UBER EATS) - Erro ao obter o token: " + describe(response));
        ctx_.orders().announceConnected("UE", !held.isEmpty());
        return !held.isEmpty();
    }
    QList<std::pair<QString, QString>> values;
    // Every member of the answer is stored with a "ue_" prefix, non-strings as their JSON text,
    // which is how token() finds "ue_access_token".
    for (const auto& [name, value] : answer.items())
        values.append({"ue_" + QString::fromStdString(name),
                       value.is_string() ? QString::fromStdString(value.get<std::string>())
                                         : QString::fromStdString(value.dump())});
    ctx_.tokens().setValues(values);
    const qint64 life = answer.contains("expires_in") ? seconds(answer["expires_in"]) * 1000 : 0;
    // With expires_in 2592000 s, renewal comes 2592000000 − 3600000 ms after now. A missing or
    // zero life waits kUnknownLife instead, and a life shorter than kMargin puts renewAt_ in the
    // past, so the next tick renews again.
    renewAt_ = life > 0 ? now + life - kMargin : now + kUnknownLife;
    retryAt_ = 0;
    ctx_.log(newToken);
    ctx_.orders().announceConnected("UE", true);
    ctx_.log(bodyText(response));
    return true;
}

net::HttpResponse UberEatsClient::ListarPedidosUE(const QString& storeId) {
    auto response =
        send(request("GET", "v1/eats/stores/" + segment(storeId) + "/created-orders?limit=5"));
    if (!response.answered())
        ctx_.logGeral("(Uber Eats) - Desconectado " + QString::fromStdString(response.error) + ")");
    else if (response.status != 200)
        ctx_.log("(Uber Eats) - Erro ao listar os pedidos: " + describe(response));
    return response;
}

net::HttpResponse UberEatsClient::GetJsonPedidoUE(const QString& orderId) {
    auto response = send(request("GET", "v2/eats/order/" + segment(orderId)));
    if (!response.answered())
        ctx_.logGeral("(Uber Eats) - Desconectado " + QString::fromStdString(response.error) + ")");
    else if (response.status != 200)
        ctx_.log("(Uber Eats) - Erro ao buscar o pedido " + orderId + ": " + describe(response));
    return response;
}

std::pair<std::string, std::string>
UberEatsClient::actionRequest(const QString& code, const QString& razao, const QString& detalhes) {
    Json body = Json::object();
    std::string resource;
    // An unknown code returns empty strings, which UberEatsAcoes treats as a refusal. STARTED,
    // ARRIVING and DELIVERED share one resource and send the code lower-cased, e.g. "arriving".
    if (code == "ACCEPT") {
        resource = "accept_pos_order";
        body["reason"] = "accepted";
    } else if (code == "DENY") {
        resource = "deny_pos_order";
        body["reason"] = {{"explanation", kDenyExplanation}};
    } else if (code == "CANCEL") {
        resource = "cancel";
        body["reason"] = razao.toStdString();
        body["details"] = detalhes.toStdString();
    } else if (code == "STARTED" || code == "ARRIVING" || code == "DELIVERED") {
        resource = "restaurantdelivery/status";
        body["status"] = code.toLower().toStdString();
        body["scope"] = "eats.store.orders.restaurantdelivery.status";
    } else {
        return {};
    }
    return {resource, body.dump()};
}

bool UberEatsClient::UberEatsAcoes(const QString& code, const QString& orderId,
                                   const QString& razao, const QString& detalhes) {
    const auto [resource, body] = actionRequest(code, razao, detalhes);
    // An unknown code or a blank order id is logged and nothing is sent.
    if (resource.empty() || orderId.trimmed().isEmpty()) {
        ctx_.log("(UBER EATS) Ação não enviada: " + code + " do pedido \"" + orderId + "\"");
        return false;
    }
    auto r = request("POST", "v1/eats/orders/" + segment(orderId) + "/" + resource);
    r.header("Content-Type", "application/json");
    r.body = body;
    const auto response = send(r);
    // Any non-success answer returns false, including a 401, for which send() has also cleared
    // renewAt_.
    if (!response.success()) {
        ctx_.log("(UBER EATS) Falha ao realizar ação, erro: " + describe(response) + ")");
        return false;
    }
    ctx_.log("(UBER EATS) Ação " + code + " do pedido " + orderId + ": " +
             QString::number(response.status));
    return true;
}

} // namespace vornic::ubereats
