#pragma once
// The Amo Delivery API for one establishment: no login, the store's bearer token from its
// settings; the list of new and scheduled orders, the order fetch and the status changes. Every
// call blocks its thread for at most one request time-out and reports failure as a value.

#include "net/Http.h"

#include <QString>

namespace vornic {
class ConnectorContext;
}

namespace vornic::amodelivery {

QString bodyText(const net::HttpResponse& response);

class AmoDeliveryClient {
public:
    explicit AmoDeliveryClient(const ConnectorContext& context);

    // "ad_token": the settings' TOKENAD, read when the settings are (at start-up and when they
    // are saved). Kept in the token store so the support windows show the one in use.
    QString token() const;
    QString IdLojaAD() const;

    // The list of new and scheduled orders. Sets the status-bar light: green on 200, red on any
    // other answer or a failed exchange (each logged).
    net::HttpResponse ListarPedidosAD();
    net::HttpResponse GetJsonPedidoAD(const QString& orderId);
    // "CONFIRMED", "SENT", "COMPLETED" or "CANCELED" (with the cancellation's type and reason).
    // True when Amo Delivery took it (2xx) or the order has that status already (409).
    bool AmoDeliveryAcoes(const QString& acao, const QString& orderId,
                          const QString& tipoCancelamento = {}, const QString& razao = {});

    // The body of a status change, written by the JSON library; empty for an unknown action.
    static std::string statusBody(const QString& acao, const QString& tipoCancelamento,
                                  const QString& razao);

private:
    net::HttpRequest request(const std::string& method, const QString& resource) const;

    const ConnectorContext& ctx_;
};

} // namespace vornic::amodelivery
