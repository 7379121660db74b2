#pragma once
// Every order document received is kept twice: raw in ifoodpedidosjson, and as a text file
// under JsonLog/MMyyyy in the working directory, for support.

#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace vornic {

void JsonPedidoToBanco(const QSqlDatabase& db, const QString& json, const QString& orderId,
                       const QString& platform);
// Never fails: a log file that cannot be written must not disturb the import.
void JsonLog(const QString& json, const QString& orderId, const QString& platform);
// The file JsonLog writes for that order on that day.
QString jsonLogPath(const QString& orderId, const QString& platform,
                    const QDate& day = QDate::currentDate());

} // namespace vornic
