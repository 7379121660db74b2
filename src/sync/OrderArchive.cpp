/*
 * Archives one integration order inside a single Transaction. It locks the live order row, decides
 * whether the order is already archived and which key it gets there, copies the order row and then
 * its lines and payments, deletes the live rows and commits. Each stage runs through step, which
 * turns any failure into an ArchiveError carrying that stage's log message. When that exception
 * leaves archiveOrder, the optional Transaction is destroyed and everything rolls back. Tables
 * whose keys collided are remembered; after the commit each of their live counters is raised, and
 * a failure there becomes a warning instead of undoing the archive.
 */
#include "sync/OrderArchive.h"

#include "store/Sql.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace vornic {

namespace {

// Copied by name into the archived order row. COD is absent because copyOrder supplies the archive
// key itself.
const QStringList kOrderColumns{"CODPEDIDO",
                                "CODPEDIDOCURTO",
                                "DATAHORAPEDIDO",
                                "DATAHORAENTREGA",
                                "PRODUTOS",
                                "SERVICO",
                                "DESCONTO",
                                "VALOR",
                                "VALORPAGO",
                                "TROCO",
                                "FORMAPAGAMENTO",
                                "OBS",
                                "DDD",
                                "FONE",
                                "CODCLIIFOOD",
                                "NDOC",
                                "CLIENTE",
                                "EMAIL",
                                "CLIENTENOVO",
                                "END",
                                "NUM",
                                "COMPL",
                                "BAIRRO",
                                "REFERENCIA",
                                "CIDADE",
                                "UF",
                                "CEP",
                                "CODFORNECEDOR",
                                "NOMEFORNECEDOR",
                                "STATUS",
                                "STATUSIFOOD",
                                "IDPEDIDO",
                                "IDPEDIDOTMP",
                                "PLATAFORMA"}; // and COD; the platform decides "already archived"

// A live table and its archive twin.
struct ArchivePair {
    const char* live;
    const char* archive;
    QStringList columns; // as archived
};

// The order pair's column list stays empty: its row is copied by copyOrder with kOrderColumns, and
// this pair serves only key lookups and raiseCounter.
const ArchivePair kOrders{"ifoodmovimento", "ifoodmovimentoam", {}};
const ArchivePair kLines{"ifooddetmovimento",
                         "ifooddetmovimentoam",
                         {"COD", "CODITEM", "NOME", "VALOR", "CODMOV", "QUANT", "CODCARDAPIO",
                          "CODPAI", "TIPO", "IFOOD"}};
const ArchivePair kPayments{"ifoodpagamentos",
                            "ifoodpagamentosam",
                            {"COD", "CODMOV", "NOME", "CODE", "VALOR", "VALORPAGO", "PREPAGO",
                             "CODPAGPARVELA", "TROCO", "NSU", "CODAUTORIZACAOTRANSACAO", "CNPJREDE",
                             "BANDEIRA"}};

// Table names are inserted as text because they cannot be bound, and every caller passes a
// constant of this file. An empty table gives 0, so freeKey on two empty tables returns 1.
qlonglong highestKey(const QSqlDatabase& db, const QString& table) {
    Sql sql(db, "select coalesce(max(COD),0) from " + table);
    sql.exec();
    sql.next();
    return sql.value(0).toLongLong();
}

// A key above every key of the live and the archive table: rows moved there collide neither
// with the archive nor with live orders still to be archived.
qlonglong freeKey(const QSqlDatabase& db, const ArchivePair& t) {
    return qMax(highestKey(db, t.archive), highestKey(db, t.live)) + 1;
}

// An archived row with a null or empty PLATAFORMA matches the CODPEDIDO on any platform.
bool alreadyArchived(const QSqlDatabase& db, const QString& codPedido, const QString& platform) {
    Sql sql(db, "select COD from ifoodmovimentoam where CODPEDIDO=:codpedido and "
                "(PLATAFORMA=:plataforma or PLATAFORMA is null or PLATAFORMA='') limit 1");
    sql.bind("codpedido", codPedido).bind("plataforma", platform).exec();
    return sql.next();
}

// Checks only whether COD is used in the archive table, whichever order owns it.
bool keyTaken(const QSqlDatabase& db, const char* archive, qlonglong cod) {
    Sql sql(db, QString("select 1 from %1 where COD=:cod").arg(archive));
    sql.bind("cod", cod).exec();
    return sql.next();
}

void copyOrder(const QSqlDatabase& db, qlonglong cod, qlonglong archiveCod) {
    const QString columns = kOrderColumns.join(',');
    Sql sql(db, "insert into ifoodmovimentoam (COD," + columns + ") select :archcod," + columns +
                    " from ifoodmovimento where COD=:cod");
    sql.bind("archcod", archiveCod).bind("cod", cod);
    sql.exec();
    // Zero rows means the live row was not there to copy. The throw makes step report it, and the
    // transaction rolls back.
    if (sql.rowsAffected() != 1)
        throw std::runtime_error("order row not copied");
}

// Copies the order's rows of t; true when their keys had to move.
bool copyChildren(const QSqlDatabase& db, const ArchivePair& t, qlonglong cod,
                  qlonglong archiveCod) {
    // One query returns the order's row count, its lowest live COD, and how many of its keys
    // already exist in the archive.
    Sql count(db, QString("select count(*), coalesce(min(t.COD),0), coalesce(sum(exists(select 1 "
                          "from %1 k where k.COD=t.COD)),0) from %2 t where t.CODMOV=:cod")
                      .arg(t.archive, t.live));
    count.bind("cod", cod).exec();
    count.next();
    const qlonglong rows = count.value(0).toLongLong();
    if (rows == 0)
        return false;
    // Taken keys move the whole set, keeping its order and its CODPAI links.
    const bool collided = count.value(2).toLongLong() > 0;
    // The shift moves the lowest key to freeKey and keeps the gaps. Keys 40, 41 and 43 with 41
    // taken, an archive maximum of 100 and a live maximum of 60 give freeKey 101 and shift 61, so
    // the rows become 101, 102 and 104.
    const qlonglong shift = collided ? freeKey(db, t) - count.value(1).toLongLong() : 0;
    QStringList values;
    // CODMOV becomes the archive order key. CODPAI moves by the same shift only when it points at
    // a line of the same order: in the example above, CODPAI 40 becomes 101, while a parent
    // outside the order keeps its value. Without a collision the shift is 0 and every key stays.
    for (const QString& column : t.columns) {
        if (column == "COD")
            values << "t.COD+:shift";
        else if (column == "CODMOV")
            values << ":archcod";
        else if (column == "CODPAI")
            values << QString("case when t.CODPAI in (select p.COD from %1 p where p.CODMOV=:cod) "
                              "then t.CODPAI+:shift else t.CODPAI end")
                          .arg(t.live);
        else
            values << "t." + column;
    }
    Sql copy(db, QString("insert into %1 (%2) select %3 from %4 t where t.CODMOV=:cod")
                     .arg(t.archive, t.columns.join(','), values.join(','), t.live));
    copy.bind("cod", cod).bind("archcod", archiveCod).bind("shift", shift);
    copy.exec();
    // A count that differs from the one read above throws, which rolls back the whole archive.
    if (copy.rowsAffected() != rows)
        throw std::runtime_error("rows not copied");
    return collided;
}

// Raises the live table's counter above the archive's highest key. ALTER TABLE commits, so it
// runs after the archive transaction; it waits a few seconds at most for a table in use.
QString raiseCounter(const QSqlDatabase& db, const ArchivePair& t) {
    try {
        // The session timeout is saved so it can be restored afterwards; the fixed fallback is
        // used only when the query returns no row.
        Sql wait(db, "select @@session.lock_wait_timeout");
        wait.exec();
        const QVariant previous = wait.next() ? wait.value(0) : QVariant(31536000);
        // Five seconds caps the wait for ALTER TABLE on a table that is in use.
        execSql(db, "SET SESSION lock_wait_timeout=5");
        QString failure;
        try {
            // DDL takes no bound values; the number is ours.
            execSql(db, QString("ALTER TABLE %1 AUTO_INCREMENT=%2")
                            .arg(t.live)
                            .arg(highestKey(db, t.archive) + 1));
        } catch (const DbError& e) {
            // An ALTER failure is kept rather than thrown, so the timeout is still restored before
            // the warning is returned.
            failure = e.describe();
        }
        // The key already carries its colon, which Sql::bind keeps as it is.
        execSql(db, "SET SESSION lock_wait_timeout=:previous", {{":previous", previous}});
        if (failure.isEmpty())
            return {};
        return QString("Não conseguiu ajustar o contador de chaves da tabela %1 acima das chaves "
                       "de %2: %3")
            .arg(t.live, t.archive, failure);
    } catch (const DbError& e) {
        // Failures while reading, setting or restoring the timeout land here. Like an ALTER
        // failure, they become a warning and never undo the archive.
        return QString("Não conseguiu ajustar o contador de chaves da tabela %1: %2")
            .arg(t.live, e.describe());
    }
}

// Runs one copy step; any failure becomes the step's log line.
void step(const QString& message, const std::function<void()>& work) {
    try {
        work();
    } catch (const DbError& e) {
        // For a DbError, describe() supplies the native code and the rendered statement as the
        // detail; other exceptions give their what() text.
        throw ArchiveError(message, e.describe());
    } catch (const std::exception& e) {
        throw ArchiveError(message, e.what());
    }
}

} // namespace

ArchiveError::ArchiveError(QString message, QString detail)
    : std::runtime_error(message.toStdString()), message_(std::move(message)),
      detail_(std::move(detail)) {}

ArchiveOutcome archiveOrder(const QSqlDatabase& db, qlonglong cod) {
    const QString codMov = QString::number(cod);
    ArchiveOutcome outcome;
    // Messages name the numeric key until the row's CODPEDIDO has been read.
    QString codPedido = codMov;
    // Declared outside the steps so the transaction outlives them: it commits in the last step, or
    // rolls back when archiveOrder leaves by an exception.
    std::optional<Transaction> tx;
    QList<const ArchivePair*> collided;
    step("Não conseguiu ler o registro COD=" + codMov + " da tabela ifoodmovimento.", [&] {
        tx.emplace(db);
        Sql live(db, "select CODPEDIDO, PLATAFORMA from ifoodmovimento where COD=:cod for update");
        live.bind("cod", cod).exec();
        // A missing row ends here with found still false; the unused transaction rolls back when
        // tx is destroyed on return.
        if (!live.next())
            return;
        outcome.found = true;
        codPedido = live.text("CODPEDIDO");
        outcome.freshCopy = !alreadyArchived(db, codPedido, live.text("PLATAFORMA"));
        // Only the order row's key is checked here; a taken key sends it to freeKey. An already
        // archived order copies nothing and reports its live key as archiveCod.
        if (outcome.freshCopy && keyTaken(db, kOrders.archive, cod)) {
            outcome.archiveCod = freeKey(db, kOrders);
            collided << &kOrders;
        } else {
            outcome.archiveCod = cod;
        }
    });
    if (!outcome.found)
        return outcome;
    const qlonglong archiveCod = outcome.archiveCod;
    // An already archived order skips the copies, but its live rows are still deleted below.
    if (outcome.freshCopy) {
        step("Não conseguiu transferir o registro CODPEDIDO=" + codPedido +
                 " da tabela ifoodmovimento para ifoodmovimentoAM.",
             [&] { copyOrder(db, cod, archiveCod); });
        step("Não conseguiu transferir o registro CODMOV=" + codMov +
                 " da tabela ifooddetmovimento para ifooddetmovimentoAM.",
             [&] {
                 if (copyChildren(db, kLines, cod, archiveCod))
                     collided << &kLines;
             });
        step("Não conseguiu transferir o registro CODMOV=" + codMov +
                 " da tabela ifoodpagamentos para ifoodpagamentosAM.",
             [&] {
                 if (copyChildren(db, kPayments, cod, archiveCod))
                     collided << &kPayments;
             });
    }
    step("Não conseguiu deletar das tabelas ativas o registro CODPEDIDO=" + codPedido +
             " depois de transferido; a transferência foi desfeita.",
         [&] {
             // Inside the open Transaction, exec never swallows a lost connection, so each delete
             // either runs or throws. A throwing delete or commit leaves done_ unset, and the
             // rollback undoes the copies too.
             execSql(db, "delete from ifoodmovimento where COD=:cod", {{":cod", cod}});
             execSql(db, "delete from ifooddetmovimento where CODMOV=:cod", {{":cod", cod}});
             execSql(db, "delete from ifoodpagamentos where CODMOV=:cod", {{":cod", cod}});
             tx->commit();
         });
    QStringList warnings;
    // Runs after the commit, in the order the collisions were found, so a counter that cannot be
    // raised leaves the order archived and adds one warning line.
    for (const ArchivePair* t : collided)
        if (const QString w = raiseCounter(db, *t); !w.isEmpty())
            warnings << w;
    // Empty when no counter needed raising or every raise succeeded.
    outcome.warning = warnings.join('\n');
    return outcome;
}

} // namespace vornic
