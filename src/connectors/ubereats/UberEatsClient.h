#pragma once
// The Uber Eats API: the client-credentials token, the store's created orders, the order fetch
// and the order actions. Every call blocks its thread for at most one request time-out and
// reports failure as a value.

#include "net/Http.h"

#include <QMutex>
#include <QString>
#include <atomic>
#include <string>

namespace vornic {
class ConnectorContext;
}

namespace vornic::ubereats {

QString bodyText(const net::HttpResponse& response);

class UberEatsClient {
public:
    static constexpr const char* kScope =
        "eats.store.orders.read eats.order eats.store.orders.restaurantdelivery.status";
    static constexpr const char* kDenyExplanation =
        "Não foi possivel integrar o pedido ao PDV, itens sem código na plataforma ou no PDV";

    explicit UberEatsClient(const ConnectorContext& context);

    // Asks for a token only when none is held, the held one has less than an hour left, or a
    // call was refused with 401; a failed request is not repeated within a minute. True when a
    // token is held afterwards.
    bool TokenUE();
    QString token() const; // "ue_access_token"; empty until the first token

    // Production (true from start-up) or the sandbox store and credentials.
    void setProduction(bool production) { production_ = production; }
    bool production() const { return production_; }
    QString storeId() const; // IDLOJAUE, or the sandbox store

    net::HttpResponse ListarPedidosUE(const QString& storeId);
    net::HttpResponse GetJsonPedidoUE(const QString& orderId);
    // "ACCEPT", "DENY", "CANCEL", "STARTED", "ARRIVING" or "DELIVERED"; true only on a 2xx
    // answer. razao and detalhes are the CANCEL's reason code and free text.
    bool UberEatsAcoes(const QString& code, const QString& orderId, const QString& razao = {},
                       const QString& detalhes = {});

    // The action's resource after "/v1/eats/orders/{id}/" and its JSON body; empty resource for
    // an unknown code.
    static std::pair<std::string, std::string>
    actionRequest(const QString& code, const QString& razao, const QString& detalhes);

private:
    net::HttpRequest request(const std::string& method, const std::string& resource) const;
    net::HttpResponse send(const net::HttpRequest& request);

    const ConnectorContext& ctx_;
    std::atomic<bool> production_{true};
    // Milliseconds since the epoch: when the held token must be renewed (0: at the next tick),
    // and the earliest next request after a failed one.
    std::atomic<qint64> renewAt_{0};
    std::atomic<qint64> retryAt_{0};
};

} // namespace vornic::ubereats
