/*
 * HTTP client for one Open Delivery service. Requests are built from the service's endpoint,
 * prefixes and configured merchant ids, and carry the stored bearer token. TokenOD obtains
 * client-credentials tokens, keeps them in the shared token store under the service's code, and
 * sets renewAt_. send() clears renewAt_ on any 401, so the next TokenOD asks again even before
 * expiry. Polling, order fetch, acknowledgement, actions and cancellation each return the response
 * or a success flag and log what failed.
 */
#include "connectors/opendelivery/OpenDeliveryClient.h"

#include "connectors/ConnectorContext.h"
#include "core/NameValueList.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace vornic::opendelivery {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// Status and body when the server answered; otherwise the transport error text.
QString describe(const net::HttpResponse& response) {
    return response.answered() ? QString::number(response.status) + " " + bodyText(response)
                               : QString::fromStdString(response.error);
}

// The token in a log line: enough to tell two apart, not enough to use.
QString shortened(const QString& token) {
    // A 40-character token is logged as its first 12 characters followed by "...".
    return token.size() <= 12 ? token : token.left(12) + "...";
}

} // namespace

QString bodyText(const net::HttpResponse& response) {
    // The body bytes are read as UTF-8 with their explicit size, so embedded zero bytes do not cut
    // the text short.
    return QString::fromUtf8(response.body.data(), static_cast<qsizetype>(response.body.size()));
}

OpenDeliveryClient::OpenDeliveryClient(const ConnectorContext& context,
                                       const OpenDeliveryService& service)
    : ctx_(context), service_(service) {}

void OpenDeliveryClient::logError(const QString& text) const {
    // Errors go to the AF list, prefixed with the service's code.
    ctx_.logOn(LogList::AF, "(" + service_.code + ") - Erro: " + text);
}

QString OpenDeliveryClient::token() const {
    // Read from the shared token store under "<code>.TOKEN"; the value already includes "Bearer ".
    return ctx_.tokens().value(tokenKey());
}

QString OpenDeliveryClient::merchantIds() const {
    return ctx_.settings()->column(service_.merchantColumn);
}

net::HttpRequest OpenDeliveryClient::request(const std::string& method,
                                             const QString& resource) const {
    net::HttpRequest r;
    r.method = method;
    // The resource is joined to the endpoint configured for the service's endpoint key.
    r.url = net::joinUrl(ctx_.settings()->endpoint(service_.endpointKey).toStdString(),
                         resource.toStdString());
    // Two time-outs are set: 5000 ms and 10000 ms.
    r.timeouts(milliseconds(5000), milliseconds(10000));
    // With no token yet, the Authorization header is sent empty.
    r.header("Authorization", token().toStdString())
        .header("Accept", "*/*")
        .header("Content-Type", "application/json");
    return r;
}

// A refused token is renewed at the next token tick instead of at its expiry.
net::HttpResponse OpenDeliveryClient::send(const net::HttpRequest& request) {
    auto response = net::send(request);
    // Only an answered 401 clears renewAt_; transport failures and other statuses leave the
    // renewal time unchanged.
    if (response.answered() && response.status == 401)
        renewAt_ = 0;
    return response;
}

bool OpenDeliveryClient::TokenOD() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A held token whose renewal time is still ahead is kept without any request.
    if (!token().isEmpty() && renewAt_.load() > now)
        return true;
    net::HttpRequest r;
    r.method = "POST";
    r.url = net::joinUrl(ctx_.settings()->endpoint(service_.endpointKey).toStdString(),
                         (service_.tokenPrefix + "/oauth/token").toStdString());
    r.timeouts(milliseconds(5000), milliseconds(10000));
    r.header("Accept", "application/json")
        .header("Content-Type", "application/x-www-form-urlencoded");
    r.body = net::formEncode({{"client_id", service_.clientId},
                              {"client_secret", service_.clientSecret},
                              {"grant_type", "client_credentials"}});
    // Sent with net::send directly rather than send(), so a 401 from the token endpoint does not
    // touch renewAt_.
    const auto response = net::send(r);
    // A transport failure is logged here; its status is not 200, so the method then falls into the
    // failure branch.
    if (!response.answered())
        logError(QString::fromStdString(response.error));
    QString accessToken;
    double expiresIn = 0;
    if (response.status == 200) {
        const Json answer = Json::parse(response.body, nullptr, false);
        if (answer.is_object() && answer.contains("access_token") &&
            answer["access_token"].is_string())
            accessToken = QString::fromStdString(answer["access_token"].get<std::string>());
        // expires_in may be a number or a numeric string; any other type, or no member, leaves 0.
        if (answer.is_object() && answer.contains("expires_in")) {
            const auto& e = answer["expires_in"];
            if (e.is_number())
                expiresIn = e.get<double>();
            else if (e.is_string())
                expiresIn = QString::fromStdString(e.get<std::string>()).toDouble();
        }
    }
    // On failure neither the token store nor renewAt_ changes, and the service is announced as
    // disconnected.
    if (accessToken.isEmpty()) {
        // The last good token stays in use.
        ctx_.logOn(LogList::AF, "(" + service_.code + ") - Erro: Não foi possivel obter o token");
        ctx_.orders().announceConnected(service_.code, false);
        return false;
    }
    ctx_.tokens().setValue(tokenKey(), "Bearer " + accessToken);
    // Kept until a minute (or a tenth of its life, whichever is longer) before it expires;
    // without an expiry it is asked again at the next tick.
    const qint64 margin = std::max<qint64>(60000, qint64(expiresIn * 100));
    renewAt_ = expiresIn > 0 ? now + qint64(expiresIn * 1000) - margin : 0;
    // Only the shortened token reaches the log.
    ctx_.logOn(LogList::AF, "(" + service_.code + ") - Token: " + shortened(accessToken));
    ctx_.orders().announceConnected(service_.code, true);
    return true;
}

net::HttpResponse OpenDeliveryClient::ListarPedidosOD() {
    // New orders arrive as CREATED events.
    return ListarEventosOD("CREATED");
}

net::HttpResponse OpenDeliveryClient::ListarEventosOD(const QString& eventType) {
    // The query is <merchantPrefix>/events:polling?<eventParameter>=<type>. The merchants to poll
    // go in the x-polling-merchants header, built from the configured ids.
    auto r = request("GET", service_.merchantPrefix + "/events:polling?" + service_.eventParameter +
                                "=" + eventType);
    r.header("x-polling-merchants", pollingMerchants(service_, merchantIds()));
    auto response = send(r);
    if (!response.success())
        logError("Polling: " + describe(response));
    return response;
}

net::HttpResponse OpenDeliveryClient::GetPedidoCompletoOD(const QString& orderId) {
    // The order id is URL-encoded into the path.
    auto response =
        send(request("GET", service_.merchantPrefix + "/orders/" +
                                QString::fromStdString(net::urlEncode(orderId.toStdString()))));
    if (!response.success())
        logError("Pedido " + orderId + ": " + describe(response));
    return response;
}

bool OpenDeliveryClient::AckOD(const QString& eventId, const QString& orderId) {
    // Without a token or an event id, nothing is sent and the result is false.
    if (token().isEmpty() || eventId.isEmpty())
        return false;
    Json body = Json::array();
    // The body is a one-element array naming the event, its order and the type CREATED.
    body.push_back({{"id", eventId.toStdString()},
                    {"orderId", orderId.toStdString()},
                    {"eventType", "CREATED"}});
    auto r = request("POST", service_.merchantPrefix + "/events/acknowledgment");
    r.body = body.dump();
    const auto response = send(r);
    if (!response.success())
        ctx_.log("(" + service_.code + ") - Erro: Acknowledgment do pedido " + orderId + ": " +
                 describe(response));
    return response.success();
}

bool OpenDeliveryClient::OpenDeliveryAcoes(const QString& acao, const QString& orderId) {
    if (token().isEmpty()) {
        ctx_.log("(" + service_.code + ") - Sem token: " + acao + " do pedido " + orderId +
                 " não enviado.");
        return false;
    }
    // The action is appended as the last path segment: /orders/<id>/<acao>.
    auto r = request("POST", service_.merchantPrefix + "/orders/" +
                                 QString::fromStdString(net::urlEncode(orderId.toStdString())) +
                                 "/" + acao);
    const auto response = send(r);
    // Every answered or failed action is logged with its result.
    ctx_.log("(" + service_.code + ") - " + acao + " do pedido " + orderId + ": " +
             describe(response));
    return response.success();
}

bool OpenDeliveryClient::OpenDeliveryCancelamento(const QString& orderId, const QString& reason,
                                                  const QString& code, const QString& mode) {
    bool ok = false;
    // Without a token, nothing is sent and ok stays false. The message below is announced in both
    // cases.
    if (!token().isEmpty()) {
        Json body = Json::array();
        // The body is a one-element array holding the reason, code and mode.
        body.push_back({{"reason", reason.toStdString()},
                        {"code", code.toStdString()},
                        {"mode", mode.toStdString()}});
        auto r = request("POST", service_.merchantPrefix + "/orders/" +
                                     QString::fromStdString(net::urlEncode(orderId.toStdString())) +
                                     "/requestCancellation");
        r.body = body.dump();
        const auto response = send(r);
        ctx_.log("(" + service_.code + ") - Cancelamento do pedido " + orderId + ": " +
                 describe(response));
        ok = response.success();
    }
    ctx_.orders().announceMessage(ok ? "Cancelamento realizado com sucesso!"
                                     : "Não foi possível realizar o cancelamento.");
    return ok;
}

} // namespace vornic::opendelivery
