#pragma once
// The Anota AI partner API: the list of the store's orders with their "check" marks, the order
// fetch and the actions accept ("A"), ready ("T") and finalize ("F"). The store's partner token
// comes from the settings; there is no login. Every call blocks its thread for at most one
// request time-out (an accept for at most six) and reports failure as a value.

#include "net/Http.h"

#include <QString>
#include <functional>

namespace vornic {
class ConnectorContext;
}

namespace vornic::anotaai {

QString bodyText(const net::HttpResponse& response);
// "HTTP 500 {...}" or the transport error, for log lines.
QString describe(const net::HttpResponse& response);

class AnotaAiClient {
public:
    // An accept is sent at most this many times in a row.
    static constexpr int kAcceptAttempts = 6;

    explicit AnotaAiClient(const ConnectorContext& context);

    // The partner token in force: the settings' TOKENAA, mirrored into "aa_access_token".
    QString token() const;

    net::HttpResponse ChecarListaPedidosAA();
    net::HttpResponse ThrGetPedidoAA(const QString& orderId);
    // True only on status 200 with "success" true. An accept answered with an HTTP error is sent
    // again at once, up to kAcceptAttempts requests in all, and onRefused is called after each
    // such answer; a transport error or time-out is not sent again (the desk retries later).
    bool AnotaAiAcoes(const QString& code, const QString& orderId,
                      const std::function<void()>& onRefused = {});

private:
    net::HttpRequest request(const std::string& method, const QString& path) const;

    const ConnectorContext& ctx_;
};

} // namespace vornic::anotaai
