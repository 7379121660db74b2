#pragma once
// An Amo Delivery order document turned into the integration tables' rows.

#include "store/OrderWriter.h"

#include <QSqlDatabase>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace vornic::amodelivery {

// A document the import cannot store.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AmoOrder {
    OrderDocument document;
    bool scheduled = false; // TIPOATENDIMENTO "A": listed in the scheduled-orders view
};

// Maps the order to the document the order writer stores over its "X" row; nothing when its
// status is neither "new" nor "scheduled" (only those are written). db is read for the product
// lookups; fuso is [CONFIG] FUSO; what the order lacks or cannot be read gets one line in log.
// Throws ImportError when a required member is missing or unreadable.
std::optional<AmoOrder> GetPedidoAD(const QSqlDatabase& db, const nlohmann::ordered_json& order,
                                    const QString& rawJson, const QString& fuso, const LogFn& log);

} // namespace vornic::amodelivery
