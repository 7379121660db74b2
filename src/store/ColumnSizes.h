#pragma once
// Marketplace text longer than its column must not make an import fail on a server in strict
// mode: it is cut to the column's size, and the cut is logged.

#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace vornic {

// The character size of table.column, 0 when it has none (numbers, long text) or is unknown.
int columnSize(const QSqlDatabase& db, const QString& table, const QString& column);

// value cut to the column's size; log receives a line when it was cut.
QString fitColumn(const QSqlDatabase& db, const QString& table, const QString& column,
                  const QString& value, const std::function<void(const QString&)>& log);

} // namespace vornic
