#pragma once
// The Delivery Much partner API: the password-grant token and the store's company id read from
// it, the open-order list, the order actions, the store's online/offline switch, its delivery
// and pick-up times and cancellations. Every call blocks its pool thread for at most one
// request time-out and reports failure as a value, never as an exception.

#include "connectors/TokenClock.h"
#include "net/Http.h"

#include <QString>
#include <chrono>

namespace vornic {
class ConnectorContext;
}

namespace vornic::deliverymuch {

QString bodyText(const net::HttpResponse& response);

class DeliveryMuchClient {
public:
    // The claim that carries the store's companies.
    static constexpr const char* kUserClaims = "https://deliverymuch.com.br/user_claims";
    // The five action codes the API takes.
    static bool knownAction(const QString& acao);

    explicit DeliveryMuchClient(const ConnectorContext& context);

    // Asks for a token only when none is held, the held one expires within five minutes, or a
    // call was refused with 401. False when a token was needed and none was obtained.
    bool TokenDM();
    void renewNow() { clock_.refused(); } // the logs window's token button
    QString token() const;                // "dm_access_token"
    QString companyId() const;            // "dm_company_id"

    // GET "orders" within [DELIVERYMUCH] TIMEOUT (10000 ms when empty).
    net::HttpResponse ListarPedidosDM();
    // RECEIVE, ACCEPT, READY, OPEN or PRINT; true only on a 2xx answer.
    bool DeliveryMuchAcoes(const QString& acao, const QString& orderId);
    // "ONLINE" or "OFFLINE"; records the state in "dm_online" (OFFLINE whenever the call fails).
    // Nothing is sent without a company id.
    bool OnOffDM(const QString& status);
    // Nothing is sent when both are 0 or there is no company id.
    bool DefinirTempoEntregaBuscarDM(int deliveryMinutes, int pickupMinutes);
    // Nothing is sent for a description of 10 characters or fewer.
    bool CancelarPedidoDM(const QString& description, const QString& orderId);

    // Written by the JSON library: the members in this order, every text escaped.
    static std::string tokenBody(const QString& login, const QString& password);
    // The first company of the token's user claims; empty when the token has none.
    static QString GetIdLojaDM(const QString& token);

    std::chrono::milliseconds listTimeout() const;

private:
    net::HttpRequest request(const std::string& method, const QString& resource) const;
    net::HttpResponse send(const net::HttpRequest& request);
    // Logs a failed action-like call on the general list.
    bool answered(const QString& acao, const net::HttpResponse& response) const;

    const ConnectorContext& ctx_;
    TokenClock clock_;
};

} // namespace vornic::deliverymuch
