/*
 * Reads a table's column sizes from information_schema once per database and table, and caches all
 * of them under a mutex. fitColumn uses a size to cut text that would not fit before it is
 * written.
 */
#include "store/ColumnSizes.h"

#include "store/Sql.h"

#include <QHash>
#include <QMutex>

namespace vornic {

namespace {
QMutex cacheMutex;
QHash<QString, QHash<QString, int>> cache; // "database.table" -> column -> size
} // namespace

int columnSize(const QSqlDatabase& db, const QString& table, const QString& column) {
    const QString key = db.databaseName() + "." + table.toLower();
    {
        QMutexLocker lock(&cacheMutex);
        auto it = cache.constFind(key);
        // Names match without case: the table is lower-cased in the key and columns are
        // upper-cased. A cached table that lacks the column gives 0.
        if (it != cache.constEnd())
            return it->value(column.toUpper(), 0);
    }
    Sql sql(db, "select COLUMN_NAME, CHARACTER_MAXIMUM_LENGTH from information_schema.COLUMNS "
                "where TABLE_SCHEMA=database() and TABLE_NAME=:table;");
    sql.bind(":table", table.toLower()).exec();
    QHash<QString, int> sizes;
    while (sql.next()) {
        const qlonglong size = sql.value(1).toLongLong();
        // Long text columns report huge sizes: nothing to cut there.
        sizes.insert(sql.value(0).toString().toUpper(), size > 0 && size < 65536 ? int(size) : 0);
    }
    QMutexLocker lock(&cacheMutex);
    cache.insert(key, sizes);
    return sizes.value(column.toUpper(), 0);
}

QString fitColumn(const QSqlDatabase& db, const QString& table, const QString& column,
                  const QString& value, const std::function<void(const QString&)>& log) {
    const int size = columnSize(db, table, column);
    if (size <= 0 || value.size() <= size)
        return value;
    if (log)
        log(QString("Valor de %1.%2 cortado em %3 caracteres: %4")
                .arg(table, column)
                .arg(size)
                .arg(value));
    return value.left(size);
}

} // namespace vornic
