#pragma once
// What a poll job hands over to its completion, and the operator's box about an order that
// keeps failing to import. Shared by the connectors that poll a list of orders.

#include "connectors/ConnectorContext.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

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

// Keys met lately, for what the operator is told once per order or per error: only the newest
// kCapacity are remembered, so a whole day of distinct orders cannot grow it; a key forgotten
// that way is told again, at most once per kCapacity newer keys. Not locked.
class RecentKeys {
public:
    static constexpr std::size_t kCapacity = 256;
    // True the first time key is met (among the newest kCapacity).
    bool firstTime(const QString& key);

private:
    QSet<QString> keys_;
    std::deque<QString> order_; // keys_, oldest first
};

// A failed import: its log line at every poll (on the connector's list, or on `list`), its box
// once per order.
class ImportFailures {
public:
    void report(const ConnectorContext& ctx, const QString& label, const QString& orderId,
                const QString& error, std::optional<LogList> list = std::nullopt);

private:
    QMutex mutex_;
    RecentKeys shown_;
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
