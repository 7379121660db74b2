#include "connectors/aiqfome/AiqFomeClient.h"

#include "connectors/ConnectorContext.h"
#include "connectors/IntegratorCredentials.h"
#include "core/NameValueList.h"
#include "store/JsonValues.h"
#include "store/TextHelpers.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace vornic::aiqfome {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

constexpr qint64 kMargin = qint64{5} * 60 * 1000;  // renewed this long before it expires
constexpr qint64 kMaxAge = qint64{60} * 60 * 1000; // and at least once an hour

QString describe(const net::HttpResponse& response) {
    return response.answered()
               ? "HTTP " + QString::number(response.status) + " " + bodyText(response).left(300)
               : QString::fromStdString(response.error);
}

QString encoded(const QString& text) {
    return QString::fromStdString(net::urlEncode(text.toStdString()));
}

} // namespace

QString bodyText(const net::HttpResponse& response) {
    return QString::fromUtf8(response.body.data(), static_cast<qsizetype>(response.body.size()));
}

AiqFomeClient::AiqFomeClient(const ConnectorContext& context) : ctx_(context) {}

QString AiqFomeClient::token() const {
    return ctx_.tokens().value("af_token");
}

std::string AiqFomeClient::tokenBody(const QString& email, const QString& password) {
    Json body = Json::object();
    body["username"] = email.toStdString();
    body["password"] = password.toStdString();
    return body.dump();
}

std::string AiqFomeClient::actionBody(const QString& orderId) {
    static const QRegularExpression digits("^[0-9]{1,18}$");
    Json body = Json::object();
    if (digits.match(orderId).hasMatch())
        body["order_id"] = orderId.toLongLong();
    else
        body["order_id"] = orderId.toStdString();
    return body.dump();
}

net::HttpRequest AiqFomeClient::request(const std::string& method, const QString& resource) const {
    net::HttpRequest r;
    r.method = method;
    r.url =
        net::joinUrl(ctx_.settings()->endpoint("AIQFOME").toStdString(), resource.toStdString());
    r.timeouts(milliseconds(5000), milliseconds(10000));
    r.header("Content-Type", "application/json");
    r.header("Accept", "*/*");
    r.header("Aiq-User-Agent", credentials::kContactEmailAF);
    return r;
}

// A refused token is renewed at the next token tick.
net::HttpResponse AiqFomeClient::send(const net::HttpRequest& request) {
    net::HttpRequest r = request;
    r.header("Authorization", token().toStdString());
    auto response = net::send(r);
    if (response.answered() && response.status == 401)
        renewAt_ = 0;
    return response;
}

bool AiqFomeClient::TokenAF() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!token().isEmpty() && renewAt_.load() > now)
        return true;
    const auto settings = ctx_.settings();
    auto r = request("POST", "auth/token");
    r.basicUser = "kelmaro";
    r.basicPassword = credentials::kClientSecretAF;
    r.body =
        tokenBody(settings->column("LOGINAF"), AdicionaDados("D", settings->column("SENHAAF")));
    const auto response = net::send(r);
    if (!response.answered()) {
        ctx_.logGeral("(AiqFome) - Desconectado " + QString::fromStdString(response.error) + ")");
        ctx_.orders().announceConnected("AF", false);
        return false;
    }
    const Json answer = Json::parse(response.body, nullptr, false);
    const QString newToken =
        response.status == 200 ? jsonPathText(answer, "data.access_token").trimmed() : QString();
    if (newToken.isEmpty()) {
        // The last good token stays in use; a new one is asked at the next tick.
        ctx_.log("(AiqFome) - Erro ao obter o token: " + describe(response));
        ctx_.orders().announceConnected("AF", false);
        return false;
    }
    ctx_.tokens().setValue("af_token", "Bearer " + newToken);
    const auto seconds = static_cast<qint64>(jsonNumber(jsonAt(answer, "data"), "expires_in"));
    renewAt_ =
        seconds > 0 ? std::min(now + seconds * 1000 - kMargin, now + kMaxAge) : now + kMaxAge;
    ctx_.log("(AiqFome) - Token: " + newToken + ")");
    ctx_.orders().announceConnected("AF", true);
    return true;
}

net::HttpResponse AiqFomeClient::ListarPedidosAF() {
    auto response = send(request("GET", "orders"));
    if (!response.answered())
        ctx_.logGeral(
            "(AiqFome) - Erro ao listar pedidos:  " + QString::fromStdString(response.error) + ")");
    else if (response.status != 200)
        ctx_.log("(AiqFome) - Erro ao listar pedidos: " + describe(response));
    return response;
}

net::HttpResponse AiqFomeClient::GetJsonPedidoAF(const QString& orderId) {
    auto response = send(request("GET", "orders/" + encoded(orderId)));
    if (!response.answered())
        ctx_.logGeral(
            "(AiqFome) - Erro ao listar pedidos:  " + QString::fromStdString(response.error) + ")");
    else if (response.status != 200)
        ctx_.log("(AiqFome) - Erro ao buscar o pedido " + orderId + ": " + describe(response));
    return response;
}

net::HttpResponse AiqFomeClient::AiqFomeAcoes(const QString& acao, const QString& orderId) {
    auto r = request("POST", "orders/mark-as-" + encoded(acao.toLower()));
    r.body = actionBody(orderId);
    auto response = send(r);
    if (response.success())
        ctx_.log("(AiqFome) - Ação: " + acao + " do pedido " + orderId + ": " +
                 QString::number(response.status));
    else
        ctx_.log("(AiqFome) - Ação: " + acao + " do pedido " + orderId +
                 " Erro: " + describe(response));
    return response;
}

} // namespace vornic::aiqfome
