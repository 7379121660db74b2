#pragma once
// The iFood marketplace: token and store status at the token tick, events at the poll tick, the
// order import, and the actions the desk and the monitor send.

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/ifood/IfoodClient.h"
#include "connectors/ifood/IfoodEvents.h"
#include "store/Dataset.h"
#include "store/Sql.h"

#include <QMutex>
#include <atomic>

namespace vornic::ifood {

// iFood as the program sees it: its code, switch, lists, ranks and capabilities.
PlatformDescriptor descriptor();

class IfoodConnector : public Connector {
public:
    explicit IfoodConnector(ConnectorContext context);

    // The token tick: token, then store status.
    void refreshToken() override;
    // The poll tick (one at a time, ThreadPollingIF) and its completion on the integration
    // thread.
    void poll() override;
    void pollFinished() override;

    bool confirm(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void concluded(const OrderRef& order) override;
    void archived(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    void manualAction(const QString& action, const QString& orderCode) override;
    QString orderJson(const OrderRef& order) override;
    // GetPedidoIF30("TESTE"), or GetPedidoNovo("TESTE") for a document in the legacy format.
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    IfoodClient& client() { return client_; }

    // The poll's two halves, callable directly by tests.
    EventOutcome GetJsonPollingIF30();
    void ThreadEventsPollingIFFinish(const EventOutcome& outcome);

    // Imports one order: fetch, archive the document, write it in one transaction.
    bool GetPedidoIF30(const QString& orderId, EventOutcome& outcome);

private:
    EventOutcome EventsPollingIF30(const Dataset& events);
    // True when the event's handling is stored (or there was nothing to store).
    bool processEvent(const Dataset& events, size_t row, EventOutcome& outcome);
    // The "Erro de sistema" box, once per distinct error.
    void systemError(const DbError& e);
    void log(const QString& message) const;

    IfoodClient client_;
    EventOutcome lastOutcome_; // from the poll job to its completion
    QMutex batchMutex_;
    Dataset MemTablePollingIF; // the events of the last poll answered 200
    // Touched only by the poll job (one at a time).
    SeenEvents seen_;
    RecentKeys shownErrors_;
    RecentKeys messagedOrders_;
};

} // namespace vornic::ifood
