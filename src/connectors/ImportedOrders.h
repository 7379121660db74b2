#pragma once
// What a poll job hands over to its completion, and the operator's box about an order that
// keeps failing to import. Shared by the connectors that poll a list of orders.

#include "connectors/ConnectorContext.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace vornic {

// The orders a poll stored, announced on the integration thread by its completion.
class ImportedOrders {
public:
    void add(const QList<qlonglong>& cods);
    // Each order to the desk (never scheduled), then one balloon and the new-order sound.
    void announce(const ConnectorContext& ctx, const QString& title);

private:
    QMutex mutex_;
    QList<qlonglong> done_;
};

// A failed import: its log line at every poll, its box once per order per run.
class ImportFailures {
public:
    void report(const ConnectorContext& ctx, const QString& label, const QString& orderId,
                const QString& error);

private:
    QMutex mutex_;
    QSet<QString> shown_;
};

class Connector;

// The placeholders ("X") of the connector's platform that its list no longer offers (listed: the
// ids this poll offered): one the marketplace cancelled before its import was done is closed as
// refused ("R"), like an order cancelled before the store saw it, instead of staying a
// placeholder for good; the others wait for a later poll. Throws DbError.
void closeCancelledPlaceholders(const QSqlDatabase& db, Connector& connector,
                                const QSet<QString>& listed,
                                const std::function<void(const QString&)>& log);

} // namespace vornic
