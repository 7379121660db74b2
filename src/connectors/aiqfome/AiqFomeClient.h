#pragma once
// The AiqFome partner API: the token (basic authentication with the integrator's secret plus
// the store's login), the list of orders, one order, and the "mark-as-" actions. Every call
// blocks its thread for at most one request time-out and reports failure as a value.

#include "net/Http.h"

#include <QString>
#include <atomic>

namespace vornic {
class ConnectorContext;
}

namespace vornic::aiqfome {

QString bodyText(const net::HttpResponse& response);

class AiqFomeClient {
public:
    explicit AiqFomeClient(const ConnectorContext& context);

    // Asks for a token only when none is held, a request was refused with 401, or the held
    // one is near its "expires_in" (an hour when the answer has none). False when a token was
    // needed and none came; the last good token then stays in use.
    bool TokenAF();
    QString token() const; // "af_token": "Bearer " + the token; empty until the first one

    net::HttpResponse ListarPedidosAF();
    net::HttpResponse GetJsonPedidoAF(const QString& orderId);
    // "READ" or "READY", sent to "orders/mark-as-" + the action in lower case.
    net::HttpResponse AiqFomeAcoes(const QString& acao, const QString& orderId);

    static std::string tokenBody(const QString& email, const QString& password);
    // {"order_id": N}: a number when the id is all digits, else the id as a JSON string.
    static std::string actionBody(const QString& orderId);

private:
    net::HttpRequest request(const std::string& method, const QString& resource) const;
    net::HttpResponse send(const net::HttpRequest& request);

    const ConnectorContext& ctx_;
    // When the held token must be renewed, in milliseconds since the epoch; 0: at the next tick.
    std::atomic<qint64> renewAt_{0};
};

} // namespace vornic::aiqfome
