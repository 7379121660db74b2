#pragma once
// GetPedidoIF30's writing half: one iFood order document into the integration tables, in one
// transaction. The order row that polling inserted (STATUS "X") is completed and becomes "P"
// only when everything else was written; if anything fails nothing of the import stays, the
// row stays "X", and the next poll imports the order again.

#include "store/OrderWriter.h"
#include "store/TextHelpers.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace vornic::ifood {

struct ImportedOrder {
    qlonglong cod = 0;
    QString customer;
    QString displayId;
    double orderAmount = 0;
    bool scheduled = false;
};

struct ImportOutcome {
    bool ok = false;
    QString error; // for the log and the operator when not ok
    ImportedOrder order;
};

// rawJson: the document as received, pretty-printed, for ifoodpedidosjson. reimportRow: a
// support re-import (reimportOrder, no raw row) whose order row, when missing, is made with
// these columns; null for a polled order, whose row polling made.
ImportOutcome importOrder(const QSqlDatabase& db, const QString& orderId,
                          const nlohmann::ordered_json& order, const QString& rawJson,
                          const QString& fuso, const LogFn& log,
                          const Columns* reimportRow = nullptr);

// What the current and the legacy import share: the item lines of an order with their product
// lookups (each product once per order), on the import's connection.
class ItemSink;
std::unique_ptr<ItemSink> lineCollector(const QSqlDatabase& db, std::vector<Columns>& lines,
                                        const LogFn& log);
QString money(double value);

using vornic::toAscii;

} // namespace vornic::ifood
