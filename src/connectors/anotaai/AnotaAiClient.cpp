/*
 * Builds and sends the Anota AI partner requests. Each request gets the configured ANOTAAI
 * endpoint, fixed time-outs and the settings token as Authorization, and each call logs its own
 * failures. The list and order fetches return the raw response to the caller. The actions map a
 * one-letter code to a path, POST it with the encoded order id and read the "success" flag, and
 * only an accept is sent again.
 */
#include "connectors/anotaai/AnotaAiClient.h"

#include "connectors/ConnectorContext.h"
#include "core/NameValueList.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace vornic::anotaai {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// URL-encodes the order id before it is appended to a path, so an id with "/" or spaces stays one
// segment.
QString encoded(const QString& text) {
    return QString::fromStdString(net::urlEncode(text.toStdString()));
}

// "success" as the JSON true or as the text "true".
bool succeeded(const net::HttpResponse& response) {
    // Parsed without exceptions: an unparseable body gives a discarded value, which is not an
    // object, so the result is false.
    const Json answer = Json::parse(response.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("success"))
        return false;
    const Json& success = answer["success"];
    if (success.is_boolean())
        return success.get<bool>();
    return success.is_string() && success.get<std::string>() == "true";
}

// Any other code gives nullptr, which AnotaAiAcoes logs and refuses without sending.
const char* actionPath(const QString& code) {
    if (code == "A")
        return "/partnerauth/order/accept/";
    if (code == "T")
        return "/partnerauth/order/ready/";
    if (code == "F")
        return "/partnerauth/order/finalize/";
    return nullptr;
}

} // namespace

QString bodyText(const net::HttpResponse& response) {
    return QString::fromUtf8(response.body.data(), static_cast<qsizetype>(response.body.size()));
}

QString describe(const net::HttpResponse& response) {
    return response.answered()
               ? "HTTP " + QString::number(response.status) + " " + bodyText(response).left(300)
               : QString::fromStdString(response.error);
}

AnotaAiClient::AnotaAiClient(const ConnectorContext& context) : ctx_(context) {}

// Every request reads the token here and mirrors it into the shared tokens store, writing only
// when it differs, so aa_access_token follows TOKENAA.
QString AnotaAiClient::token() const {
    QString configured = ctx_.settings()->column("TOKENAA").trimmed();
    if (ctx_.tokens().value("aa_access_token") != configured)
        ctx_.tokens().setValue("aa_access_token", configured);
    return configured;
}

net::HttpRequest AnotaAiClient::request(const std::string& method, const QString& path) const {
    net::HttpRequest r;
    r.method = method;
    r.url = net::joinUrl(ctx_.settings()->endpoint("ANOTAAI").toStdString(), path.toStdString());
    r.timeouts(milliseconds(5000), milliseconds(10000));
    // The bare token, and the header name exactly as the API has always been sent it.
    r.header("Authorization", token().toStdString());
    r.header("ContentType", "application/x-www-form-urlencoded");
    return r;
}

net::HttpResponse AnotaAiClient::ChecarListaPedidosAA() {
    return net::send(request("GET", "/partnerauth/ping/list"));
}

net::HttpResponse AnotaAiClient::ThrGetPedidoAA(const QString& orderId) {
    auto response = net::send(request("GET", "/partnerauth/ping/get/" + encoded(orderId)));
    // A status other than 200 is logged but the response is still returned for the caller to
    // inspect.
    if (response.status != 200)
        ctx_.log("(ANOTA AI) - Erro ao buscar o pedido " + orderId + ": " + describe(response));
    return response;
}

bool AnotaAiClient::AnotaAiAcoes(const QString& code, const QString& orderId,
                                 const std::function<void()>& onRefused) {
    const char* path = actionPath(code);
    // A blank order id is refused the same way as an unknown code.
    if (!path || orderId.trimmed().isEmpty()) {
        ctx_.log("(ANOTA AI) - Ação desconhecida: " + code + " " + orderId);
        return false;
    }
    // Example: an accept answered with HTTP 500 five times and then 200 sends six requests, while
    // a ready or finalize is sent once.
    const int attempts = code == "A" ? kAcceptAttempts : 1;
    for (int attempt = 1;; ++attempt) {
        const auto response = net::send(request("POST", path + encoded(orderId)));
        // A 200 ends the loop whatever the body says. A false "success" is logged with the body
        // and returned as false without resending.
        if (response.answered() && response.status == 200) {
            const bool ok = succeeded(response);
            ctx_.log("(ANOTA AI) - Ação: " + code + " do pedido " + orderId +
                     (ok ? QString(": OK") : ": não processada " + bodyText(response).left(300)));
            return ok;
        }
        ctx_.log("(ANOTA AI) - Ação: " + code + " do pedido " + orderId +
                 " Erro: " + describe(response));
        if (!response.answered())
            return false; // a time-out already held this thread long enough
        // Called once for every HTTP error answer, the last one included.
        if (onRefused)
            onRefused();
        if (attempt >= attempts)
            return false;
    }
}

} // namespace vornic::anotaai
