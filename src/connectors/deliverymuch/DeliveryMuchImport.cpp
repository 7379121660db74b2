/*
 * Turns one Delivery Much order object, as the open-order list carries it, into an OrderDocument
 * with header columns, one line per product plus child lines for its chosen options, and a single
 * payment row. findOrder picks the order out of a list answer by id. GetPedidoDM reads members
 * through the jsonAt and jsonPathText helpers and resolves each id_erp to point-of-sale data
 * through product(). It throws ImportError only for a non-object order, a missing id or a products
 * member that is neither null nor a list. Other absent members become NULL, zero or a default,
 * some of them with a log line.
 */
#include "connectors/deliverymuch/DeliveryMuchImport.h"

#include "store/JsonValues.h"
#include "store/LocalTime.h"
#include "store/Lookups.h"
#include "store/TextHelpers.h"

namespace vornic::deliverymuch {

namespace {

using Json = nlohmann::ordered_json;

// True unless jsonAt yields null for the dotted path.
bool present(const Json& object, const char* path) {
    return !jsonAt(object, path).is_null();
}

QString text(const Json& object, const char* path) {
    return jsonPathText(object, path);
}

// Gives the named member only when it is an array, otherwise a static empty array, so callers can
// range-for over a missing or mistyped member and the returned reference stays valid.
const Json& list(const Json& object, const char* name) {
    static const Json empty = Json::array();
    const Json& value = jsonMember(object, name);
    return value.is_array() ? value : empty;
}

// The point-of-sale view of one product code; mode decides below how a product line's value is
// computed.
struct Product {
    qlonglong code = 0; // CODCARDAPIO
    QString tipo;       // TIPO
    QString mode;       // PRODMODO of the point of sale
};

// "id_erp" is the point of sale's product code; empty gives 0. A code that is not a whole
// number is an unknown product, not a failed import.
Product product(const QSqlDatabase& db, const QString& rawCode, const QString& orderId,
                const LogFn& log) {
    // A blank or all-space id_erp becomes "0", which passes the checks below and is looked up as
    // code 0.
    const QString code = rawCode.trimmed().isEmpty() ? QString("0") : rawCode.trimmed();
    bool ok = false;
    const qlonglong n = code.toLongLong(&ok);
    // Keeps the code within a signed 32-bit int: "12a", "-5" and "3000000000" each give code 0,
    // TIPO "X" and no mode, and the import goes on.
    if (!ok || n < 0 || n > 2147483647) {
        log("(DELIVERY MUCH) - Pedido " + orderId + ": código de produto inválido \"" + code +
            "\": produto desconhecido.");
        return {0, "X", QString()};
    }
    // ConsultaTipo takes the code as text while ProdModo takes the number.
    return {n, ConsultaTipo(db, QString::number(n)), ProdModo(db, n)};
}

} // namespace

// Linear scan of "docs", comparing each trimmed id with id as given; the pointer refers into
// answer and lives only as long as it. A missing or non-array "docs" gives null.
const Json* findOrder(const Json& answer, const QString& id) {
    for (const Json& doc : list(answer, "docs"))
        if (jsonString(doc, "id").trimmed() == id)
            return &doc;
    return nullptr;
}

OrderDocument GetPedidoDM(const QSqlDatabase& db, const Json& order, const QString& rawJson,
                          const QString& fuso, const QDateTime& now, const LogFn& log) {
    if (!order.is_object())
        throw ImportError("o pedido não é um objeto JSON");
    OrderDocument doc;
    doc.platform = "DM";
    doc.codPedido = text(order, "id").trimmed();
    // The id is trimmed first, so an id of only spaces also counts as missing.
    if (doc.codPedido.isEmpty())
        throw ImportError("campo obrigatório ausente: id");
    doc.rawJson = rawJson;
    const auto missing = [&](const char* member, const QString& used) {
        log("(DELIVERY MUCH) - Pedido " + doc.codPedido + ": \"" + member + "\" ausente, usado " +
            used + ".");
    };
    const QString stamp = "yyyy-MM-dd HH:mm:ss";
    Columns& h = doc.header;

    h.emplace_back("CODPEDIDOCURTO", jsonTextOrNull(order, "code"));
    // The customer name is cut to its first 44 characters.
    h.emplace_back("CLIENTE", present(order, "consumer.name")
                                  ? QVariant(text(order, "consumer.name").left(44))
                                  : nullText());
    h.emplace_back("FONE", jsonTextOrNull(order, "consumer.phone"));
    h.emplace_back("CODCLIIFOOD", jsonTextOrNull(order, "consumer.id"));
    for (const char* column : {"NDOC", "EMAIL", "DDD", "OBS", "CLIENTENOVO"})
        h.emplace_back(column, nullText());
    h.emplace_back("TIPOATENDIMENTO", "E");
    // created_at is shifted by fuso; a missing or unparseable value falls back to the import time
    // with a log line.
    QDateTime created = fusoShifted(text(order, "created_at"), fuso);
    if (!created.isValid()) {
        missing("created_at", "a hora atual");
        created = now;
    }
    h.emplace_back("DATAHORAPEDIDO", created.toString(stamp));
    // Delivery time is always import time plus 3600 s, e.g. an import at 12:00:00 gives 13:00:00,
    // whatever the order says.
    h.emplace_back("DATAHORAENTREGA", now.addSecs(3600).toString(stamp));
    const QString method = text(order, "delivery_form.method");
    // Any method other than DELIVERY or PICKUP, including none, leaves ENTREGAR NULL.
    h.emplace_back("ENTREGAR", method == "DELIVERY" ? QVariant("S")
                               : method == "PICKUP" ? QVariant("N")
                                                    : nullText());

    h.emplace_back("END", jsonTextOrNull(order, "delivery_form.address.street"));
    h.emplace_back("NUM", jsonTextOrNull(order, "delivery_form.address.number"));
    h.emplace_back("CIDADE", jsonTextOrNull(order, "delivery_form.address.city"));
    h.emplace_back("BAIRRO", jsonTextOrNull(order, "delivery_form.address.district"));
    h.emplace_back("REFERENCIA", jsonTextOrNull(order, "delivery_form.address.reference"));
    h.emplace_back("COMPL", jsonTextOrNull(order, "delivery_form.address.complement"));
    h.emplace_back("CEP", jsonTextOrNull(order, "delivery_form.address.postal_code"));
    h.emplace_back("UF",
                   present(order, "delivery_form.address.state_acronym")
                       ? QVariant(ConverterUF(text(order, "delivery_form.address.state_acronym")))
                       : nullText());

    const auto subtotal = jsonNumberAt(order, "payment.subtotal");
    const auto fee = jsonNumberAt(order, "payment.delivery");
    const auto total = jsonNumberAt(order, "payment.total");
    h.emplace_back("SERVICO", numberOrNull(fee));
    h.emplace_back("PRODUTOS", numberOrNull(subtotal));
    std::optional<double> discount;
    // A coupon discount counts only when its text is non-empty; a top-level vlrDesconto, when
    // present, replaces it.
    if (present(order, "payment.coupon") && !text(order, "payment.coupon.discount").isEmpty())
        discount = jsonNumberAt(order, "payment.coupon.discount");
    if (present(order, "vlrDesconto"))
        discount = jsonNumberAt(order, "vlrDesconto");
    h.emplace_back("DESCONTO", numberOrNull(discount));
    // The discount is not taken off: the details pane shows the value less the discount.
    const QVariant value = present(order, "payment.total")
                               ? QVariant(subtotal.value_or(0) + fee.value_or(0))
                               : nullNumber();
    // Both columns hold subtotal plus fee, e.g. 50 and 7 give 57, and a missing part counts as 0.
    // payment.total only decides whether they are NULL.
    h.emplace_back("VALOR", value);
    h.emplace_back("VALORPAGO", value);
    // Change is detected by non-empty text at payment.change; without it the header has no TROCO
    // column at all.
    const bool withChange = !text(order, "payment.change").isEmpty();
    if (withChange)
        h.emplace_back("TROCO", numberOrNull(jsonNumberAt(order, "payment.change")));

    // Each product, then one line per item of every subgroup of every group of it.
    const Json& products = jsonMember(order, "products");
    // A null products member gives an order with no lines; any other non-list throws.
    if (!products.is_null() && !products.is_array())
        throw ImportError("products não é uma lista");
    int counter = 0;
    for (const Json& p : list(order, "products")) {
        // A missing quantity gives 0, which also zeroes the value of non-S/M lines and of every
        // option line below.
        const double quantity = jsonNumberAt(p, "quantity").value_or(0);
        const Product code = product(db, text(p, "id_erp"), doc.codPedido, log);
        Columns line{{"CODITEM", ++counter},
                     {"NOME", text(p, "name")},
                     {"QUANT", quantity},
                     {"CODCARDAPIO", code.code},
                     {"OBS", jsonTextOrNull(p, "comment")},
                     {"TIPO", code.tipo},
                     {"CODPAI", 0}};
        // PRODMODO S or M uses the platform's total_price as is and flags the line IFOOD "S". Any
        // other mode multiplies size price by quantity, e.g. 12.5 × 2 = 25.
        if (code.mode == "S" || code.mode == "M") {
            line.emplace_back("VALOR", jsonNumberAt(p, "total_price").value_or(0));
            line.emplace_back("IFOOD", "S");
        } else {
            line.emplace_back("VALOR",
                              jsonNumberAt(p, "size_options.size.price").value_or(0) * quantity);
        }
        doc.lines.push_back(line);
        // Each pushed line took the next counter value, so this 1-based position equals the
        // product's CODITEM and is what the option lines name as CODPAI.
        const qlonglong parent = qlonglong(doc.lines.size());
        for (const Json& group : list(p, "groups"))
            for (const Json& subgroup : list(group, "subgroups"))
                for (const Json& item : list(subgroup, "items")) {
                    // Option value is its price times the product's quantity, e.g. 3.00 on a
                    // product of quantity 2 gives 6.00.
                    const Product option = product(db, text(item, "id_erp"), doc.codPedido, log);
                    doc.lines.push_back(
                        {{"CODITEM", ++counter},
                         {"NOME", text(item, "name")},
                         {"VALOR", jsonNumberAt(item, "price").value_or(0) * quantity},
                         {"QUANT", quantity},
                         {"CODCARDAPIO", option.code},
                         {"TIPO", option.tipo},
                         {"CODPAI", parent}});
                }
    }

    // A missing method is logged, but the payment row is still written with an empty name and
    // code.
    const QString payment = text(order, "payment.payment_form.method");
    if (payment.isEmpty())
        missing("payment.payment_form.method", "\"\"");
    if (!total)
        missing("payment.total", "NULL");
    QVariant paid = numberOrNull(total);
    // Only for MONEY with change asked is VALORPAGO replaced by the cash amount handed over, with
    // 0 giving NULL. Otherwise it is the total.
    if (payment == "MONEY" && present(order, "payment.payment_form.change") && withChange) {
        // The amount the customer pays with; a change member of 0 means none was asked.
        const double with = jsonNumberAt(order, "payment.payment_form.change").value_or(0);
        paid = with > 0 ? QVariant(with) : nullNumber();
    }
    doc.payments.push_back(
        {{"NOME", payment},
         {"CODE", payment},
         {"VALOR", numberOrNull(total)},
         {"VALORPAGO", paid},
         {"PREPAGO", "N"},
         {"CODPAGPARVELA", 1},
         {"TROCO", withChange
                       ? total.value_or(0) + jsonNumberAt(order, "payment.change").value_or(0)
                       : 0.0}});
    return doc;
}

} // namespace vornic::deliverymuch
