#pragma once
// The Delivery Direto store API: every request is a GET whose query carries the store's login,
// password and id (and, except for the order viewer, the partner key), answered with a
// "wspdv-response" envelope. Every call blocks its thread for at most one request time-out and
// reports failure as a value.

#include "net/Http.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace vornic {
class ConnectorContext;
}

namespace vornic::deliverydireto {

using Query = std::vector<std::pair<QString, QString>>;

// The partner key this build was issued.
inline constexpr auto kPartnerKey = "Vd4K9mQ2xR7tB3nW8cZ5hJ1pL6sF0yGe";

// The query text with every value URL-encoded, in the order given.
QString queryText(const Query& query);

// A "wspdv-response" answer as read.
// NOLINTNEXTLINE(bugprone-exception-escape): its implicit moves only move QStrings and JSON
struct Envelope {
    long status = 0;             // HTTP status; 0 when there was no answer
    QString error;               // transport error, or why the answer is unreadable
    bool readable = false;       // 2xx and a JSON envelope
    QString message;             // response-message
    double numFound = 0;         // response-numFound
    nlohmann::ordered_json body; // response-body
    QString text;                // the answer as received

    bool ok() const { return readable; }
    QString describe() const;
};

Envelope readEnvelope(const net::HttpResponse& response);

class DeliveryDiretoClient {
public:
    explicit DeliveryDiretoClient(const ConnectorContext& context);

    // The orders changed in status "00" (new) or "06" (scheduled).
    Envelope ListaPedidos(const QString& filter);
    Envelope Pedido(const QString& codPedido);
    Envelope Itens(const QString& codPedido);
    // APP, WAI, TRA or PRO; true only on a 2xx answer.
    bool DeliveryDiretoAcoes(const QString& status, const QString& codPedido);
    // The order viewer's two requests: no key, its own fixed date and filter "00".
    Envelope PedidoVisualizar(const QString& codPedido);
    Envelope ItensVisualizar(const QString& codPedido);

private:
    Envelope get(const QString& resource, const Query& query);
    Query credentials() const;

    const ConnectorContext& ctx_;
};

} // namespace vornic::deliverydireto
