#include "store/Lookups.h"

#include "store/Sql.h"

#include <QList>

namespace vornic {

namespace {

QString paymentMappingQuery(bool withType) {
    return QString("Select  tipospagamento.COD, tipospagamento.NOME, "
                   "integracaotipospag.CODEPAGAMENTO%1\n"
                   "from  tipospagamento\n"
                   "inner join integracaotipospag on (tipospagamento.COD = "
                   "integracaotipospag.CODTIPOPAG)\n"
                   "where integracaotipospag.CODEPAGAMENTO=:codepagamento AND "
                   "integracaotipospag.PLATAFORMA=:plataforma;")
        .arg(withType ? ", tipospagamento.TIPO" : "");
}

} // namespace

QString ProdModo(const QSqlDatabase& db, qlonglong productCode) {
    Sql sql(db, "Select PRODMODO from produtos where CODPERS=:codpers;");
    sql.bind(":codpers", productCode).exec();
    return sql.next() ? sql.text("PRODMODO") : QString();
}

QString ConsultaTipo(const QSqlDatabase& db, const QString& productCode) {
    Sql sql(db, "Select TIPO from produtos where (CODPERS=:codpers) and (DEL='N');");
    sql.bind(":codpers", productCode).exec();
    return sql.next() ? sql.text("TIPO") : QString("X");
}

bool ClienteExiste(const QSqlDatabase& db, const QString& email) {
    Sql sql(db, "Select * from clientes where (EMAIL=:email) and (TIPOATENDIMENTO='E') and "
                "(DEL='N');");
    sql.bind(":email", email.toLower()).exec();
    return sql.next();
}

bool ExisteTipoPag(const QSqlDatabase& db, const QString& paymentCode, const QString& platform) {
    if (paymentCode.isEmpty() && platform.isEmpty())
        return false;
    Sql sql(db, paymentMappingQuery(false));
    sql.bind(":codepagamento", paymentCode).bind(":plataforma", platform).exec();
    return sql.next();
}

QString ConsultaTipoPag(const QSqlDatabase& db, const QString& paymentCode,
                        const QString& platform) {
    Sql sql(db, paymentMappingQuery(true));
    sql.bind(":codepagamento", paymentCode).bind(":plataforma", platform).exec();
    return sql.next() ? sql.text("TIPO") : QString();
}

void CalcPrecoProd(const QSqlDatabase& db, qlonglong codMov) {
    Sql lines(db, "select COD from ifooddetmovimento where CODMOV=:codmov and "
                  "CALCPRECOPROD='S';");
    lines.bind(":codmov", codMov).exec();
    QList<qlonglong> parents;
    while (lines.next())
        parents << lines.value(0).toLongLong();

    for (qlonglong line : parents) {
        // The sum times the quantity of the first complement line. Asked as two aggregates and
        // that line's key, so that servers in ONLY_FULL_GROUP_BY mode take the query and every
        // server gives the same quantity.
        Sql complements(db, "select s.VALOR, q.QUANT from (select SUM(d.VALOR) VALOR, "
                            "MIN(d.COD) PRIMEIRA from ifooddetmovimento d\n"
                            "INNER JOIN produtos p ON (d.CODCARDAPIO = p.CODPERS) \n"
                            "where (d.CODMOV=:codmov and d.CODPAI=:codpai) and d.TIPO='C' and "
                            "(p.NAOMEDIASUPERIOR is NULL OR p.NAOMEDIASUPERIOR = 'N' OR "
                            "p.NAOMEDIASUPERIOR = '')) s\n"
                            "left join ifooddetmovimento q on (q.COD = s.PRIMEIRA);");
        complements.bind(":codmov", codMov).bind(":codpai", line).exec();
        double a = 0;
        if (complements.next())
            a = complements.value("VALOR").toDouble() * complements.value("QUANT").toDouble();

        Sql extras(db, "select SUM(VALOR) VALOR from ifooddetmovimento where CODMOV=:codmov and "
                       "\nCODPAI=:codpai and TIPO='D';");
        extras.bind(":codmov", codMov).bind(":codpai", line).exec();
        const double b = extras.next() ? extras.value("VALOR").toDouble() : 0;

        execSql(db, "Update ifooddetmovimento set VALOR=:valor where COD=:cod;",
                {{":valor", a + b}, {":cod", line}});
    }
}

} // namespace vornic
