#pragma once
// Anota AI ("AA"): the store's partner token from the settings, a polled list of orders with
// their "check" marks, each unchecked order fetched and imported whole, and the actions accept,
// ready and finalize.

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/anotaai/AnotaAiClient.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>

namespace vornic::anotaai {

PlatformDescriptor descriptor();

class AnotaAiConnector : public Connector {
public:
    explicit AnotaAiConnector(ConnectorContext context);

    void poll() override;
    void pollFinished() override;

    bool confirm(const OrderRef& order) override;
    bool cancelledThere(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void concluded(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    void manualAction(const QString& action, const QString& orderCode) override;
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    AnotaAiClient& client() { return client_; }

    // One poll: the CODs of the orders it imported. A poll that finds another one running
    // returns at once with nothing.
    QList<qlonglong> ChecarListaPedidosAA();

private:
    bool importOrder(const QSqlDatabase& db, const QString& orderId, QList<qlonglong>& imported);
    void importFailed(const QString& orderId, const QString& why);
    ActionResult action(const QString& code, const OrderRef& order);

    AnotaAiClient client_;
    QMutex pollBusy_; // one poll or support re-import at a time
    QMutex doneMutex_;
    QList<qlonglong> done_; // from the poll job to its completion
    ImportFailures failures_;
    QMutex acceptMutex_;
    RecentKeys acceptBoxShown_; // one box about a refused accept per order
};

} // namespace vornic::anotaai
