#pragma once
// Amo Delivery ("AD"): no login (the store's token from its settings), a polled list of new and
// scheduled orders, each fetched and then registered and imported in one go, and the status
// changes CONFIRMED, SENT and CANCELED.

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/amodelivery/AmoDeliveryClient.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <utility>

namespace vornic::amodelivery {

PlatformDescriptor descriptor();

class AmoDeliveryConnector : public Connector {
public:
    explicit AmoDeliveryConnector(ConnectorContext context);

    void poll() override;
    void pollFinished() override;

    bool confirm(const OrderRef& order) override;
    bool cancelledThere(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void concluded(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    // Only "ListarPedidosAD" (the logs tab's extra button): a list poll now. The tab's status
    // panel speaks Meu Pedido and is routed there.
    void manualAction(const QString& action, const QString& orderCode) override;
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    AmoDeliveryClient& client() { return client_; }

    struct Imported {
        qlonglong cod = 0;
        bool scheduled = false;
    };
    // One list poll: the orders it imported. A poll that finds another one running returns at
    // once with nothing.
    QList<Imported> ListarPedidosAD();

private:
    // Fetches one listed order and stores it whole; false when it is not stored now.
    bool importOrder(const QSqlDatabase& db, const QString& orderId, QList<Imported>& imported);

    AmoDeliveryClient client_;
    QMutex pollBusy_; // one list at a time: lookups, registrations, fetches and imports
    QMutex doneMutex_;
    QList<Imported> done_; // from the poll job to its completion
    ImportFailures failures_;
};

} // namespace vornic::amodelivery
