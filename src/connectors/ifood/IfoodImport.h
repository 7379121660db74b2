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

// rawJson: the document as received, pretty-printed, for ifoodpedidosjson.
ImportOutcome importOrder(const QSqlDatabase& db, const QString& orderId,
                          const nlohmann::ordered_json& order, const QString& rawJson,
                          const QString& fuso, const LogFn& log);

using vornic::toAscii;

} // namespace vornic::ifood
