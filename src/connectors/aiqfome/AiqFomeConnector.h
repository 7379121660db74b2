#pragma once
// AiqFome ("AF"): a bearer token, a polled list of order ids registered as "X" placeholders,
// the placeholders fetched and imported one per follow-up tick (the incomplete-orders re-fetch),
// and the actions READ (the accept) and READY (dispatched, ready and concluded).

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/aiqfome/AiqFomeClient.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <atomic>

namespace vornic::aiqfome {

PlatformDescriptor descriptor();

class AiqFomeConnector : public Connector {
public:
    explicit AiqFomeConnector(ConnectorContext context);

    void refreshToken() override;
    void poll() override;
    void pollFinished() override;
    bool followUpWanted() const override { return incompleteWanted_; }
    void followUp() override;
    void followUpFinished() override;

    bool confirm(const OrderRef& order) override;
    bool cancelledThere(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void concluded(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    void manualAction(const QString& action, const QString& orderCode) override;
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    AiqFomeClient& client() { return client_; }

    // One poll: registers each listed order not known yet as an "X" row; the number added. A
    // poll that finds another one running returns at once.
    int ListarPedidosAF();
    // One follow-up step: the next "X" row after the last one tried, fetched and imported. The
    // round ends (and the follow-up stops wanting) when no "X" row is left after it.
    void PedidosIncompletosAF();

private:
    enum class Stored { Imported, Skipped, Failed };
    Stored importOrder(const QSqlDatabase& db, const QString& orderId, qlonglong& cod);
    ActionResult ready(const OrderRef& order, const QString& step);
    void failed(const QString& orderId, const QString& reason);

    AiqFomeClient client_;
    QMutex pollBusy_;  // one list and registration at a time
    QMutex fetchBusy_; // one re-fetch at a time
    std::atomic<bool> incompleteWanted_{false};
    qlonglong afterCod_ = 0; // the last "X" row of this round; touched under fetchBusy_
    QMutex doneMutex_;
    QList<qlonglong> done_; // from the fetch job to its completion
    ImportFailures failures_;
};

} // namespace vornic::aiqfome
