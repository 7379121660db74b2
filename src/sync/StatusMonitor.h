#pragma once
// MonitorPedidos: reports the point of sale's progress on each order to its marketplace and
// archives finished orders. The pass runs on the integration thread over its main connection;
// every marketplace request runs as a pool job.
//
// A pass has four sections, in this order: orders printed by the point of sale ("I" -> "C"),
// sales dispatched, sales ready for pick-up, closed sales (concluded, finished, archived). Each
// section handles every row it finds. For each order and action at most one request is in
// flight: a row whose request has not answered yet is left for a later pass, and the answer is
// recorded in the tables as soon as it arrives (Done), sent again at the next pass (Failed), or
// closes the sale and the order as refused (Refused).

#include "connectors/Connector.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vornic {

class IntegrationHost;
class OrderDesk;

class StatusMonitor : public QObject {
    Q_OBJECT
public:
    StatusMonitor(IntegrationHost& host, OrderDesk& desk, QObject* parent);

    void MonitorPedidos();

    // Requests sent and not answered yet (integration thread).
    int inFlight() const { return static_cast<int>(inFlight_.size()); }

    struct SaleStep;   // sections 2 and 3, defined with the monitor
    struct ClosedSale; // a row of section 4

private:
    using Values = std::vector<std::pair<QString, QVariant>>;

    void section(const char* name, const std::function<void()>& work);
    void printedOrders(const QSqlDatabase& db);
    void saleProgress(const QSqlDatabase& db, const SaleStep& step);
    void reportSale(const QSqlDatabase& db, const SaleStep& step, qlonglong saleCod,
                    const QString& code);
    void recordAction(const SaleStep& step, qlonglong saleCod, const OrderRef& order,
                      ActionResult result);
    void closedSales(const QSqlDatabase& db);
    void finishOrder(const ClosedSale& sale);
    void archive(const QSqlDatabase& db, const OrderRef& order);

    // Sends one request as a pool job, unless the same one is still in flight; answered runs on
    // the integration thread with the monitor's connection.
    template <typename Result>
    void send(const QString& key, const QString& name, std::function<Result()> request,
              std::function<void(Result)> answered);

    struct LiveOrder {
        OrderRef ref;
        QString status; // ifoodmovimento.STATUS
    };
    std::optional<LiveOrder> findOrder(const QSqlDatabase& db, const QString& code);
    // The order's connector; null (logged) when its marketplace has none in this build.
    Connector* connectorFor(const OrderRef& order, const QString& stepName);
    bool logged(const QSqlDatabase& db, const QString& message, const QString& statement,
                const Values& values);
    void logError(const QString& what);
    // Runs work on the main connection, logging a database error instead of raising it.
    void withDatabase(const std::function<void(const QSqlDatabase&)>& work);

    IntegrationHost& host_;
    OrderDesk& desk_;
    std::set<QString> inFlight_;
};

} // namespace vornic
