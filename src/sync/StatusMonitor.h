#pragma once
// MonitorPedidos: reports the point of sale's progress on each order to its marketplace and
// archives finished orders. Runs on the integration thread over its main connection.
//
// A pass has four sections, in this order: orders printed by the point of sale ("I" -> "C"),
// sales dispatched, sales ready for pick-up, closed sales (concluded, finished, archived). Each
// section handles every row it finds; a row whose action or statement fails is logged and found
// again at the next pass, and the rows behind it go on.

#include "desk/Connector.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vornic {

class Engine;

class StatusMonitor : public QObject {
    Q_OBJECT
public:
    explicit StatusMonitor(Engine& engine);

    void MonitorPedidos();

    // The lsGeral entry the AiqFome action job leaves its answer in.
    static QString afResultKey(const QString& codPedido);

    struct SaleStep;   // sections 2 and 3, defined with the monitor
    struct ClosedSale; // a row of section 4

private:
    using Values = std::vector<std::pair<QString, QVariant>>;

    void section(const char* name, const std::function<void()>& work);
    void printedOrders(const QSqlDatabase& db);
    void saleProgress(const QSqlDatabase& db, const SaleStep& step);
    void reportSale(const QSqlDatabase& db, const SaleStep& step, qlonglong saleCod,
                    const QString& code);
    void recordAction(const QSqlDatabase& db, const SaleStep& step, qlonglong saleCod,
                      const OrderRef& order, ActionResult result);
    void closedSales(const QSqlDatabase& db);
    bool finishOrder(const QSqlDatabase& db, const ClosedSale& sale);
    void archive(const QSqlDatabase& db, const OrderRef& order, Connector* connector);

    std::optional<OrderRef> findOrder(const QSqlDatabase& db, const QString& code);
    // The order's connector; false (logged) when its marketplace has none in this build.
    bool connectorFor(const OrderRef& order, const QString& stepName, Connector*& connector);
    bool logged(const QSqlDatabase& db, const QString& message, const QString& statement,
                const Values& values);
    void logError(const QString& what);

    Engine& engine_;
};

} // namespace vornic
