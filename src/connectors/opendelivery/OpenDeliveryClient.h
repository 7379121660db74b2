#pragma once
// The Open Delivery merchant API of one service: client-credentials token, event polling and
// acknowledgement, order fetch, order actions and the cancellation request. Every call blocks
// its thread for at most one request time-out and reports failure as a value.

#include "connectors/opendelivery/OpenDeliveryService.h"
#include "net/Http.h"

#include <QString>
#include <atomic>

namespace vornic {
class ConnectorContext;
}

namespace vornic::opendelivery {

QString bodyText(const net::HttpResponse& response);

class OpenDeliveryClient {
public:
    OpenDeliveryClient(const ConnectorContext& context, const OpenDeliveryService& service);

    // Asks for a token only when none is held, the held one is near its expiry, or a call was
    // refused with 401. False when a new token was needed and not obtained.
    bool TokenOD();
    // The stored "Bearer ..." value; empty until the first token.
    QString token() const;
    // The store's merchant ids as configured.
    QString merchantIds() const;

    net::HttpResponse ListarPedidosOD();
    // The service's pending events of one type ("CREATED", "CANCELLED").
    net::HttpResponse ListarEventosOD(const QString& eventType);
    net::HttpResponse GetPedidoCompletoOD(const QString& orderId);
    // True on a 2xx answer.
    bool AckOD(const QString& eventId, const QString& orderId);
    bool OpenDeliveryAcoes(const QString& acao, const QString& orderId);
    bool OpenDeliveryCancelamento(const QString& orderId, const QString& reason,
                                  const QString& code, const QString& mode);

    const OpenDeliveryService& service() const { return service_; }

private:
    net::HttpRequest request(const std::string& method, const QString& resource) const;
    net::HttpResponse send(const net::HttpRequest& request);
    QString tokenKey() const { return service_.code + ".TOKEN"; }
    void logError(const QString& text) const; // on the AiqFome list, as support reads it

    const ConnectorContext& ctx_;
    const OpenDeliveryService& service_;
    // When the held token must be renewed, in milliseconds since the epoch; 0: at the next tick.
    std::atomic<qint64> renewAt_{0};
};

} // namespace vornic::opendelivery
