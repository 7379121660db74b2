#pragma once
// The iFood marketplace: token and store status at the token tick, events at the poll tick, the
// order import, and the actions the desk and the monitor send.

#include "connectors/ifood/IfoodClient.h"
#include "connectors/ifood/IfoodEvents.h"
#include "desk/Connector.h"
#include "store/Dataset.h"

#include <QMutex>
#include <atomic>

namespace vornic {
class Engine;
}

namespace vornic::ifood {

class IfoodConnector : public Connector {
public:
    explicit IfoodConnector(Engine& engine);

    Platform platform() const override { return Platform::IF; }
    bool confirm(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void concluded(const OrderRef& order) override;
    void archived(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    void manualAction(const QString& action, const QString& orderCode) override;
    void showOrderJson(const OrderRef& order) override;

    IfoodClient& client() { return client_; }

    // The token job: token, then store status.
    void tokenJob();
    // The poll job (one at a time, ThreadPollingIF) and its completion on the integration
    // thread. Callable directly by tests.
    EventOutcome GetJsonPollingIF30();
    void ThreadEventsPollingIFFinish(const EventOutcome& outcome);

    // Imports one order: fetch, archive the document, write it in one transaction.
    bool GetPedidoIF30(const QString& orderId, EventOutcome& outcome);

private:
    friend void registerIfood(Engine& engine);
    EventOutcome EventsPollingIF30(const Dataset& events);
    void processEvent(const Dataset& events, size_t row, EventOutcome& outcome);
    void log(const QString& message) const;

    Engine& engine_;
    IfoodClient client_;
    EventOutcome lastOutcome_; // from the poll job to its completion
    QMutex batchMutex_;
    Dataset MemTablePollingIF; // the events of the last poll answered 200
};

// Creates the iFood connector and registers it with the Engine and the scheduler.
void registerIfood(Engine& engine);

} // namespace vornic::ifood
