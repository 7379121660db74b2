/*
 * Imports one order document in iFood's legacy format. importLegacyOrder first checks the document
 * with missingLegacyMember and the customer id, then builds an OrderDocument: headerColumns maps
 * the totals, customer and address, writeItems fills the lines through lineCollector with the
 * legacy rules, and addPayments adds the payment rows and adjusts the header for cash change.
 * reimportOrder then writes the whole document together with a row of status columns. Every
 * failure becomes the outcome's error text rather than an exception.
 */
#include "connectors/ifood/IfoodLegacyImport.h"

#include "connectors/ifood/IfoodItems.h"
#include "connectors/ifood/IfoodTime.h"
#include "store/JsonValues.h"
#include "store/Lookups.h"
#include "store/Sql.h"

#include <QDateTime>

namespace vornic::ifood {

namespace {

using Json = nlohmann::ordered_json;

// "true" as a JSON boolean or as text in any case.
bool isTrue(const Json& value) {
    // Numbers and other types count as false; only a boolean true or the text "true" in any letter
    // case is true.
    if (value.is_boolean())
        return value.get<bool>();
    return value.is_string() &&
           QString::fromStdString(value.get<std::string>()).toLower() == "true";
}

Columns headerColumns(const Json& order, double discount) {
    const Json& customer = jsonMember(order, "customer");
    const double total = jsonNumber(order, "totalPrice");
    // VALORPAGO starts as the total less the discount payments; addPayments replaces it when there
    // is cash change. Customer name and phone are cut to the widths shown.
    Columns h{
        {"CODPEDIDOCURTO", jsonString(order, "shortReference")},
        {"PRODUTOS", money(jsonNumber(order, "subTotal"))},
        {"SERVICO", money(jsonNumber(order, "deliveryFee"))},
        {"DESCONTO", money(discount)},
        {"VALOR", money(total)},
        {"VALORPAGO", money(total - discount)},
        {"CODCLIIFOOD", jsonString(customer, "id")},
        {"CLIENTE", jsonString(customer, "name").left(44)},
        {"NDOC", jsonString(customer, "taxPayerIdentificationNumber")},
        {"FONE", jsonString(customer, "phone").remove(' ').left(11).trimmed()},
    };
    bool numeric = false;
    // A localizer id that is not a whole number leaves IDPEDIDOTMP null.
    const qlonglong localizer =
        jsonString(jsonMember(order, "localizer"), "id").toLongLong(&numeric);
    h.emplace_back("IDPEDIDOTMP", numeric ? QVariant(localizer) : QVariant());
    const Json& address = jsonMember(order, "deliveryAddress");
    h.emplace_back("END", jsonString(address, "streetName").left(254));
    h.emplace_back("NUM", jsonString(address, "streetNumber"));
    h.emplace_back("COMPL", jsonString(address, "complement"));
    h.emplace_back("BAIRRO", jsonString(address, "neighborhood"));
    h.emplace_back("CIDADE", jsonString(address, "city"));
    h.emplace_back("UF", jsonString(address, "state"));
    h.emplace_back("CEP", jsonString(address, "postalCode"));
    h.emplace_back("REFERENCIA", jsonString(address, "reference"));
    const QString type = jsonString(order, "type");
    // Any type other than DELIVERY or PICKUP leaves ENTREGAR null.
    h.emplace_back("ENTREGAR", type == "DELIVERY" ? QVariant("S")
                               : type == "PICKUP" ? QVariant("N")
                                                  : QVariant());
    h.emplace_back("TIPOATENDIMENTO", "E");
    return h;
}

// The payments, one row each, and the header's amount received and change when there is cash
// with change.
void addPayments(OrderDocument& doc, const Json& order) {
    double paid = 0, changeTotal = 0;
    // missingLegacyMember has already required "payments" to be an array.
    for (const Json& payment : jsonMember(order, "payments")) {
        const double value = jsonNumber(payment, "value");
        double changeFor = 0;
        // A payment with changeFor counts toward change instead of toward paid; its row records
        // changeFor both as VALORPAGO and as TROCO.
        if (!jsonMember(payment, "changeFor").is_null()) {
            changeFor = jsonNumber(payment, "changeFor");
            changeTotal += changeFor;
        } else {
            paid += value;
        }
        doc.payments.push_back({{"NOME", jsonString(payment, "name")},
                                {"CODE", jsonString(payment, "code")},
                                {"VALOR", money(value)},
                                {"VALORPAGO", money(changeFor != 0 ? changeFor : value)},
                                {"PREPAGO", isTrue(jsonMember(payment, "prepaid")) ? "S" : "N"},
                                {"CODPAGPARVELA", 1},
                                {"TROCO", changeFor}});
    }
    // Example: total 50 paid in cash with change for 100 gives paid 0 and received 100, so the
    // header shows VALORPAGO 100 and TROCO 50; received at or below the total leaves TROCO null.
    if (changeTotal > 0) {
        const double received = paid + changeTotal;
        const double total = jsonNumber(order, "totalPrice");
        // This overwrites the total-less-discount value set by headerColumns.
        for (auto& [column, value] : doc.header)
            if (column == "VALORPAGO")
                value = money(received);
        doc.header.emplace_back("TROCO",
                                received > total ? QVariant(money(received - total)) : QVariant());
    }
}

} // namespace

bool isLegacyOrder(const Json& order) {
    return order.is_object() && order.contains("reference");
}

QString missingLegacyMember(const Json& order) {
    if (!order.is_object())
        return "reference";
    // Members are checked in this order, so a document lacking both "payments" and "items" reports
    // "payments".
    for (const char* member : {"reference", "deliveryAddress", "payments", "items"}) {
        const Json& value = jsonMember(order, member);
        const bool list = QString(member) == "payments" || QString(member) == "items";
        if (value.is_null() || (list && !value.is_array()))
            return member;
    }
    return {};
}

ImportOutcome importLegacyOrder(const QSqlDatabase& db, const Json& order, const QString& fuso,
                                const LogFn& log) {
    ImportOutcome outcome;
    const QString missing = missingLegacyMember(order);
    if (!missing.isEmpty()) {
        outcome.error = "JSON não está no formato antigo do iFood: falta \"" + missing + "\".";
        return outcome;
    }
    const QString reference = jsonString(order, "reference").trimmed();
    // A "reference" that is present but blank, or only spaces, is refused here after passing
    // missingLegacyMember.
    if (reference.isEmpty()) {
        outcome.error = "JSON não está no formato antigo do iFood: falta \"reference\".";
        return outcome;
    }
    const Json& customer = jsonMember(order, "customer");
    if (!customer.is_object() || !customer.contains("id")) {
        outcome.error = "Não foi possivel importar o pedido, ID do cliente não localizado no JSON.";
        return outcome;
    }
    try {
        double discount = 0;
        // Payments whose code is classed "D" for the "IF" platform are summed as the order's
        // discount.
        for (const Json& payment : jsonMember(order, "payments")) {
            const QString code = jsonString(payment, "code");
            if (!code.isEmpty() && ConsultaTipoPag(db, code, "IF") == "D")
                discount += jsonNumber(payment, "value");
        }
        OrderDocument doc;
        doc.platform = "IF";
        doc.codPedido = reference;
        doc.header = headerColumns(order, discount);
        // The collector writes into doc.lines, and ItemRules{true} selects the legacy member names
        // and prices.
        const auto lines = lineCollector(db, doc.lines, log);
        writeItems(jsonMember(order, "items"), *lines, ItemRules{true});
        // The legacy lines are written with sumComplementsIntoParents set on the document.
        doc.sumComplementsIntoParents = true;
        addPayments(doc, order);

        // createdAt is shifted from UTC by the whole hours of fuso.
        QDateTime created = localTime(jsonString(order, "createdAt"), fuso);
        if (!created.isValid()) {
            log("(IFOOD) - Pedido " + reference + " com createdAt inválido; usando a hora atual.");
            created = QDateTime::currentDateTime();
        }
        const Columns row{{"DATAHORAPEDIDO", created.toString("yyyy-MM-dd HH:mm:ss")},
                          {"STATUSIFOOD", "PLACED"},
                          {"IDPEDIDO", jsonString(order, "shortReference")}};
        // Fields of outcome.order are filled only after reimportOrder returns; when it throws, ok
        // stays false.
        outcome.order.cod = reimportOrder(db, doc, row, log);
        outcome.ok = true;
        outcome.order.customer = jsonString(customer, "name");
        outcome.order.displayId = jsonString(order, "shortReference");
        outcome.order.orderAmount = jsonNumber(order, "totalPrice");
    } catch (const DbError& e) {
        outcome.error = "(IFOOD) - Pedido " + reference + " não importado: " + e.describe();
    } catch (const std::exception& e) {
        outcome.error = "(IFOOD) - Pedido " + reference + " não importado: " + e.what();
    }
    return outcome;
}

} // namespace vornic::ifood
