#pragma once
// The iFood merchant API as the program uses it: authorization (UserCode, TokenIF30), event
// polling and acknowledgement, order fetch, order actions (IfoodAcoes) and store status. Every
// call blocks its thread for at most one request time-out; none touches the windows.

#include "core/NameValueList.h"
#include "net/Http.h"

#include <QMutex>
#include <QString>
#include <atomic>

namespace vornic {
class ConnectorContext;
}

namespace vornic::ifood {

// The answer's body as text (iFood answers in UTF-8).
QString bodyText(const net::HttpResponse& response);

class IfoodClient {
public:
    // This build speaks to iFood's production environment, version 3 of its API.
    static constexpr bool kAmbProducaoIF = true;
    static constexpr int kVersaoApiIF = 3;

    explicit IfoodClient(const ConnectorContext& context);

    // Linking: asks iFood for a user code and, only when one came back, stores it with its
    // verifier and clears the stored tokens (linking starts again from no token). An
    // unreachable iFood or a broken answer leaves the stored tokens alone, so a misclick cannot
    // unlink a working store: false, with the reason in *reason.
    bool UserCode(QString* reason = nullptr);
    // Obtains or refreshes the access token as the stored expiry requires. One at a time: the
    // settings window's "Validar" and the token tick would otherwise both spend the same
    // authorization code.
    void TokenIF30();
    bool connected() const { return IFoodConnected; }

    // GET of the event feed; on 401 the stored expiry is set to now, so the next token run
    // refreshes.
    net::HttpResponse pollEvents();
    net::HttpResponse fetchOrder(const QString& orderId);
    bool Ack(const QString& eventId);
    // True when iFood answered 200 or 202.
    bool IfoodAcoes(const QString& acao, const QString& numPedido);
    void StatusMerchantIF(const QString& idMerchant);
    // The raw document of an order from the legacy order address, for the logs window.
    QString GetJSonPedido(const QString& orderId);

    // The reason the cancellation window chose, sent with "REQUESTCANCELLATION".
    void setCancellation(const QString& code, const QString& reason);

    std::atomic<bool> IFoodConnected{false};
    // The token and user-code answers, each member under "if_" + its name.
    NameValueList lsIF;

private:
    net::HttpRequest request(const QString& method, const QString& path) const;
    void logIF(const QString& message) const;
    void logGeral(const QString& message) const;
    void storeTokenAnswer(const QString& body);
    void expireStoredToken();

    QString UrlBaseIF() const;
    QString IdLojaIF() const;

    const ConnectorContext& ctx_;
    QMutex tokenMutex_;
    mutable QMutex cancelMutex_;
    QString CodigoCancelamentoIF;
    QString MotivoCancelamentoIF;
};

} // namespace vornic::ifood
