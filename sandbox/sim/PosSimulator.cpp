/*
 * Moves sales through a point of sale's life cycle in the database. importAccepted copies accepted
 * orders into movimento; markReady, dispatch and close then advance each sale once its import time
 * is one, two and three delays old and the matching integration status is present. step() runs the
 * four in that order every round, so a sale passes more than one stage in a single round only when
 * both conditions already hold.
 */
#include "sim/PosSimulator.h"

#include "store/Db.h"
#include "store/Sql.h"

#include <QList>
#include <QPair>

namespace vornic::sandbox {

PosSimulator::PosSimulator(int delaySeconds, Log log)
    : delay_(delaySeconds), log_(std::move(log)) {}

// A database error abandons the rest of the round and returns 0; work already committed stays, and
// the next round resumes from the rows' states.
int PosSimulator::step() {
    try {
        return importAccepted() + markReady() + dispatch() + close();
    } catch (const DbError& e) {
        log_("PDV: erro de banco, nova tentativa na próxima volta: " + e.describe());
        return 0;
    }
}

int PosSimulator::importAccepted() {
    auto db = db::connection();
    Sql accepted(db,
                 "select i.COD, i.CODPEDIDO, i.CLIENTE, i.VALOR, i.TIPOATENDIMENTO from "
                 "ifoodmovimento i where i.STATUS='A' and not exists (select 1 from movimento m "
                 "where m.CODPEDIDOIFOOD=i.CODPEDIDO);");
    accepted.exec();
    // Every row is read before any write, so the inserts never run while the select is still being
    // iterated.
    QList<QStringList> orders;
    while (accepted.next())
        orders << QStringList{accepted.text("COD"), accepted.text("CODPEDIDO"),
                              accepted.text("CLIENTE"), accepted.text("VALOR"),
                              accepted.text("TIPOATENDIMENTO")};
    // Insert and status update commit together. The select's not exists clause keeps an order
    // already in movimento from being imported twice, and the update's STATUS='A' guard leaves
    // alone a row that has changed meanwhile. An empty TIPOATENDIMENTO becomes E.
    for (const QStringList& o : orders) {
        Transaction t(db);
        execSql(
            db,
            "insert into movimento (DATAHORA, CLIENTE, VALOR, CODPEDIDOIFOOD, STATUS, "
            "STATUSIFOOD, ABERTO, TIPOATENDIMENTO) values (now(), :cliente, :valor, :codpedido, "
            "'P', 'I', 'S', :tipo);",
            {{":cliente", o[2]},
             {":valor", o[3].toDouble()},
             {":codpedido", o[1]},
             {":tipo", o[4].isEmpty() ? QString("E") : o[4]}});
        execSql(db, "update ifoodmovimento set STATUS='I' where COD=:cod and STATUS='A';",
                {{":cod", o[0].toLongLong()}});
        t.commit();
        log_("PDV: pedido " + o[1] + " de " + o[2] + " importado e impresso");
    }
    return int(orders.size());
}

// Each step: the sales at that stage whose import is old enough, one statement for all.
int PosSimulator::markReady() {
    Sql sql(db::connection(),
            "update movimento m join ifoodmovimento i on i.CODPEDIDO=m.CODPEDIDOIFOOD set "
            "m.STATUSIFOOD='V' where m.STATUS='P' and m.STATUSIFOOD='I' and m.ABERTO='S' and "
            "i.STATUS in ('I','C') and m.DATAHORA <= now() - interval :delay second;");
    // With a 30-second delay, a sale is marked ready 30 s after DATAHORA, dispatched after 60 s
    // and closed after 90 s.
    sql.bind(":delay", delay_).exec();
    if (sql.rowsAffected() > 0)
        log_(QString("PDV: %1 pedido(s) prontos").arg(sql.rowsAffected()));
    return sql.rowsAffected();
}

int PosSimulator::dispatch() {
    Sql sql(db::connection(),
            "update movimento m join ifoodmovimento i on i.CODPEDIDO=m.CODPEDIDOIFOOD set "
            "m.STATUS='T' where m.STATUS='P' and m.STATUSIFOOD='I' and m.ABERTO='S' and "
            "i.STATUS='V' and m.DATAHORA <= now() - interval :delay second;");
    sql.bind(":delay", 2 * delay_).exec();
    if (sql.rowsAffected() > 0)
        log_(QString("PDV: %1 pedido(s) saíram para entrega").arg(sql.rowsAffected()));
    return sql.rowsAffected();
}

int PosSimulator::close() {
    // Closes only sales already sent out (STATUS T) whose STATUSIFOOD is T.
    Sql sql(db::connection(),
            "update movimento set ABERTO='N' where STATUS='T' and STATUSIFOOD='T' and ABERTO='S' "
            "and DATAHORA <= now() - interval :delay second;");
    sql.bind(":delay", 3 * delay_).exec();
    if (sql.rowsAffected() > 0)
        log_(QString("PDV: %1 venda(s) fechadas").arg(sql.rowsAffected()));
    return sql.rowsAffected();
}

} // namespace vornic::sandbox
