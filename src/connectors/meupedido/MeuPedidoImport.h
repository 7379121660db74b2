#pragma once
// A Meu Pedido order document turned into the integration tables' rows.

#include "store/OrderWriter.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vornic::meupedido {

// A document the import cannot store.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Maps the order to the document the order writer stores over its "X" row. db is read for the
// product lookups; now is the import time; a member the order lacks gets its default and one
// line in log. Throws ImportError.
OrderDocument GetPedidoMP(const QSqlDatabase& db, const nlohmann::ordered_json& order,
                          const QString& rawJson, const QString& fuso, const QDateTime& now,
                          const LogFn& log);

} // namespace vornic::meupedido
