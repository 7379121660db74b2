#pragma once
// Uber Eats ("UE"): a client-credentials token kept for its month of life, the store's created
// orders polled and each one fetched and imported whole (with its address and taxpayer number
// asked of their services first), and the actions ACCEPT, DENY, CANCEL, STARTED, ARRIVING and
// DELIVERED.

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/ubereats/UberEatsClient.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>

namespace vornic::ubereats {

PlatformDescriptor descriptor();

class UberEatsConnector : public Connector {
public:
    explicit UberEatsConnector(ConnectorContext context);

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
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    UberEatsClient& client() { return client_; }

    // One poll: the CODs of the orders it imported. A poll that finds another one running
    // returns at once with nothing.
    QList<qlonglong> ListarPedidosUE();

private:
    // Fetches and stores one listed order over its "X" row; true when it is stored now.
    bool importOrder(const QSqlDatabase& db, const QString& orderId, QList<qlonglong>& imported);
    // The lookups, the mapping and the write of one document; throws.
    qlonglong store(const QSqlDatabase& db, const QString& orderId, const QString& received,
                    bool replacesLines);

    UberEatsClient client_;
    QMutex pollBusy_; // one poll at a time: list, registrations, fetches and imports
    QMutex doneMutex_;
    QList<qlonglong> done_; // from the poll job to its completion
    ImportFailures failures_;
    QMutex cancelMutex_;
    CancelRequest lastCancel_; // what the logs window's CANCEL sends
};

} // namespace vornic::ubereats
