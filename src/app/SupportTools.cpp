/*
 * The support tools work on three live/archive table pairs. importTestOrder runs the connector's
 * importTest as a pool job and announces the stored order on completion. deleteStoredOrder goes
 * from the stored JSON row to the CODPEDIDO and PLATAFORMA pair, then to every matching live COD,
 * and deletes those rows from all six tables in one transaction. clearPlatforms empties all six
 * tables. Both then reset the AUTO_INCREMENT counters, refresh the desk, log a line and answer
 * with tablesCleared; a DbError becomes tablesCleared(false, ...).
 */
#include "app/SupportTools.h"

#include "app/Engine.h"
#include "desk/OrderDesk.h"
#include "store/Db.h"
#include "store/Sql.h"

#include <memory>

namespace vornic {

namespace {

struct TablePair {
    const char* live;
    const char* archive;
    const char* key; // the column that ties a row to its order
};

// Every delete and counter reset below walks these pairs in this order. The two child tables tie
// to the order through CODMOV, which holds the order table's COD.
constexpr TablePair kTables[] = {
    {"ifooddetmovimento", "ifooddetmovimentoam", "CODMOV"},
    {"ifoodpagamentos", "ifoodpagamentosam", "CODMOV"},
    {"ifoodmovimento", "ifoodmovimentoam", "COD"},
};

// coalesce turns an empty table into 0, so an empty archive gives a next value of 1. An archive
// whose highest COD is 41 gives 42 for its live table.
qlonglong maxCod(const QSqlDatabase& db, const QString& table) {
    Sql sql(db, "select coalesce(max(COD),0) from " + table + ";");
    sql.exec();
    return sql.next() ? sql.value(0).toLongLong() : 0;
}

// The counters go back as far as they can, but a live table never below its archive's highest
// key + 1: archiving keeps COD, and a new order numbered like an archived one could never be
// archived. DDL takes no bound values; the numbers here are the program's own.
void resetCounters(const QSqlDatabase& db) {
    for (const TablePair& t : kTables) {
        const qlonglong next = maxCod(db, t.archive) + 1;
        execSql(db, QString("alter table %1 AUTO_INCREMENT=%2;").arg(t.live).arg(next));
        // The archive is asked to go back to 1 on every call, whatever it holds.
        execSql(db, QString("alter table %1 AUTO_INCREMENT=1;").arg(t.archive));
    }
}

} // namespace

SupportTools::SupportTools(Engine& engine) : QObject(&engine), engine_(engine) {}

void SupportTools::importTestOrder(const QString& entry, const QString& variant,
                                   const QString& json, const QString& itemsJson) {
    Connector* connector = engine_.connectors().find(entry);
    if (!connector) {
        emit testImportDone(false, kNotAvailable);
        return;
    }
    // Refuses before queuing, so no job is handed to a runner that is shutting down.
    if (engine_.jobs().stopping()) {
        emit testImportDone(false, "O integrador está sendo encerrado.");
        return;
    }
    // The job and its completion share the result. The preset error is what gets reported if the
    // job never assigns one, since ok starts false.
    auto result = std::make_shared<TestImportResult>();
    result->error = "Erro inesperado ao importar o pedido.";
    engine_.jobs().run(
        "teste de JSON " + entry,
        [connector, result, variant, json, itemsJson] {
            *result = connector->importTest(variant, json, itemsJson);
        },
        [this, result] {
            if (!result->ok) {
                emit testImportDone(false, result->error);
                return;
            }
            // As any imported order: listed, and accepted when automatic acceptance is on.
            engine_.orderImported(result->cod, false);
            emit testImportDone(true, "Pedido importado.");
        });
}

void SupportTools::deleteStoredOrder(qlonglong jsonCod) {
    try {
        auto db = db::connection();
        Sql stored(db, "select CODPEDIDO, PLATAFORMA from ifoodpedidosjson where COD=:cod;");
        stored.bind(":cod", jsonCod).exec();
        // The stored JSON row may have been deleted since the window listed it.
        if (!stored.next()) {
            emit tablesCleared(false, "O JSON selecionado não está mais no banco.");
            return;
        }
        const QString codPedido = stored.text("CODPEDIDO");
        const QString platform = stored.text("PLATAFORMA");
        Sql order(db, "select COD from ifoodmovimento where CODPEDIDO=:codpedido and "
                      "PLATAFORMA=:plataforma;");
        order.bind(":codpedido", codPedido).bind(":plataforma", platform).exec();
        // Several live orders can share one CODPEDIDO and PLATAFORMA pair, and every one is
        // deleted.
        QList<qlonglong> cods;
        while (order.next())
            cods << order.value(0).toLongLong();
        if (cods.isEmpty()) {
            emit tablesCleared(false, "Pedido " + codPedido + " (" + platform +
                                          ") não encontrado na tabela de pedidos.");
            return;
        }
        {
            // commit runs only after every delete succeeded, so a DbError thrown by any delete
            // leaves the commit unreached.
            Transaction transaction(db);
            for (qlonglong cod : cods)
                for (const TablePair& t : kTables)
                    for (const char* table : {t.live, t.archive})
                        execSql(db, QString("delete from %1 where %2=:cod;").arg(table, t.key),
                                {{":cod", cod}});
            transaction.commit();
        }
        // The counters are reset after the commit, so they are only touched once the deletes are
        // final. A DbError here is still reported as a failure, even though the rows are already
        // gone.
        resetCounters(db);
        refreshDesk();
        engine_.logs().add(LogList::Geral, "(GERAL) - Pedido " + codPedido + " (" + platform +
                                               ") apagado pelo teste de JSON.");
        emit tablesCleared(true, "Pedido " + codPedido + " apagado.");
    } catch (const DbError& e) {
        emit tablesCleared(false, "Não foi possível apagar o pedido: " + e.describe());
    }
}

void SupportTools::clearPlatforms() {
    try {
        auto db = db::connection();
        {
            Transaction transaction(db);
            // No WHERE clause: every row of all six tables is removed.
            for (const TablePair& t : kTables)
                for (const char* table : {t.live, t.archive})
                    execSql(db, QString("delete from %1;").arg(table));
            transaction.commit();
        }
        // Both halves are empty now: every counter starts again at 1.
        for (const TablePair& t : kTables)
            for (const char* table : {t.live, t.archive})
                execSql(db, QString("alter table %1 AUTO_INCREMENT=1;").arg(table));
        refreshDesk();
        engine_.logs().add(LogList::Geral,
                           "(GERAL) - Pedidos das plataformas apagados pelo teste de JSON.");
        emit tablesCleared(true, "Pedidos das plataformas apagados.");
    } catch (const DbError& e) {
        emit tablesCleared(false, "Não foi possível limpar as plataformas: " + e.describe());
    }
}

void SupportTools::refreshDesk() {
    // Runs after both deletion paths succeed, before the log line and the signal.
    engine_.desk().ListaPedidos("E");
    engine_.desk().LimparCampos();
}

} // namespace vornic
