/*
 * Reads the order tables into plain values for the desk: list entries, the columns an order is
 * acted on by, and the details pane. Each public read binds the order code or the view into one
 * statement on the connection it is given, then maps the row through the helpers above it.
 * readDetails chains the order's header row, its item lines and its payment lines, and appends
 * notes in a fixed order: reference, CPF request, change, observation. A missing row gives
 * nullopt, or found false for the details. Nothing here writes.
 */
#include "desk/OrderReader.h"

#include "desk/DeskFormat.h"
#include "desk/DeskIcons.h"
#include "store/Lookups.h"
#include "store/Sql.h"

#include <QDateTime>

namespace vornic {

namespace {

// Maps one order row to a list entry. The entry's line joins "#" plus the number from orderNumber
// with the row's VALOR, and the icons are picked by platform and by status.
OrderEntry entryOf(const Sql& row, const DeskIcons& icons) {
    OrderEntry e;
    e.cod = row.value("COD").toLongLong();
    e.cliente = row.text("CLIENTE");
    e.plataforma = row.text("PLATAFORMA");
    e.codPedido = row.text("CODPEDIDO");
    e.status = row.text("STATUS");
    e.tipoAtendimento = row.text("TIPOATENDIMENTO");
    const QString number = orderNumber(e.plataforma, e.codPedido, row.text("CODPEDIDOCURTO"));
    e.linha = entryLine("#" + number, row.value("VALOR").toDouble());
    e.platformIcon = icons.platform(e.plataforma);
    e.statusIcon = icons.listStatus(e.status);
    return e;
}

QString dateTimeText(const QVariant& value) {
    const QDateTime when = value.toDateTime();
    return when.isValid() ? when.toString("dd/MM/yyyy HH:mm:ss") : QString();
}

ItemLine itemOf(const QSqlDatabase& db, const Sql& row, const QString& platform) {
    ItemLine item;
    const double quant = row.value("QUANT").toDouble();
    const double valor = row.value("VALOR").toDouble();
    item.quant = quantityText(quant);
    // A line with a parent (CODPAI above zero) is a complement; its name gets a " - " prefix so it
    // reads as part of the line above.
    item.complemento = row.value("CODPAI").toLongLong() > 0;
    item.itens = item.complemento ? " - " + row.text("NOME") : row.text("NOME");
    item.obs = row.text("OBS");
    // iFood and Delivery Direto mark the lines whose price means something to show.
    const bool priced = (platform != "IF" && platform != "DD") || row.text("IFOOD") == "S";
    if (priced) {
        // The unit price is derived from the line total: VALOR 30 with QUANT 3 shows 10. A zero
        // quantity shows 0 instead of dividing by zero.
        item.unitario = priceText(quant != 0 ? valor / quant : 0);
        item.preco = priceText(valor);
    } else {
        // On those two platforms, lines not flagged "S" show zero for both prices.
        item.unitario = item.preco = priceText(0);
    }
    // TIPO "X" marks a line with no point-of-sale code; its code column then reads "Sem Código!"
    // instead of CODCARDAPIO.
    item.semCodigo = row.text("TIPO") == "X";
    item.codPdv = item.semCodigo ? QString("Sem Código!") : row.text("CODCARDAPIO");
    // One extra query per item line: the product whose CODPERS equals the line's CODCARDAPIO. When
    // none matches, itemParvela stays empty.
    Sql product(db, "select COD,NOME from produtos where CODPERS=:codpers");
    product.bind(":codpers", row.value("CODCARDAPIO")).exec();
    if (product.next())
        item.itemParvela = product.text("NOME");
    return item;
}

// The name the point of sale gives a marketplace payment code; the row's own name when the
// code is not mapped. A code mapped by several platforms takes the order's platform's name.
QString paymentName(const QSqlDatabase& db, const Sql& payment) {
    // Sorting on (PLATAFORMA=:plataforma) desc puts the mapping for the payment row's own platform
    // first; among equals, the lowest COD wins.
    Sql mapping(db, "Select * from integracaotipospag where CODEPAGAMENTO=:code "
                    "order by (PLATAFORMA=:plataforma) desc, COD limit 1;");
    mapping.bind(":code", payment.text("CODE"))
        .bind(":plataforma", payment.text("PLATAFORMA"))
        .exec();
    return mapping.next() ? mapping.text("NOME") : payment.text("NOME");
}

void readItems(const QSqlDatabase& db, OrderDetails& d) {
    // Lines come in COD order, so complements stay right under the line they belong to.
    Sql items(db, "select * from ifooddetmovimento where CODMOV=:codmov order by COD asc");
    items.bind(":codmov", d.cod).exec();
    while (items.next())
        d.itens << itemOf(db, items, d.plataforma);
}

void readPayments(const QSqlDatabase& db, OrderDetails& d) {
    Sql payments(db, "select * from ifoodpagamentos where codmov=:codmov;");
    payments.bind(":codmov", d.cod).exec();
    // Only the last payment's VALOR and TROCO are kept for the change note. With TROCO 50 and
    // VALOR 42 the note reads "Troco de: " plus moneyText(8). No payments, or a TROCO of zero,
    // adds no note.
    double lastTroco = 0, lastValor = 0;
    while (payments.next()) {
        lastValor = payments.value("VALOR").toDouble();
        lastTroco = payments.value("TROCO").toDouble();
        d.pagamentos << paymentLine(paymentName(db, payments), payments.text("BANDEIRA"),
                                    lastValor);
    }
    if (lastTroco > 0)
        d.notas << "Troco de: " + moneyText(lastTroco - lastValor);
}

} // namespace

// Repeats readEntries' conditions so a single entry can be placed without a query. A null status
// is left out of the "E" view, as the SQL's STATUS<>'P' is not true for NULL either.
bool belongsToView(const QString& view, const QString& tipoAtendimento, const QString& status) {
    if (view == "A")
        return tipoAtendimento == "A" && status == "P";
    return tipoAtendimento == "E" || (tipoAtendimento == "A" && !status.isNull() && status != "P");
}

QList<OrderEntry> readEntries(const QSqlDatabase& db, const QString& view, const DeskIcons& icons) {
    // Any view other than "A" takes the second statement, with the view itself bound as the
    // service type; both lists are newest first by COD.
    const QString statement =
        view == "A" ? "select * from ifoodmovimento where TIPOATENDIMENTO=:v and STATUS='P' "
                      "order by COD desc;"
                    : "select * from ifoodmovimento where TIPOATENDIMENTO=:v or "
                      "(TIPOATENDIMENTO='A' and STATUS<>'P') order by COD desc;";
    Sql sql(db, statement);
    sql.bind(":v", view).exec();
    QList<OrderEntry> entries;
    while (sql.next())
        entries << entryOf(sql, icons);
    return entries;
}

std::optional<OrderEntry> readEntry(const QSqlDatabase& db, qlonglong cod, const DeskIcons& icons) {
    Sql sql(db, "select * from ifoodmovimento where COD=:cod;");
    sql.bind(":cod", cod).exec();
    // An order whose row is gone gives nullopt rather than an empty entry.
    if (!sql.next())
        return std::nullopt;
    return entryOf(sql, icons);
}

std::optional<OrderRow> readOrder(const QSqlDatabase& db, qlonglong cod) {
    Sql sql(db, "select * from ifoodmovimento where COD=:cod;");
    sql.bind(":cod", cod).exec();
    if (!sql.next())
        return std::nullopt;
    OrderRow row;
    row.ref = {cod, sql.text("CODPEDIDO"), sql.text("IDPEDIDO"), sql.text("PLATAFORMA")};
    // numero is built the same way as the list entry's number, so the desk's messages match what
    // the list shows.
    row.numero = orderNumber(row.ref.platform, row.ref.codPedido, sql.text("CODPEDIDOCURTO"));
    row.tipoAtendimento = sql.text("TIPOATENDIMENTO");
    row.status = sql.text("STATUS");
    return row;
}

OrderDetails readDetails(const QSqlDatabase& db, qlonglong cod) {
    OrderDetails d;
    d.cod = cod;
    Sql o(db, "select * from ifoodmovimento where COD=:cod");
    o.bind(":cod", cod).exec();
    // With no row, only cod is set and found stays false, so the pane can show that the order is
    // gone.
    if (!o.next())
        return d;
    d.found = true;
    d.codPedido = o.text("CODPEDIDO");
    d.plataforma = o.text("PLATAFORMA");
    d.numero = orderNumber(d.plataforma, d.codPedido, o.text("CODPEDIDOCURTO"));
    d.dataHora = dateTimeText(o.value("DATAHORAPEDIDO"));
    // The customer counts as "ANTIGO" when ClienteExiste finds the order's email, otherwise
    // "NOVO".
    d.tipoCliente = ClienteExiste(db, o.text("EMAIL")) ? "ANTIGO" : "NOVO";
    d.tipoEntrega =
        deliveryTypeLabel(o.text("ENTREGAR"), o.text("TIPOPEDIDO"), o.text("TIPOATENDIMENTO"));
    d.nome = o.text("CLIENTE");
    d.fone = o.text("FONE");
    d.endereco = o.text("END");
    d.numeroEndereco = o.text("NUM");
    d.complemento = o.text("COMPL");
    d.bairro = o.text("BAIRRO");
    d.cidade = o.text("CIDADE");
    d.cep = o.text("CEP");
    d.referencia = o.text("REFERENCIA");
    if (!d.referencia.isEmpty())
        d.notas << d.referencia;
    if (!o.text("NDOC").isEmpty())
        d.notas << "Cliente solicita CPF na NFCe: " + o.text("NDOC");
    const double desconto = o.value("DESCONTO").toDouble();
    d.subTotal = moneyText(o.value("PRODUTOS").toDouble());
    d.taxaEntrega = moneyText(o.value("SERVICO").toDouble());
    // The amount to pay is VALOR less DESCONTO: 100 with a 15 discount shows 85.
    d.totalPagar = moneyText(o.value("VALOR").toDouble() - desconto);
    d.troco = moneyText(o.value("TROCO").toDouble());
    d.descontos = moneyText(desconto);
    // The observation is read now but appended after the items and payments, so it comes after the
    // change note.
    const QString obs = o.text("OBS");
    readItems(db, d);
    readPayments(db, d);
    if (!obs.isEmpty())
        d.notas << obs;
    return d;
}

} // namespace vornic
