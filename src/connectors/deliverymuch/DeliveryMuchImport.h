#pragma once
// A Delivery Much order, as the open-order list carries it, turned into the integration tables'
// rows. There is no single-order request: the list answer is the order's document.

#include "store/OrderWriter.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vornic::deliverymuch {

// A document the import cannot store.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The order of that id in a list answer ({"docs":[...]}); null when it is not there.
const nlohmann::ordered_json* findOrder(const nlohmann::ordered_json& list, const QString& id);

// Maps the order to the document the order writer stores over its "X" row. db is read for the
// product lookups; rawJson is kept as the order's raw document; now is the import time. A
// member the order lacks gets its default and a line in log. Throws ImportError.
OrderDocument GetPedidoDM(const QSqlDatabase& db, const nlohmann::ordered_json& order,
                          const QString& rawJson, const QString& fuso, const QDateTime& now,
                          const LogFn& log);

} // namespace vornic::deliverymuch
