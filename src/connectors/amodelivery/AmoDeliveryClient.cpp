/*
 * Builds and sends the Amo Delivery order requests for the configured establishment and reports
 * each outcome in a log. The list result, and a 401 on a status change, also set the connection
 * light. Every request goes through request(), which reads the endpoint, the establishment id and
 * the token from the settings at each call, so a saved change applies to the next request.
 * Failures come back inside the HttpResponse or as false.
 */
#include "connectors/amodelivery/AmoDeliveryClient.h"

#include "connectors/ConnectorContext.h"
#include "connectors/IntegratorCredentials.h"
#include "core/NameValueList.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace vornic::amodelivery {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// A failed exchange has no status, so the transport error is shown instead of the status and body.
QString describe(const net::HttpResponse& response) {
    return response.answered() ? QString::number(response.status) + " " + bodyText(response)
                               : QString::fromStdString(response.error);
}

// Used for the establishment id and the order id that are placed in the path.
QString encoded(const QString& text) {
    return QString::fromStdString(net::urlEncode(text.toStdString()));
}

} // namespace

QString bodyText(const net::HttpResponse& response) {
    return QString::fromUtf8(response.body.data(), static_cast<qsizetype>(response.body.size()));
}

AmoDeliveryClient::AmoDeliveryClient(const ConnectorContext& context) : ctx_(context) {}

QString AmoDeliveryClient::token() const {
    QString configured = ctx_.settings()->column("TOKENAD").trimmed();
    // The token store is written only when its value differs, so an unchanged setting is not
    // rewritten on every request.
    if (ctx_.tokens().value("ad_token") != configured)
        ctx_.tokens().setValue("ad_token", configured);
    return configured;
}

QString AmoDeliveryClient::IdLojaAD() const {
    return ctx_.settings()->column("IDLOJAAD").trimmed();
}

net::HttpRequest AmoDeliveryClient::request(const std::string& method,
                                            const QString& resource) const {
    net::HttpRequest r;
    r.method = method;
    // Example: the resource "/abc/status" gives the endpoint joined with
    // "establishments/<IDLOJAAD>/orders/abc/status". The list passes its query string as the
    // resource.
    r.url = net::joinUrl(
        ctx_.settings()->endpoint("AMODELIVERY").toStdString(),
        ("establishments/" + encoded(IdLojaAD()) + "/orders" + resource).toStdString());
    // These two time-outs of 5 and 10 seconds bound how long each call blocks its thread.
    r.timeouts(milliseconds(5000), milliseconds(10000));
    // The token goes as it was issued: never URL-encoded.
    r.header("Authorization", "Bearer " + token().toStdString());
    return r;
}

std::string AmoDeliveryClient::statusBody(const QString& acao, const QString& tipoCancelamento,
                                          const QString& razao) {
    Json body = Json::object();
    const std::string status = acao.toLower().toStdString();
    // The status is sent in lower case, but the action is compared as given, so a lower-case acao
    // falls through to the empty body.
    if (acao == "CONFIRMED" || acao == "COMPLETED") {
        body["status"] = status;
    } else if (acao == "SENT") {
        body["status"] = status;
        // The estimated time is sent as the text "20", not as a number.
        body["estimated_delivery_time"] = "20";
    } else if (acao == "CANCELED") {
        body["status"] = status;
        body["cancellation_type"] = tipoCancelamento.toStdString();
        body["cancellation_reason"] = razao.toStdString();
        body["payment_card_security_code"] = credentials::kCardSecurityCodeAD;
    } else {
        // For an unknown action the PUT is still sent, with an empty body.
        return {};
    }
    return body.dump();
}

net::HttpResponse AmoDeliveryClient::ListarPedidosAD() {
    // The status filter is repeated to ask for both new and scheduled orders, and only their
    // status field is requested.
    auto response = net::send(request("GET", "?fields=status&status=new&status=scheduled"));
    if (!response.answered()) {
        ctx_.log("(Amo Delivery) - Desconectado)");
        ctx_.log("(Amo Delivery) - Erro na lista de pedidos: " + describe(response));
        ctx_.orders().announceConnected("AD", false);
    } else if (response.status != 200) {
        // A revoked token answers here: the light says the store is not receiving orders.
        ctx_.log("(Amo Delivery) - Erro na lista de pedidos: " + describe(response));
        ctx_.orders().announceConnected("AD", false);
    } else {
        ctx_.orders().announceConnected("AD", true);
        ctx_.log("(Amo Delivery) - Conectado)");
    }
    return response;
}

net::HttpResponse AmoDeliveryClient::GetJsonPedidoAD(const QString& orderId) {
    auto response = net::send(request("GET", "/" + encoded(orderId)));
    // A failed exchange goes to the general log; an HTTP error goes to the connector's log.
    if (!response.answered())
        ctx_.logGeral("(Amo Delivery) - Desconectado " + QString::fromStdString(response.error) +
                      ")");
    else if (response.status != 200)
        ctx_.log("(Amo Delivery) - Erro ao buscar o pedido " + orderId + ": " + describe(response));
    return response;
}

bool AmoDeliveryClient::AmoDeliveryAcoes(const QString& acao, const QString& orderId,
                                         const QString& tipoCancelamento, const QString& razao) {
    // A blank order id sends nothing.
    if (orderId.trimmed().isEmpty())
        return false;
    auto r = request("PUT", "/" + encoded(orderId) + "/status");
    r.header("Content-Type", "application/json");
    r.body = statusBody(acao, tipoCancelamento, razao);
    const auto response = net::send(r);
    if (!response.answered()) {
        ctx_.logGeral("(Amo Delivery) - Desconectado " + QString::fromStdString(response.error) +
                      ")");
        return false;
    }
    // 409: the order has that status already.
    if (response.success() || response.status == 409) {
        ctx_.log("(Amo Delivery) - Ação: " + acao + " do pedido " + orderId + ": " +
                 QString::number(response.status));
        return true;
    }
    ctx_.log("(Amo Delivery) - Ação: " + acao + " do pedido " + orderId +
             " Erro: " + describe(response));
    // Only a 401 turns the light red here; any other error is logged and returns false.
    if (response.status == 401)
        ctx_.orders().announceConnected("AD", false);
    return false;
}

} // namespace vornic::amodelivery
