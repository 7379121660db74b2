#pragma once
// An AiqFome order (the "data" object of the order answer) turned into the integration tables'
// rows.

#include "store/OrderWriter.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vornic::aiqfome {

// A document the import cannot store.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the order was read or cancelled on AiqFome before it was imported here: it is then
// kept as known and never offered to the store.
bool readOrCancelled(const nlohmann::ordered_json& data);
// "is_cancelled": AiqFome cancelled the order.
bool cancelledOnAiqFome(const nlohmann::ordered_json& data);

// "created_at" as written by AiqFome ("2024-05-10 19:32:11", or with a "T"), local time;
// invalid otherwise.
QDateTime orderTime(const QString& createdAt);
// "pickup_at": a time of day is today at that time, a date-time is read as such; NULL
// otherwise (logged when not empty).
QVariant pickupTime(const QString& pickupAt, const QDateTime& now, const LogFn& log);

// Maps the order to the document the order writer stores over its "X" row. db is read for the
// product lookups; now is the import time. Throws ImportError for a missing required member.
OrderDocument GetPedidoAF(const QSqlDatabase& db, const nlohmann::ordered_json& data,
                          const QString& rawJson, const QDateTime& now, const LogFn& log);

} // namespace vornic::aiqfome
