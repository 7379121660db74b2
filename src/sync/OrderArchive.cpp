#include "sync/OrderArchive.h"

#include "store/Sql.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace vornic {

namespace {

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
                                "IDPEDIDOTMP"}; // and COD

// A table of an order's rows (CODMOV = the order's COD) and its archive twin.
struct ChildTable {
    const char* live;
    const char* archive;
    QStringList columns; // as archived; COD and CODMOV among them
};

const ChildTable kLines{"ifooddetmovimento",
                        "ifooddetmovimentoam",
                        {"COD", "CODITEM", "NOME", "VALOR", "CODMOV", "QUANT", "CODCARDAPIO",
                         "CODPAI", "TIPO", "IFOOD"}};
const ChildTable kPayments{"ifoodpagamentos",
                           "ifoodpagamentosam",
                           {"COD", "CODMOV", "NOME", "CODE", "VALOR", "VALORPAGO", "PREPAGO",
                            "CODPAGPARVELA", "TROCO", "NSU", "CODAUTORIZACAOTRANSACAO", "CNPJREDE",
                            "BANDEIRA"}};

// The live rows of the order still to archive: all of them for a fresh copy, else those whose
// key is not in the archive under the order yet.
QString pending(const ChildTable& t, const QString& alias) {
    return QString("%1.CODMOV=:cod and (:fresh=1 or not exists (select 1 from %2 a where "
                   "a.COD=%1.COD and a.CODMOV=:archcod))")
        .arg(alias, t.archive);
}

qlonglong nextArchiveKey(const QSqlDatabase& db, const QString& table) {
    Sql sql(db, "select coalesce(max(COD),0)+1 from " + table);
    sql.exec();
    sql.next();
    return sql.value(0).toLongLong();
}

void copyOrder(const QSqlDatabase& db, qlonglong cod, qlonglong archiveCod) {
    const QString columns = kOrderColumns.join(',');
    Sql sql(db, "insert into ifoodmovimentoam (COD," + columns + ") select :archcod," + columns +
                    " from ifoodmovimento where COD=:cod");
    sql.bind("archcod", archiveCod).bind("cod", cod);
    sql.exec();
    if (sql.rowsAffected() != 1)
        throw std::runtime_error("order row not copied");
}

void copyChildren(const QSqlDatabase& db, const ChildTable& t, qlonglong cod, qlonglong archiveCod,
                  bool fresh) {
    auto bindKeys = [&](Sql& sql) {
        sql.bind("cod", cod).bind("archcod", archiveCod).bind("fresh", fresh ? 1 : 0);
    };
    Sql count(db, QString("select count(*), coalesce(min(t.COD),0), coalesce(sum(exists(select 1 "
                          "from %1 k where k.COD=t.COD)),0) from %2 t where %3")
                      .arg(t.archive, t.live, pending(t, "t")));
    bindKeys(count);
    count.exec();
    count.next();
    const qlonglong rows = count.value(0).toLongLong();
    if (rows == 0)
        return;
    // Taken keys move the whole set above the archive's highest key, keeping its order.
    const qlonglong shift = count.value(2).toLongLong() > 0
                                ? nextArchiveKey(db, t.archive) - count.value(1).toLongLong()
                                : 0;
    QStringList values;
    for (const QString& column : t.columns) {
        if (column == "COD")
            values << "t.COD+:shift";
        else if (column == "CODMOV")
            values << ":archcod";
        else if (column == "CODPAI")
            values << QString("case when t.CODPAI in (select p.COD from %1 p where %2) then "
                              "t.CODPAI+:shift else t.CODPAI end")
                          .arg(t.live, pending(t, "p"));
        else
            values << "t." + column;
    }
    Sql copy(db,
             QString("insert into %1 (%2) select %3 from %4 t where %5")
                 .arg(t.archive, t.columns.join(','), values.join(','), t.live, pending(t, "t")));
    bindKeys(copy);
    copy.bind("shift", shift);
    copy.exec();
    if (copy.rowsAffected() != rows)
        throw std::runtime_error("rows not copied");
}

// Runs one copy step; any failure becomes the step's log line.
void step(const QString& message, const std::function<void()>& work) {
    try {
        work();
    } catch (const DbError& e) {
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
    QString codPedido = codMov;
    std::optional<Transaction> tx;
    step("Não conseguiu ler o registro COD=" + codMov + " da tabela ifoodmovimento.", [&] {
        tx.emplace(db);
        Sql live(db, "select CODPEDIDO from ifoodmovimento where COD=:cod for update");
        live.bind("cod", cod).exec();
        if (!live.next())
            return;
        outcome.found = true;
        codPedido = live.text("CODPEDIDO");
        Sql archived(db, "select CODPEDIDO from ifoodmovimentoam where COD=:cod");
        archived.bind("cod", cod).exec();
        const bool keyTaken = archived.next();
        const bool sameOrder = keyTaken && archived.text("CODPEDIDO") == codPedido;
        outcome.freshCopy = !sameOrder;
        outcome.archiveCod = keyTaken && !sameOrder ? nextArchiveKey(db, "ifoodmovimentoam") : cod;
    });
    if (!outcome.found)
        return outcome;
    const qlonglong archiveCod = outcome.archiveCod;
    step("Não conseguiu transferir o registro CODPEDIDO=" + codPedido +
             " da tabela ifoodmovimento para ifoodmovimentoAM.",
         [&] {
             if (outcome.freshCopy)
                 copyOrder(db, cod, archiveCod);
         });
    step("Não conseguiu transferir o registro CODMOV=" + codMov +
             " da tabela ifooddetmovimento para ifooddetmovimentoAM.",
         [&] { copyChildren(db, kLines, cod, archiveCod, outcome.freshCopy); });
    step("Não conseguiu transferir o registro CODMOV=" + codMov +
             " da tabela ifoodpagamentos para ifoodpagamentosAM.",
         [&] { copyChildren(db, kPayments, cod, archiveCod, outcome.freshCopy); });
    step("Não conseguiu deletar das tabelas ativas o registro CODPEDIDO=" + codPedido +
             " depois de transferido; a transferência foi desfeita.",
         [&] {
             execSql(db, "delete from ifoodmovimento where COD=:cod", {{":cod", cod}});
             execSql(db, "delete from ifooddetmovimento where CODMOV=:cod", {{":cod", cod}});
             execSql(db, "delete from ifoodpagamentos where CODMOV=:cod", {{":cod", cod}});
             tx->commit();
         });
    return outcome;
}

} // namespace vornic
