#pragma once
// The Open Delivery services (Parvela Delivery "GD", Delivery InBox "DI", MisterCheff "MC"):
// one class, one registered instance per service, each with its own token and poll.

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/opendelivery/OpenDeliveryClient.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>

namespace vornic::opendelivery {

// The service as the program sees it; code is "GD", "DI" or "MC".
PlatformDescriptor descriptor(const QString& code);

class OpenDeliveryConnector : public Connector {
public:
    explicit OpenDeliveryConnector(ConnectorContext context);

    void refreshToken() override;
    void poll() override;
    void pollFinished() override;

    bool confirm(const OrderRef& order) override;
    bool cancelledThere(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void concluded(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    void manualAction(const QString& action, const QString& orderCode) override;
    // GetPedidoOD(code, "TESTE1"/"TESTE2"): a stored or pasted order document, written without
    // asking the service.
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    OpenDeliveryClient& client() { return client_; }

    // One poll: the CODs of the orders it imported, for its completion.
    QList<qlonglong> ListarPedidosOD();
    // Fetches, stores and acknowledges one listed order; true when it is stored now.
    bool importOrder(const QSqlDatabase& db, const QString& orderId, const QString& eventId,
                     QList<qlonglong>& imported);

private:
    QString code() const { return descriptor().code; }
    void logAF(const QString& text) const;
    // "X" rows the feed no longer lists: a few of the oldest are fetched at each poll.
    void retryForgotten(const QSqlDatabase& db, const QSet<QString>& handled,
                        QList<qlonglong>& imported);

    OpenDeliveryClient client_;
    ImportedOrders done_; // from the poll job to its completion
    // Touched only by the poll job (one at a time per service).
    ImportFailures failures_;
    bool missingIdShown_ = false;
};

} // namespace vornic::opendelivery
