#pragma once
// The Meu Pedido API: e-mail and password login, order polling, order fetch and status actions.
// Every call blocks its thread for at most one request time-out and reports failure as a value.

#include "net/Http.h"

#include <QString>
#include <atomic>

namespace vornic {
class ConnectorContext;
}

namespace vornic::meupedido {

QString bodyText(const net::HttpResponse& response);

class MeuPedidoClient {
public:
    explicit MeuPedidoClient(const ConnectorContext& context);

    // Logs in only when no token is held, the held one expires within five minutes, a call was
    // refused with 401 or 403, or the last login is an hour old. False when a login was needed
    // and did not give a token.
    bool TokenMP();
    QString token() const; // "mp_token"; empty until the first login

    net::HttpResponse ListarPedidosMP();
    net::HttpResponse GetJsonPedidoMP(const QString& orderId);
    // "APPROVE", "READY", "TRAFFIC" or "CONCLUDED"; true only on a 2xx answer.
    bool MeuPedidoAcoes(const QString& acao, const QString& orderId);

    // The login body: the same members in the same order, written by the JSON library.
    static std::string loginBody(const QString& email, const QString& password);
    // Seconds since the epoch of the token's "exp" claim; 0 when it has none.
    static qint64 jwtExpiry(const QString& token);

private:
    net::HttpRequest request(const std::string& method, const QString& resource) const;
    net::HttpResponse send(const net::HttpRequest& request);

    const ConnectorContext& ctx_;
    // When the held token must be renewed, in milliseconds since the epoch; 0: at the next tick.
    std::atomic<qint64> renewAt_{0};
};

} // namespace vornic::meupedido
