/*
 * Talks to the Delivery Much API and keeps its token and company id in the context's token store.
 * TokenDM asks for a password-grant token when the clock says so, stores every member of the
 * answer under a "dm_" prefix, reads the company id from the token's claims and tells the clock
 * when the token expires. Every other call is built by request(), which joins the DELIVERYMUCH
 * endpoint with the resource and adds the held token as bearer, and goes out through send(), which
 * marks the clock refused on a 401 so the next TokenDM renews. Action-like calls hand their
 * response to answered(), which logs on the general list and turns a 2xx into true.
 */
#include "connectors/deliverymuch/DeliveryMuchClient.h"

#include "connectors/ConnectorContext.h"
#include "connectors/IntegratorCredentials.h"
#include "connectors/Jwt.h"
#include "core/NameValueList.h"
#include "core/Settings.h"
#include "store/JsonValues.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace vornic::deliverymuch {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

QString describe(const net::HttpResponse& response) {
    return QString::fromStdString(response.describe());
}

// Order and company ids go into URL paths through this, so characters that have a meaning in a
// path are escaped.
QString encoded(const QString& text) {
    return QString::fromStdString(net::urlEncode(text.toStdString()));
}

// A string gives its text without quotes; any other value gives its JSON text, e.g. 3600 gives
// "3600" and null gives "null".
QString asText(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

} // namespace

QString bodyText(const net::HttpResponse& response) {
    return QString::fromUtf8(response.body.data(), static_cast<qsizetype>(response.body.size()));
}

// The match is case-sensitive, on the upper-case codes; the path later uses the lower-case form.
bool DeliveryMuchClient::knownAction(const QString& acao) {
    return acao == "RECEIVE" || acao == "ACCEPT" || acao == "READY" || acao == "OPEN" ||
           acao == "PRINT";
}

DeliveryMuchClient::DeliveryMuchClient(const ConnectorContext& context) : ctx_(context) {}

QString DeliveryMuchClient::token() const {
    return ctx_.tokens().value("dm_access_token");
}

QString DeliveryMuchClient::companyId() const {
    return ctx_.tokens().value("dm_company_id");
}

std::string DeliveryMuchClient::tokenBody(const QString& login, const QString& password) {
    Json body = Json::object();
    body["grant_type"] = "password";
    body["client_id"] = credentials::kClientIdDM;
    body["client_secret"] = credentials::kClientPassDM;
    body["username"] = login.toStdString();
    body["password"] = password.toStdString();
    body["scope"] = "offline_access";
    return body.dump();
}

// Claims are looked for first under kUserClaims, then under the first key ending in
// "/user_claims". Empty when the payload is not an object, there are no claims, or "companies" is
// missing, not an array, empty or starts with null. A numeric first company 42 comes back as "42".
QString DeliveryMuchClient::GetIdLojaDM(const QString& token) {
    const Json payload = jwtPayload(token);
    if (!payload.is_object())
        return {};
    const Json* claims = payload.contains(kUserClaims) ? &payload[kUserClaims] : nullptr;
    if (!claims) // another address of the marketplace: the first claim of that name
        for (const auto& [name, value] : payload.items())
            if (QString::fromStdString(name).endsWith("/user_claims")) {
                claims = &value;
                break;
            }
    if (!claims || !claims->is_object() || !claims->contains("companies"))
        return {};
    const Json& companies = (*claims)["companies"];
    if (!companies.is_array() || companies.empty() || companies[0].is_null())
        return {};
    return asText(companies[0]).trimmed();
}

milliseconds DeliveryMuchClient::listTimeout() const {
    return milliseconds(IniPositiveInt("DELIVERYMUCH", "TIMEOUT", 10000));
}

// The bearer is whatever token is held, possibly empty; callers that need a token check for one
// before calling.
net::HttpRequest DeliveryMuchClient::request(const std::string& method,
                                             const QString& resource) const {
    net::HttpRequest r;
    r.method = method;
    r.url = net::joinUrl(ctx_.settings()->endpoint("DELIVERYMUCH").toStdString(),
                         resource.toStdString());
    r.timeouts(milliseconds(5000), milliseconds(10000));
    r.header("Content-Type", "application/json"); // curl would send a form type otherwise
    r.bearer(token().toStdString());
    return r;
}

// A refused token is renewed at the next token tick.
net::HttpResponse DeliveryMuchClient::send(const net::HttpRequest& request) {
    auto response = net::send(request);
    // Only an answered 401 counts; a request that got no answer at all leaves the clock as it is.
    if (response.answered() && response.status == 401)
        clock_.refused();
    return response;
}

// A success logs the status code, a failure the response's description; both go to the general
// list.
bool DeliveryMuchClient::answered(const QString& acao, const net::HttpResponse& response) const {
    if (response.success()) {
        ctx_.logGeral("(DELIVERY MUCH) - Ação: " + acao +
                      " Status: " + QString::number(response.status));
        return true;
    }
    ctx_.logGeral("(DELIVERY MUCH) - Ação: " + acao + " Erro: " + describe(response));
    return false;
}

bool DeliveryMuchClient::TokenDM() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool held = !token().isEmpty();
    // While the clock says no renewal is due, no request is made and the connection is announced
    // as up.
    if (!clock_.due(held, now)) {
        ctx_.orders().announceConnected("DM", true);
        return true;
    }
    const auto settings = ctx_.settings();
    // The token request goes to the DELIVERYMUCHAUTH endpoint without request() or send(), so it
    // carries no bearer and a 401 here does not mark the clock refused.
    net::HttpRequest r = net::HttpRequest::post(
        net::joinUrl(settings->endpoint("DELIVERYMUCHAUTH").toStdString(), "/oauth/token"),
        tokenBody(settings->column("LOGINDM"), settings->column("SENHADM")), "application/json");
    r.timeouts(milliseconds(5000), milliseconds(10000));
    const auto response = net::send(r);
    if (!response.answered()) {
        ctx_.logGeral("(DELIVERY MUCH) - Desconectado " + QString::fromStdString(response.error) +
                      ")");
        // With no answer the held token is cleared and the connection is announced as down.
        ctx_.tokens().setValue("dm_access_token", "");
        ctx_.orders().announceConnected("DM", false);
        return false;
    }
    const QString raw = bodyText(response);
    const Json answer = Json::parse(response.body, nullptr, false);
    if (!answer.is_object()) {
        // The token held stays in use; another is asked at the next tick.
        ctx_.log("(DELIVERY MUCH) - Erro: resposta do token não é um JSON válido: " +
                 describe(response));
        ctx_.orders().announceConnected("DM", held);
        return false;
    }
    ctx_.orders().announceJson(JsonPane::DM, raw);
    QString newToken;
    // Only a 2xx answer with a string "access_token" gives a new token.
    if (response.success() && answer.contains("access_token") && answer["access_token"].is_string())
        newToken = QString::fromStdString(answer["access_token"].get<std::string>()).trimmed();

    // Every other member is stored under "dm_" plus its name, e.g. "expires_in": 3600 becomes
    // dm_expires_in = "3600"; this happens even for an error answer.
    QList<std::pair<QString, QString>> values;
    for (const auto& [name, value] : answer.items())
        if (name != "access_token")
            values.append({"dm_" + QString::fromStdString(name), asText(value)});
    if (!newToken.isEmpty()) {
        values.append({"dm_access_token", newToken});
        const QString company = GetIdLojaDM(newToken);
        if (company.isEmpty())
            ctx_.log("(DELIVERY MUCH) - Erro: o token não traz o id da loja (" +
                     QString(kUserClaims) + ".companies).");
        // The company id is stored even when empty, so an id read from an earlier token does not
        // stay.
        values.append({"dm_company_id", company});
    }
    ctx_.tokens().setValues(values);

    if (newToken.isEmpty()) {
        ctx_.log("(DELIVERY MUCH) - Erro no token: " + describe(response) + " " + raw);
        // A refused token request leaves the old token in place and announces the connection by
        // whether one was held.
        ctx_.orders().announceConnected("DM", held);
        return false;
    }
    // "expires_in" is in seconds from now: 3600 gives now + 3 600 000 ms. Without it, the token's
    // own expiry in epoch seconds is multiplied by 1000; with neither, 0 goes to the clock.
    qint64 expiresAt = 0;
    if (const double life = jsonNumber(answer, "expires_in"); life > 0)
        expiresAt = now + qint64(life * 1000);
    else if (jwtExpiry(newToken) > 0)
        expiresAt = jwtExpiry(newToken) * 1000;
    clock_.renewed(expiresAt);
    ctx_.log(newToken);
    ctx_.orders().announceConnected("DM", true);
    return true;
}

net::HttpResponse DeliveryMuchClient::ListarPedidosDM() {
    auto r = request("GET", "orders");
    // The list keeps the 5 s first time-out but waits for the answer up to listTimeout().
    r.timeouts(milliseconds(5000), listTimeout());
    auto response = send(r);
    if (!response.answered())
        ctx_.logGeral("(DELIVERY MUCH) - Desconectado " + QString::fromStdString(response.error) +
                      ")");
    else if (response.status != 200)
        ctx_.log("(DELIVERY MUCH) - Erro na lista de pedidos: " + describe(response));
    // The response is returned in every case; callers check for status 200 themselves.
    return response;
}

bool DeliveryMuchClient::DeliveryMuchAcoes(const QString& acao, const QString& orderId) {
    if (!knownAction(acao) || orderId.trimmed().isEmpty()) {
        ctx_.logGeral("(DELIVERY MUCH) - Ação: " + acao + " Erro: ação ou pedido inválido");
        return false;
    }
    // ACCEPT on order "123" becomes PATCH "/orders/123/accept".
    return answered(acao,
                    send(request("PATCH", "/orders/" + encoded(orderId) + "/" + acao.toLower())));
}

// A status other than ONLINE or OFFLINE sends nothing, and the store is recorded and announced as
// offline.
bool DeliveryMuchClient::OnOffDM(const QString& status) {
    const QString company = companyId();
    bool ok = false;
    if (company.isEmpty())
        ctx_.logGeral("(DELIVERY MUCH) - Ação: " + status + " Erro: id da loja desconhecido");
    else if (status == "ONLINE" || status == "OFFLINE")
        ok = answered(status, send(request("PATCH", "companies/" + encoded(company) + "/" +
                                                        status.toLower())));
    // A failed call leaves the store counted offline, so the next token tick opens it again.
    const bool online = ok && status == "ONLINE";
    ctx_.tokens().setValue("dm_online", online ? "ONLINE" : "OFFLINE");
    ctx_.logGeral(online ? "(DELIVERY MUCH) - Online!" : "(DELIVERY MUCH) - Offline!");
    ctx_.orders().announceStoreStatus("DM", online ? "Loja Aberta!" : "Loja Fechada!", false);
    return ok;
}

// Both times are sent as given when either is positive, so (30, 0) sends delivery_time 30 and
// pickup_time 0.
bool DeliveryMuchClient::DefinirTempoEntregaBuscarDM(int deliveryMinutes, int pickupMinutes) {
    const QString company = companyId();
    bool ok = false;
    if (deliveryMinutes <= 0 && pickupMinutes <= 0) {
        ctx_.logGeral("(DELIVERY MUCH) - Ação: TEMPO Erro: tempos zerados");
    } else if (company.isEmpty()) {
        ctx_.logGeral("(DELIVERY MUCH) - Ação: TEMPO Erro: id da loja desconhecido");
    } else {
        Json body = Json::object();
        body["delivery_time"] = deliveryMinutes;
        body["pickup_time"] = pickupMinutes;
        auto r = request("PATCH", "companies/" + encoded(company));
        r.body = body.dump();
        ok = answered("TEMPO", send(r));
    }
    ctx_.orders().announceMessage(ok ? "Tempo de Entrega Definido com sucesso!"
                                     : "Não foi possivel definir tempo de Entrega e Busca!");
    return ok;
}

bool DeliveryMuchClient::CancelarPedidoDM(const QString& description, const QString& orderId) {
    // A description of 10 characters or fewer, or a blank order id, sends nothing and announces no
    // message.
    if (description.size() <= 10 || orderId.trimmed().isEmpty()) {
        ctx_.logGeral("(DELIVERY MUCH) - Ação: CANCEL Erro: motivo curto, nada enviado");
        return false;
    }
    Json body = Json::object();
    body["cancellation_description"] = description.toStdString();
    auto r = request("PATCH", "orders/" + encoded(orderId) + "/cancel");
    r.body = body.dump();
    const bool ok = answered("CANCEL", send(r));
    ctx_.orders().announceMessage(ok ? "Pedido cancelado com sucesso!"
                                     : "Não foi possivel cancelar o pedido!");
    return ok;
}

} // namespace vornic::deliverymuch
