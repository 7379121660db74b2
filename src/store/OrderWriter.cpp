/*
 * Writes one OrderDocument into the integration tables over its "X" placeholder row. writeWhole
 * runs its steps in a fixed order: fill the header and find the order's COD, clear earlier lines
 * and payments on a re-import, insert the lines with parent positions turned into keys, and price
 * the composed lines. It then inserts the payments, keeps the raw document and finally moves
 * STATUS from "X" to "P". writeOrder and reimportOrder wrap it in one Transaction.
 * registerListedOrder uses knownOrder to decide whether a listed order gets a placeholder and an
 * import at all.
 */
#include "store/OrderWriter.h"

#include "store/ColumnSizes.h"
#include "store/JsonArchive.h"
#include "store/Lookups.h"
#include "store/Sql.h"

#include <QDateTime>
#include <QStringList>

namespace vornic {

namespace {

QString param(const QString& column) {
    // The binding name of a column: "CODPEDIDO" becomes ":codpedido", and the same name is used
    // both in the SQL text and in bind.
    return ":" + column.toLower();
}

// Texts cut to their columns; other values as they are.
QVariant fitted(const QSqlDatabase& db, const QString& table, const QString& column,
                const QVariant& value, const LogFn& log) {
    if (value.typeId() != QMetaType::QString)
        return value;
    return fitColumn(db, table, column, value.toString(), log);
}

// Column names go into the SQL text and values only through bindings, with texts passing through
// fitColumn first. Returns the key the server gave the new row.
qlonglong insertRow(const QSqlDatabase& db, const QString& table, const Columns& columns,
                    const LogFn& log) {
    QStringList names, params;
    for (const auto& [column, value] : columns) {
        names << column;
        params << param(column);
    }
    Sql sql(db, "INSERT INTO " + table + " (" + names.join(',') + ") VALUES (" + params.join(',') +
                    ");");
    for (const auto& [column, value] : columns)
        sql.bind(param(column), fitted(db, table, column, value, log));
    log(sql.render());
    sql.exec();
    return sql.lastInsertId();
}

qlonglong fillHeader(const QSqlDatabase& db, const OrderDocument& order, const LogFn& log) {
    if (!order.header.empty()) {
        QStringList sets;
        for (const auto& [column, value] : order.header)
            sets << column + "=" + param(column);
        Sql sql(db, "Update ifoodmovimento set " + sets.join(',') +
                        " where CODPEDIDO=:codpedido_ and PLATAFORMA=:plataforma_;");
        for (const auto& [column, value] : order.header)
            sql.bind(param(column), fitted(db, "ifoodmovimento", column, value, log));
        sql.bind(":codpedido_", order.codPedido).bind(":plataforma_", order.platform);
        log(sql.render());
        sql.exec();
    }
    Sql key(db, "select COD from ifoodmovimento where PLATAFORMA=:plataforma and "
                "CODPEDIDO=:codpedido;");
    key.bind(":plataforma", order.platform).bind(":codpedido", order.codPedido).exec();
    qlonglong cod = 0;
    // With several matching rows the last one read wins; with none, cod stays 0 and the write
    // stops with DbError before any line is inserted.
    while (key.next())
        cod = key.value(0).toLongLong();
    if (cod == 0)
        throw DbError("", "linha do pedido não encontrada", order.codPedido);
    return cod;
}

void writeLines(const QSqlDatabase& db, const OrderDocument& order, qlonglong cod,
                const LogFn& log) {
    std::vector<qlonglong> keys; // the key of each line written, by position
    for (const Columns& line : order.lines) {
        Columns row{{"CODMOV", cod}};
        for (const auto& [column, value] : line) {
            if (column == "CODPAI") {
                const qlonglong parent = value.toLongLong();
                // A parent must be a line written earlier, so positions run from 1 to keys.size().
                // Example: a third line with CODPAI 1 gets keys[0], the first line's key, while
                // CODPAI 3 on that line throws.
                if (parent < 0 || parent > static_cast<qlonglong>(keys.size()))
                    throw DbError("", "linha com CODPAI fora do pedido", order.codPedido);
                row.emplace_back(column, parent == 0 ? 0 : keys[parent - 1]);
            } else {
                row.emplace_back(column, value);
            }
        }
        row.emplace_back("PLATAFORMA", order.platform);
        keys.push_back(insertRow(db, "ifooddetmovimento", row, log));
    }
}

// The parents priced by their complements get the sum of their "C" lines: one statement for
// the whole order.
void sumComplements(const QSqlDatabase& db, qlonglong cod) {
    // The inner join only touches parents that have "C" lines; the others keep their value.
    execSql(db,
            "update ifooddetmovimento as t1 inner JOIN (select CODPAI, SUM(VALOR) as Soma from "
            "ifooddetmovimento where CODMOV=:codmov and TIPO='C' group by CODPAI) as t2 ON "
            "t2.CODPAI = t1.COD set t1.VALOR = t2.Soma where t1.CODMOV=:codmov and "
            "(t1.PRODMODO='M' or t1.PRODMODO='S') and (t1.CALCPRECOPROD='S');",
            {{":codmov", cod}});
}

} // namespace

Known knownOrder(const QSqlDatabase& db, const QString& platform, const QString& codPedido) {
    Sql live(db, "select STATUS from ifoodmovimento where CODPEDIDO=:codpedido and "
                 "PLATAFORMA=:plataforma;");
    live.bind(":codpedido", codPedido).bind(":plataforma", platform).exec();
    Known known = Known::No;
    while (live.next())
        known = live.text("STATUS") == "X" && known != Known::Stored ? Known::Placeholder
                                                                     : Known::Stored;
    if (known != Known::No)
        return known;
    Sql archived(db, "select COD from ifoodmovimentoam where CODPEDIDO=:codpedido and "
                     "(PLATAFORMA=:plataforma or PLATAFORMA is null or PLATAFORMA='') limit 1;");
    archived.bind(":codpedido", codPedido).bind(":plataforma", platform).exec();
    return archived.next() ? Known::Stored : Known::No;
}

QString insertPlaceholder(const QSqlDatabase& db, const QString& platform, const QString& codPedido,
                          const Columns& columns) {
    QStringList names{"CODPEDIDO"}, params{":codpedido"};
    for (const auto& [column, value] : columns) {
        names << column;
        params << param(column);
    }
    Sql sql(db, "insert into ifoodmovimento (" + names.join(", ") +
                    ", PLATAFORMA, STATUS) values (" + params.join(",\n") +
                    ",\n:plataforma, 'X');");
    sql.bind(":codpedido", codPedido).bind(":plataforma", platform);
    for (const auto& [column, value] : columns)
        sql.bind(param(column), value);
    sql.exec();
    return sql.render();
}

namespace {

// The write itself, inside the caller's transaction.
qlonglong writeWhole(const QSqlDatabase& db, const OrderDocument& order, const LogFn& log) {
    const qlonglong cod = fillHeader(db, order, log);
    if (order.reimport) {
        // Deleting before writeLines means a re-import never leaves both the old and the new
        // lines, and inside the transaction a failure rolls the deletion back.
        execSql(db, "delete from ifooddetmovimento where CODMOV=:codmov;", {{":codmov", cod}});
        execSql(db, "delete from ifoodpagamentos where CODMOV=:codmov;", {{":codmov", cod}});
    }
    writeLines(db, order, cod, log);
    // Runs after writeLines because it reads the "C" lines just inserted, and before the pricing
    // step below.
    if (order.sumComplementsIntoParents)
        sumComplements(db, cod);
    if (order.priceLines)
        order.priceLines(db, cod);
    else
        CalcPrecoProd(db, cod);
    for (const Columns& payment : order.payments) {
        Columns row{{"CODMOV", cod}};
        row.insert(row.end(), payment.begin(), payment.end());
        row.emplace_back("PLATAFORMA", order.platform);
        insertRow(db, "ifoodpagamentos", row, log);
    }
    if (!order.reimport)
        JsonPedidoToBanco(db, order.rawJson, order.codPedido, order.platform);
    // This is the last step and is conditioned on 'X'. A failure earlier leaves the row "X" for
    // the next poll, and re-importing an order already past "X" keeps its status.
    execSql(db, "update ifoodmovimento set STATUS='P' where COD=:cod and STATUS='X';",
            {{":cod", cod}});
    return cod;
}

} // namespace

Known registerListedOrder(const QSqlDatabase& db, const QString& platform, const QString& codPedido,
                          Columns columns, const LogFn& log, const std::function<void()>& import) {
    const Known known = knownOrder(db, platform, codPedido);
    if (known == Known::Stored)
        return known;
    // A Placeholder order gets no second row; it is only imported again.
    if (known == Known::No) {
        columns.emplace_back("DATAHORAPEDIDO",
                             QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
        log(insertPlaceholder(db, platform, codPedido, columns));
    }
    import();
    return known;
}

qlonglong writeOrder(const QSqlDatabase& db, const OrderDocument& order, const LogFn& log) {
    Transaction transaction(db);
    const qlonglong cod = writeWhole(db, order, log);
    // Reached only when writeWhole returned without throwing.
    transaction.commit();
    return cod;
}

qlonglong reimportOrder(const QSqlDatabase& db, OrderDocument order,
                        const Columns& placeholderColumns, const LogFn& log) {
    // order is taken by value, so setting this flag leaves the caller's document unchanged.
    order.reimport = true;
    // The placeholder is made inside the write's transaction, so a failed write leaves nothing.
    Transaction transaction(db);
    Sql live(db, "select COD from ifoodmovimento where CODPEDIDO=:codpedido and "
                 "PLATAFORMA=:plataforma limit 1;");
    live.bind(":codpedido", order.codPedido).bind(":plataforma", order.platform).exec();
    if (!live.next()) {
        // Made live again, an archived order would be archived twice.
        if (knownOrder(db, order.platform, order.codPedido) == Known::Stored)
            throw DbError({}, "o pedido " + order.codPedido + " já foi finalizado e arquivado", {});
        log(insertPlaceholder(db, order.platform, order.codPedido, placeholderColumns));
    }
    const qlonglong cod = writeWhole(db, order, log);
    transaction.commit();
    return cod;
}

} // namespace vornic
