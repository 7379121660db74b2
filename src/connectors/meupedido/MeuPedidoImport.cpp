/*
 * Maps a Meu Pedido order JSON to an OrderDocument. It builds header columns from the customer,
 * address, totals and dates. Each item becomes one line, followed by one line per member of its
 * SubItems groups, and the order gets a single payment row. product() turns an externalCode into a
 * menu code and its type through ConsultaTipo. An absent member gets a default and a log line
 * through the missing lambda. ImportError is thrown only for a non-object order, an empty id or an
 * items value that is not an array.
 */
#include "connectors/meupedido/MeuPedidoImport.h"

#include "store/JsonValues.h"
#include "store/LocalTime.h"
#include "store/Lookups.h"
#include "store/TextHelpers.h"

namespace vornic::meupedido {

namespace {

using Json = nlohmann::ordered_json;

const Json& at(const Json& object, const char* path) {
    return jsonAt(object, path);
}

// A member counts as present when the path lookup gives anything but null.
bool present(const Json& object, const char* path) {
    return !jsonAt(object, path).is_null();
}

QString text(const Json& object, const char* path) {
    return jsonPathText(object, path);
}

// A code that is not a whole number is an unknown product.
std::pair<QVariant, QString> product(const QSqlDatabase& db, const QString& rawCode,
                                     const LogFn& log) {
    // A blank code becomes "0". For example " 123 " becomes 123 and is looked up as "123". "12a"
    // fails to parse, and "3000000000" is above the 32-bit limit; both give the unknown pair {0,
    // "X"}.
    const QString code = rawCode.trimmed().isEmpty() ? QString("0") : rawCode.trimmed();
    bool ok = false;
    const qlonglong n = code.toLongLong(&ok);
    if (!ok || n < 0 || n > 2147483647) {
        log("(MeuPedido) - Código de produto inválido \"" + code + "\": produto desconhecido.");
        return {0, "X"};
    }
    // The line's type is whatever ConsultaTipo returns for the normalised number.
    return {n, ConsultaTipo(db, QString::number(n))};
}

} // namespace

OrderDocument GetPedidoMP(const QSqlDatabase& db, const Json& order, const QString& rawJson,
                          const QString& fuso, const QDateTime& now, const LogFn& log) {
    if (!order.is_object())
        throw ImportError("o pedido não é um objeto JSON");
    OrderDocument doc;
    doc.platform = "MP";
    doc.codPedido = text(order, "id");
    if (doc.codPedido.isEmpty())
        throw ImportError("campo obrigatório ausente: id");
    doc.rawJson = rawJson;
    // Logs one line naming the absent member and the default used in its place.
    const auto missing = [&](const char* member, const QString& used) {
        log("(MeuPedido) - Pedido " + doc.codPedido + ": \"" + member + "\" ausente, usado " +
            used + ".");
    };
    const QString stamp = "yyyy-MM-dd HH:mm:ss";
    Columns& h = doc.header;

    h.emplace_back("CODPEDIDOCURTO", jsonTextOrNull(order, "shortReference"));
    // The customer name is cut to its first 44 characters.
    h.emplace_back("CLIENTE", present(order, "customer.name")
                                  ? QVariant(text(order, "customer.name").left(44))
                                  : nullText());
    h.emplace_back("CODCLIIFOOD", jsonTextOrNull(order, "customer.id"));
    QVariant ddd = nullText(), fone = nullText();
    if (present(order, "customer.phone")) {
        const QString phone = text(order, "customer.phone");
        // DDD is the first two characters as received. FONE drops the spaces, then takes up to 11
        // characters after those two. For example, "11 98765 4321" gives DDD "11" and FONE
        // "987654321".
        ddd = phone.left(2);
        fone = QString(phone).remove(' ').mid(2, 11).trimmed();
    }
    h.emplace_back("DDD", ddd);
    h.emplace_back("FONE", fone);
    // These four columns are always stored as null.
    for (const char* column : {"NDOC", "EMAIL", "CLIENTENOVO", "OBS"})
        h.emplace_back(column, nullText());
    // The service type is always "E", and the delivery time is one hour after now: now 12:00 gives
    // 13:00.
    h.emplace_back("TIPOATENDIMENTO", "E");
    h.emplace_back("DATAHORAENTREGA", now.addSecs(3600).toString(stamp));
    // createdDate is shifted by the configured FUSO. A value that is missing or unreadable falls
    // back to now and is logged.
    QDateTime created = fusoShifted(text(order, "createdDate"), fuso);
    if (!created.isValid()) {
        missing("createdDate", "a hora atual");
        created = now;
    }
    h.emplace_back("DATAHORAPEDIDO", created.toString(stamp));

    // "E" delivers and "R" does not. "L" does not deliver and also marks the order LOCAL. Any
    // other value adds no ENTREGAR column at all.
    const QString type = text(order, "deliveryType");
    if (type == "E") {
        h.emplace_back("ENTREGAR", "S");
    } else if (type == "R") {
        h.emplace_back("ENTREGAR", "N");
    } else if (type == "L") {
        h.emplace_back("ENTREGAR", "N");
        h.emplace_back("TIPOPEDIDO", "LOCAL");
    }

    h.emplace_back("END", jsonTextOrNull(order, "address.street"));
    h.emplace_back("NUM", jsonTextOrNull(order, "address.house_number"));
    h.emplace_back("CIDADE", jsonTextOrNull(order, "address.city"));
    h.emplace_back("BAIRRO", jsonTextOrNull(order, "address.district"));
    h.emplace_back("REFERENCIA", jsonTextOrNull(order, "address.reference"));
    h.emplace_back("COMPL", jsonTextOrNull(order, "address.complement"));
    h.emplace_back("CEP", jsonTextOrNull(order, "address.postal_code"));
    // The state is passed through ConverterUF only when present; otherwise UF is null.
    h.emplace_back("UF", present(order, "address.state")
                             ? QVariant(ConverterUF(text(order, "address.state")))
                             : nullText());

    const auto subtotal = jsonNumberAt(order, "subtotal");
    const auto fee = jsonNumberAt(order, "deliveryFee");
    const auto discount = jsonNumberAt(order, "discount");
    h.emplace_back("SERVICO", numberOrNull(jsonNumberAt(order, "deliveryFee")));
    h.emplace_back("PRODUTOS", numberOrNull(jsonNumberAt(order, "subtotal")));
    h.emplace_back("DESCONTO", numberOrNull(jsonNumberAt(order, "discount")));
    // The discount is already taken off the order's value.
    const double due = subtotal.value_or(0) + fee.value_or(0) - discount.value_or(0);
    h.emplace_back("VALOR", subtotal ? QVariant(due) : nullNumber());
    const auto changeFor = jsonNumberAt(order, "payment.changeFor");
    // A positive changeFor is what the customer pays with. With changeFor 100 and a due of 53,
    // VALORPAGO is 100 and TROCO is 47. Without it, VALORPAGO comes from cashValue. TROCO is then
    // added only when "change" has text; otherwise there is no TROCO column.
    const bool withChange = changeFor && *changeFor > 0;
    h.emplace_back("VALORPAGO", withChange ? QVariant(*changeFor)
                                           : numberOrNull(jsonNumberAt(order, "cashValue")));
    if (withChange)
        h.emplace_back("TROCO", *changeFor - due);
    else if (!text(order, "change").isEmpty())
        h.emplace_back("TROCO", numberOrNull(jsonNumberAt(order, "change")));

    // The lines: each item followed by the items of its groups.
    const Json& items = at(order, "items");
    // Absent or null items give a document with no lines; any other non-array value refuses the
    // order.
    if (!items.is_null() && !items.is_array())
        throw ImportError("items não é uma lista");
    int counter = 0;
    for (const Json& item : items.is_array() ? items : Json::array()) {
        // A nameless item is skipped before it takes a CODITEM, so the numbering stays without
        // gaps.
        if (!present(item, "name")) {
            log("(MeuPedido) - Pedido " + doc.codPedido + ": item sem \"name\" ignorado.");
            continue;
        }
        // Missing price or quantity count as 0; the line's VALOR is price times quantity.
        const double price = jsonNumberAt(item, "price").value_or(0);
        const double quantity = jsonNumberAt(item, "quantity").value_or(0);
        if (!present(item, "externalCode"))
            missing("externalCode", "\"0\"");
        const auto [codCardapio, tipo] = product(db, text(item, "externalCode"), log);
        if (!present(item, "comment"))
            missing("comment", "\"\"");
        // CODITEM counts from 1 across items and sub-items together. CODPAI 0 marks a top-level
        // line, and only top-level lines carry IFOOD "N".
        doc.lines.push_back({{"CODITEM", ++counter},
                             {"NOME", text(item, "name")},
                             {"VALOR", price * quantity},
                             {"QUANT", quantity},
                             {"CODCARDAPIO", codCardapio},
                             {"OBS", text(item, "comment")},
                             {"TIPO", tipo},
                             {"CODPAI", 0},
                             {"IFOOD", "N"}});
        // lines.size() and counter grow together, so parent equals the item's own CODITEM. After a
        // first item with two sub-items, the second item's children get CODPAI 4.
        const qlonglong parent = qlonglong(doc.lines.size());
        // For a sub-item, VALOR is its price times its quantity times the item's quantity. QUANT
        // is that product when prodMode is "N", and the item's quantity otherwise. With an item
        // quantity of 2, a sub quantity of 3 and a price of 1.5: subQuantity 6, VALOR 9, QUANT 6
        // or 2.
        const bool perUnit = text(item, "prodMode") == "N";
        // Each SubItems group holds its own items list; non-array groups or lists add nothing.
        const Json& groups = jsonMember(item, "SubItems");
        for (const Json& group : groups.is_array() ? groups : Json::array()) {
            const Json& subItems = jsonMember(group, "items");
            for (const Json& sub : subItems.is_array() ? subItems : Json::array()) {
                if (!present(sub, "name")) {
                    log("(MeuPedido) - Pedido " + doc.codPedido +
                        ": complemento sem \"name\" ignorado.");
                    continue;
                }
                const double subQuantity = jsonNumberAt(sub, "quantity").value_or(0) * quantity;
                const auto [subCode, subTipo] = product(db, text(sub, "externalCode"), log);
                doc.lines.push_back(
                    {{"CODITEM", ++counter},
                     {"NOME", text(sub, "name")},
                     {"VALOR", jsonNumberAt(sub, "price").value_or(0) * subQuantity},
                     {"QUANT", perUnit ? subQuantity : quantity},
                     {"CODCARDAPIO", subCode},
                     {"OBS", text(sub, "comment")},
                     {"TIPO", subTipo},
                     {"CODPAI", parent}});
            }
        }
    }
    // No line asks for a recomputed price: the prices stay as received.
    doc.priceLines = [](const QSqlDatabase&, qlonglong) {};

    // Absent payment members are logged, and their text columns come out empty.
    for (const char* member : {"payment.paymentForm", "payment.external_code"})
        if (!present(order, member))
            missing(member, "\"\"");
    // The payment's VALORPAGO is a positive top-level change_for, otherwise total, and 0 when
    // total is absent as well.
    const auto topChange = jsonNumberAt(order, "change_for");
    const auto total = jsonNumberAt(order, "total");
    if (!total)
        missing("total", "0");
    // The payment's TROCO is the numeric payment.changeFor when that member has non-blank text,
    // and 0 otherwise.
    const QString paidWith = text(order, "payment.changeFor");
    doc.payments.push_back(
        {{"NOME", text(order, "payment.paymentForm")},
         {"CODE", text(order, "payment.external_code")},
         {"VALOR", numberOrNull(jsonNumberAt(order, "payment.cashValue"))},
         {"VALORPAGO", topChange && *topChange > 0 ? *topChange : total.value_or(0)},
         {"PREPAGO", "N"},
         {"CODPAGPARVELA", 1},
         {"TROCO", paidWith.trimmed().isEmpty()
                       ? 0.0
                       : jsonNumberAt(order, "payment.changeFor").value_or(0)}});
    return doc;
}

} // namespace vornic::meupedido
