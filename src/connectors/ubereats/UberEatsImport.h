#pragma once
// An Uber Eats order document turned into the integration tables' rows.

#include "store/OrderWriter.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace vornic::ubereats {

// A document the import cannot store.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the services answered for this order before its import.
struct OrderLookups {
    bool addressAsked = false;  // a delivery by the restaurant with a known location type
    QStringList place;          // the address components' short names, by position
    std::optional<QString> cpf; // when the order carries an encrypted taxpayer number
};

// Asks the address and taxpayer services what this order needs (nothing for most orders).
OrderLookups lookupsFor(const nlohmann::ordered_json& order, const QString& googleBase,
                        const QString& cnpjBase, const LogFn& log);

// Uber Eats amounts are whole centavos, as numbers or numeric text; none when missing or not a
// number. A one-digit amount is 0.0n, not 0.n0.
std::optional<double> centavos(const nlohmann::ordered_json& object, const char* path);

// Maps a CREATED order whose "id" is orderId to the document the order writer stores over its
// "X" row. db is read for the product lookups; now is the import time; pane receives the lines
// of the platform's JSON pane. Throws ImportError.
OrderDocument GetPedidoUE(const QSqlDatabase& db, const nlohmann::ordered_json& order,
                          const QString& orderId, const QString& rawJson, const QString& fuso,
                          const QDateTime& now, const OrderLookups& lookups, const LogFn& log,
                          QStringList* pane = nullptr);

} // namespace vornic::ubereats
