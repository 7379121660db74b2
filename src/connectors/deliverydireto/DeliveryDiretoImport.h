#pragma once
// A Delivery Direto order (the order answer's record and the items answer's lines) turned into
// the integration tables' rows.

#include "store/OrderWriter.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vornic::deliverydireto {

// A document the import cannot store: the order or its items are missing or unreadable.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "#####-####" for nine digits, "INVALIDO" otherwise.
QString FormataFoneTraco(const QString& phone);
// The phone as the store keeps it: spaces removed, cut to nine characters, then formatted.
QString phoneOf(const QString& numTelefone);
// The scheduled date and time in an order note ("Entrega agendada para 24/08/2022 às 19:30"),
// as "dd/MM/yyyy HH:mm"; " " when the note has no marker.
QString FormataDataAgendaDD(const QString& note);
bool isScheduledNote(const QString& note);

// The order record of an order answer's body (an object, or the first of a list); null when
// the answer holds no order.
const nlohmann::ordered_json& orderRecord(const nlohmann::ordered_json& body);

struct ImportedOrder {
    OrderDocument document;
    bool scheduled = false; // TIPOATENDIMENTO "A"
};

// Maps the order and its lines. db is read for the product lookups. Throws ImportError.
ImportedOrder GetPedidoDD(const QSqlDatabase& db, const QString& codPedido,
                          const nlohmann::ordered_json& order,
                          const nlohmann::ordered_json& itemsBody, const QString& rawItems,
                          const QString& fuso, const LogFn& log);

} // namespace vornic::deliverydireto
