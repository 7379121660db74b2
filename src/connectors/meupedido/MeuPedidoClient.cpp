/*
 * Talks to the Meu Pedido HTTP API for one connector. TokenMP logs in with the configured e-mail
 * and decoded password, stores every member of the login answer under the "mp_" prefix in the
 * shared token store, and sets renewAt_ from the token's expiry. request builds each call with the
 * held token as bearer, and send resets renewAt_ when the API refuses a call, so the next TokenMP
 * call logs in again. The polling, fetch and action calls log failures and leave their handling to
 * the caller.
 */
#include "connectors/meupedido/MeuPedidoClient.h"

#include "connectors/ConnectorContext.h"
#include "connectors/Jwt.h"
#include "core/NameValueList.h"
#include "store/TextHelpers.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace vornic::meupedido {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// Example: a token whose exp is 30 minutes away is renewed after 25 minutes; one valid for two
// hours is still renewed after 60 minutes.
constexpr qint64 kMargin = qint64{5} * 60 * 1000;  // renewed this long before it expires
constexpr qint64 kMaxAge = qint64{60} * 60 * 1000; // and at least once an hour

// The status and body when the server answered, otherwise the transport error text.
QString describe(const net::HttpResponse& response) {
    return response.answered() ? QString::number(response.status) + " " + bodyText(response)
                               : QString::fromStdString(response.error);
}

QString encoded(const QString& text) {
    return QString::fromStdString(net::urlEncode(text.toStdString()));
}

qint64 seconds(const Json& value) {
    // Accepts a number or a numeric string; anything else, including non-numeric text, gives 0.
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

MeuPedidoClient::MeuPedidoClient(const ConnectorContext& context) : ctx_(context) {}

QString MeuPedidoClient::token() const {
    return ctx_.tokens().value("mp_token");
}

std::string MeuPedidoClient::loginBody(const QString& email, const QString& password) {
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    return body.dump();
}

qint64 MeuPedidoClient::jwtExpiry(const QString& token) {
    return vornic::jwtExpiry(token);
}

net::HttpRequest MeuPedidoClient::request(const std::string& method,
                                          const QString& resource) const {
    net::HttpRequest r;
    r.method = method;
    r.url =
        net::joinUrl(ctx_.settings()->endpoint("MEUPEDIDO").toStdString(), resource.toStdString());
    // Every call gets the same pair of time-outs, 5 and 10 seconds.
    r.timeouts(milliseconds(5000), milliseconds(10000));
    const QString held = token();
    if (!held.isEmpty())
        r.bearer(held.toStdString());
    return r;
}

// A refused token is renewed at the next token tick.
net::HttpResponse MeuPedidoClient::send(const net::HttpRequest& request) {
    auto response = net::send(request);
    // Only an answered 401 or 403 forces renewal; transport failures and other statuses leave
    // renewAt_ alone.
    if (response.answered() && (response.status == 401 || response.status == 403))
        renewAt_ = 0;
    return response;
}

bool MeuPedidoClient::TokenMP() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // renewAt_ is atomic, so this check and the stores below may run on different threads.
    if (!token().isEmpty() && renewAt_.load() > now)
        return true;
    const auto settings = ctx_.settings();
    const QString email = settings->column("EMAILMP");
    const QString password = AdicionaDados("D", settings->column("SENHAMP"));
    auto r = request("POST", "session/auth");
    r.headers.clear(); // no bearer on the login
    r.header("Content-Type", "application/json");
    r.body = loginBody(email, password);
    // The login goes through net::send directly, so a 401 on the login itself does not touch
    // renewAt_.
    const auto response = net::send(r);
    if (!response.answered()) {
        ctx_.log("(MeuPedido) - Desconectado " + QString::fromStdString(response.error) + ")");
        // With no connection the held token is cleared and the platform is announced disconnected.
        ctx_.tokens().setValue("mp_token", "");
        ctx_.orders().announceConnected("MP", false);
        return false;
    }
    const QString raw = bodyText(response);
    // Parsing without exceptions: an unparseable body is a discarded value, not an object, so it
    // falls through to the error below.
    const Json answer = Json::parse(response.body, nullptr, false);
    QString newToken;
    if (response.success() && answer.is_object() && answer.contains("token") &&
        answer["token"].is_string())
        newToken = QString::fromStdString(answer["token"].get<std::string>());
    // renewAt_ is not moved, so the login is tried again on the next call.
    if (newToken.isEmpty()) {
        // The last good token stays in use; the login is asked again at the next tick.
        ctx_.log("(MeuPedido) - Erro no login: " + describe(response));
        ctx_.orders().announceConnected("MP", !token().isEmpty());
        return false;
    }
    QList<std::pair<QString, QString>> values;
    // The answer's "token" member is stored as "mp_token", which token() reads; members that are
    // not strings are kept as their JSON text.
    for (const auto& [name, value] : answer.items())
        values.append({"mp_" + QString::fromStdString(name),
                       value.is_string() ? QString::fromStdString(value.get<std::string>())
                                         : QString::fromStdString(value.dump())});
    ctx_.tokens().setValues(values);

    // The token's exp is in seconds, so it is scaled to milliseconds; expires_in or expiresIn is
    // used only when the token has no exp.
    qint64 expiresAt = jwtExpiry(newToken) * 1000;
    for (const char* member : {"expires_in", "expiresIn"})
        if (expiresAt == 0 && answer.contains(member) && seconds(answer[member]) > 0)
            expiresAt = now + seconds(answer[member]) * 1000;
    renewAt_ = expiresAt > 0 ? std::min(expiresAt - kMargin, now + kMaxAge) : now + kMaxAge;

    ctx_.logGeral(newToken);
    ctx_.orders().announceConnected("MP", true);
    ctx_.log(raw);
    return true;
}

net::HttpResponse MeuPedidoClient::ListarPedidosMP() {
    auto response = send(request("GET", "orders/pooling"));
    if (!response.success())
        ctx_.log("(MeuPedido) - Erro no polling: " + describe(response));
    return response;
}

net::HttpResponse MeuPedidoClient::GetJsonPedidoMP(const QString& orderId) {
    auto response = send(request("GET", "orders/" + encoded(orderId)));
    if (!response.success())
        ctx_.log("(MeuPedido) - Erro ao buscar o pedido " + orderId + ": " + describe(response));
    return response;
}

bool MeuPedidoClient::MeuPedidoAcoes(const QString& acao, const QString& orderId) {
    // A blank order id returns false without sending a request.
    if (orderId.trimmed().isEmpty())
        return false;
    const auto response =
        send(request("POST", "orders/status/" + encoded(orderId) + "/" + encoded(acao.toLower())));
    if (!response.success()) {
        ctx_.log("(MeuPedido) - Ação: " + acao + " Erro: " + describe(response));
        return false;
    }
    ctx_.log("(MeuPedido) - Ação: " + acao + " do pedido " + orderId + ": " +
             QString::number(response.status));
    return true;
}

} // namespace vornic::meupedido
