#pragma once
// The desk's reads of the integration tables: list entries, an order's row and its details.
// Each runs on the connection it is given.

#include "connectors/Connector.h"
#include "desk/DeskData.h"

#include <QSqlDatabase>
#include <optional>

namespace vornic {

class DeskIcons;

// The columns of an order the desk acts on.
struct OrderRow {
    OrderRef ref;
    QString numero; // the number people use (orderNumber)
    QString tipoAtendimento;
    QString status;
};

// The view's entries, newest first: "E" immediate orders whatever their status and scheduled
// orders no longer pending; "A" scheduled orders still pending.
QList<OrderEntry> readEntries(const QSqlDatabase& db, const QString& view, const DeskIcons& icons);
std::optional<OrderEntry> readEntry(const QSqlDatabase& db, qlonglong cod, const DeskIcons& icons);
std::optional<OrderRow> readOrder(const QSqlDatabase& db, qlonglong cod);
// The details pane; found is false when the order's row is gone.
OrderDetails readDetails(const QSqlDatabase& db, qlonglong cod);

// Whether an order of that service type and status belongs in the view.
bool belongsToView(const QString& view, const QString& tipoAtendimento, const QString& status);

} // namespace vornic
