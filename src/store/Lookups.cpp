/*
 * Runs the point-of-sale lookups and price recomputations on a connection the caller gives, each
 * through Sql statements with bound values. The lookups read one row and fall back to an empty
 * text, "X" or false when none matches. The pricing functions work on the ifooddetmovimento lines
 * of one order (CODMOV). They first read the keys they need, then run aggregate queries and an
 * Update per line. A parent's new value therefore depends on its complement ("C") and extra ("D")
 * lines being written before the call.
 */
#include "store/Lookups.h"

#include "store/Sql.h"

#include <QHash>
#include <QList>

namespace vornic {

namespace {

// Shared by ExisteTipoPag and ConsultaTipoPag; withType adds TIPO to the selected columns, and
// only ConsultaTipoPag reads it.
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
    // When both are empty the result is false with no query; a NULL code with a platform still
    // runs the lookup below.
    if (paymentCode.isEmpty() && platform.isEmpty())
        return false;
    Sql sql(db, paymentMappingQuery(false));
    // A NULL code (Anota AI cash) is looked up as the empty code, never bound as NULL.
    sql.bind(":codepagamento", paymentCode.isNull() ? QString("") : paymentCode)
        .bind(":plataforma", platform)
        .exec();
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
    // The keys are collected first, so the result set is read to its end before the Update
    // statements run on the same connection.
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

namespace {

// The flavours that count: complements whose product is not flagged NAOMEDIASUPERIOR.
constexpr auto kCountedFlavours =
    "from ifooddetmovimento d\nINNER JOIN produtos p ON (d.CODCARDAPIO = p.CODPERS) \n"
    "where (d.CODMOV=:codmov and d.CODPAI=:codpai) and d.TIPO='C' and "
    "(p.NAOMEDIASUPERIOR is NULL OR p.NAOMEDIASUPERIOR = 'N' OR p.NAOMEDIASUPERIOR = '')";

} // namespace

namespace {

void calcPrecoProdOD(const QSqlDatabase& db, qlonglong codMov, bool sharesKept) {
    // A snapshot of every line of the order; the division pass reads VALOR from here, so each
    // flavour is divided from the value it had before the pass.
    struct Line {
        qlonglong cod, codPai;
        QVariant valor;
        double quant;
    };
    QList<Line> lines;
    {
        Sql sql(db, "select COD,PRODMODO,VALOR,CODPAI,QUANT from ifooddetmovimento where "
                    "CODMOV=:codmov;");
        sql.bind(":codmov", codMov).exec();
        while (sql.next())
            lines.append({sql.value("COD").toLongLong(), sql.value("CODPAI").toLongLong(),
                          sql.value("VALOR"), sql.value("QUANT").toDouble()});
    }
    // An "M" product costs the average of its flavours: each counted flavour is divided by
    // their number.
    QHash<qlonglong, double> quantities;
    for (const Line& r : lines)
        quantities.insert(r.cod, r.quant);
    for (const Line& r : lines) {
        // A flavour counted below its product's quantity is already its share of it.
        const double parentQuant = quantities.value(r.codPai, 0);
        if (sharesKept && parentQuant > 0 && r.quant < parentQuant)
            continue;
        Sql count(db, QString("select COUNT(d.QUANT) QUANTCOMPL ") + kCountedFlavours + ";");
        count.bind(":codmov", codMov).bind(":codpai", r.codPai).exec();
        // COUNT(d.QUANT) counts the counted flavours under the same parent that have a non-NULL
        // quantity; the query runs for every line, whether it is a parent or not.
        const qlonglong flavours = count.next() ? count.value(0).toLongLong() : 0;
        Sql parent(db, "SELECT PRODMODO FROM ifooddetmovimento WHERE (COD=:cod) AND "
                       "(TIPO='P');");
        parent.bind(":cod", r.codPai).exec();
        const QString mode = parent.next() ? parent.text("PRODMODO") : QString();
        // Only lines whose parent is a "P" line of mode "M", and which have a value, are divided.
        // The Update's own conditions narrow this to a "C" line whose product is counted. Example:
        // flavours of 30 and 40 under one "M" product become 15 and 20.
        if (flavours > 0 && mode == "M" && !r.valor.isNull())
            execSql(db,
                    "Update ifooddetmovimento set VALOR=:valor where COD=:cod and TIPO='C' and "
                    "\nCODCARDAPIO  IN (SELECT CODPERS FROM produtos WHERE "
                    "CODPERS=ifooddetmovimento.CODCARDAPIO and (NAOMEDIASUPERIOR is NULL OR "
                    "NAOMEDIASUPERIOR = 'N' OR NAOMEDIASUPERIOR = ''));",
                    {{":valor", r.valor.toDouble() / double(flavours)}, {":cod", r.cod}});
    }
    // The product then costs its flavours (their sum for "M", the dearest for "S") plus its
    // extras.
    QList<std::pair<qlonglong, QString>> priced;
    {
        Sql sql(db, "select COD,PRODMODO from ifooddetmovimento where CODMOV=:codmov and "
                    "CALCPRECOPROD='S';");
        sql.bind(":codmov", codMov).exec();
        while (sql.next())
            priced.append({sql.value("COD").toLongLong(), sql.text("PRODMODO")});
    }
    for (const auto& [cod, mode] : priced) {
        Sql base(db, QString("select MAX(d.VALOR) VALORMAXIMO, SUM(d.VALOR) VALORSOMA ") +
                         kCountedFlavours + ";");
        base.bind(":codmov", codMov).bind(":codpai", cod).exec();
        double value = 0;
        if (base.next())
            value = mode == "S"   ? base.value("VALORMAXIMO").toDouble()
                    : mode == "M" ? base.value("VALORSOMA").toDouble()
                                  : 0;
        Sql extras(db, "select SUM(VALOR) VALOR from ifooddetmovimento where CODMOV=:codmov and "
                       "\nCODPAI=:codpai and TIPO='D';");
        extras.bind(":codmov", codMov).bind(":codpai", cod).exec();
        if (extras.next())
            value += extras.value("VALOR").toDouble();
        execSql(db, "Update ifooddetmovimento set VALOR=:valor where COD=:cod;",
                {{":valor", value}, {":cod", cod}});
    }
}

} // namespace

void CalcPrecoProdOD(const QSqlDatabase& db, qlonglong codMov) {
    calcPrecoProdOD(db, codMov, false);
}

void CalcPrecoProdODShares(const QSqlDatabase& db, qlonglong codMov) {
    calcPrecoProdOD(db, codMov, true);
}

} // namespace vornic
