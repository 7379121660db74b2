#pragma once
// An Open Delivery order document turned into the integration tables' rows.

#include "store/OrderWriter.h"

#include <QSqlDatabase>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vornic::opendelivery {

// A document the import cannot store: a required member is missing or unreadable.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Maps the order to the document the order writer stores over its "X" row. db is read for the
// product and payment lookups; code selects the service's differences. Throws ImportError.
OrderDocument GetPedidoOD(const QSqlDatabase& db, const QString& code,
                          const nlohmann::ordered_json& order, const QString& rawJson,
                          const LogFn& log);

} // namespace vornic::opendelivery
