/*
 * Reads the first row of configplataformas into a map keyed by upper-cased column name, so text
 * and blob look columns up without case.
 */
#include "store/ConfigRow.h"

#include "store/Sql.h"

#include <QSqlRecord>

namespace vornic {

void ConfigRow::load(const QSqlDatabase& db) {
    Sql sql(db, "select * from configplataformas;");
    sql.exec();
    QVariantMap values;
    if (sql.next()) {
        const QSqlRecord record = sql.query().record();
        for (int i = 0; i < record.count(); ++i)
            values.insert(record.fieldName(i).toUpper(), record.value(i));
    }
    // These are replaced only after the query has run, so a load that throws keeps the previous
    // values and loaded state.
    values_ = values;
    loaded_ = true;
}

QString ConfigRow::text(const QString& column) const {
    return values_.value(column.toUpper()).toString();
}

QByteArray ConfigRow::blob(const QString& column) const {
    return values_.value(column.toUpper()).toByteArray();
}

} // namespace vornic
