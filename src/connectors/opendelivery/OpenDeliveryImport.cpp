/*
 * Turns one Open Delivery order object into an OrderDocument: header columns, one row per item and
 * per option, and a single payment row built from the first payment method. Members are read by
 * dotted path through the helpers below, and numbers are accepted either as JSON numbers or as
 * numeric text. An absent optional member becomes a typed null. A missing required member, such as
 * id, displayId, createdAt, the discount, the order amount or the payment method, throws
 * ImportError and nothing is returned. Product and payment types come from database lookups, and
 * the service code switches address member names, option pricing and whether prices are
 * recomputed.
 */
#include "connectors/opendelivery/OpenDeliveryImport.h"

#include "store/JsonValues.h"
#include "store/Lookups.h"
#include "store/TextHelpers.h"

#include <QDateTime>
#include <cmath>
#include <optional>

namespace vornic::opendelivery {

namespace {

using Json = nlohmann::ordered_json;

const Json& at(const Json& object, const char* path) {
    return jsonAt(object, path);
}

bool present(const Json& object, const char* path) {
    return !jsonAt(object, path).is_null();
}

QString text(const Json& object, const char* path) {
    return jsonPathText(object, path);
}

// Numbers arrive as JSON numbers or as numeric text.
std::optional<double> number(const Json& object, const char* path) {
    const Json& value = at(object, path);
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double n = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// Unlike number(), an absent or unreadable value is fatal, and the ImportError names the dotted
// path, e.g. "campo obrigatório ausente: total.discount.value".
double required(const Json& object, const char* path) {
    const auto n = number(object, path);
    if (!n)
        throw ImportError(QString("campo obrigatório ausente: %1").arg(path).toStdString());
    return *n;
}

// An absent number becomes a null QVariant still typed as double, so it stays distinguishable from
// a real 0.
QVariant nullable(const std::optional<double>& n) {
    return n ? QVariant(*n) : QVariant(QMetaType(QMetaType::Double));
}

QVariant nullText() {
    return QVariant(QMetaType(QMetaType::QString));
}

// Rounds to cents, e.g. 3 × 2.333 = 6.999 becomes 7.0.
double round2(double value) {
    return std::round(value * 100.0) / 100.0;
}

// Characters 9-10/6-7/1-4 12-19 of an ISO 8601 text: the clock time as sent, the zone ignored.
QString dateTime(const Json& order, const char* path) {
    const QString value = text(order, path);
    const QDateTime parsed =
        QDateTime::fromString(value.left(10) + " " + value.mid(11, 8), "yyyy-MM-dd HH:mm:ss");
    // An absent member reads as empty text and fails here too, so every dateTime() call makes its
    // member required; fractional seconds and any offset after character 19 are dropped.
    if (!parsed.isValid())
        throw ImportError(QString("data inválida em %1: \"%2\"").arg(path, value).toStdString());
    return parsed.toString("yyyy-MM-dd HH:mm:ss");
}

struct Product {
    QVariant codCardapio; // produtos.CODPERS, 0 when none
    QString tipo;         // "X" when unknown
    QString mode;         // PRODMODO, empty when unknown
};

// A code that is not a whole number is an unknown product: "12abc" must not become product 12.
Product product(const QSqlDatabase& db, const QString& rawCode, const LogFn& log) {
    // An empty code still looks up the type for "0" and mode 0, and it counts as unknown only if
    // that lookup answers "X".
    const QString code = rawCode.trimmed();
    if (code.isEmpty())
        return {0, ConsultaTipo(db, "0"), ProdModo(db, 0)};
    bool ok = false;
    const qlonglong n = code.toLongLong(&ok);
    // Text with any non-digit, or a number outside 0..2147483647, is logged and gets tipo "X",
    // which later disables price recomputation for the whole order.
    if (!ok || n > 2147483647 || n < 0) {
        log("Código de produto inválido \"" + code + "\": produto desconhecido.");
        return {0, "X", {}};
    }
    return {n, ConsultaTipo(db, QString::number(n)), ProdModo(db, n)};
}

} // namespace

OrderDocument GetPedidoOD(const QSqlDatabase& db, const QString& code, const Json& order,
                          const QString& rawJson, const LogFn& log) {
    if (!order.is_object())
        throw ImportError("o pedido não é um objeto JSON");
    OrderDocument doc;
    doc.platform = code;
    // Without the service's order id nothing can be stored, so it is checked before any column is
    // built.
    doc.codPedido = text(order, "id");
    if (doc.codPedido.isEmpty())
        throw ImportError("campo obrigatório ausente: id");
    doc.rawJson = rawJson;
    Columns& h = doc.header;

    const QString displayId = text(order, "displayId");
    if (displayId.isEmpty())
        throw ImportError("campo obrigatório ausente: displayId");
    h.emplace_back("CODPEDIDOCURTO", displayId);
    // The name is cut to 44 characters, and an absent name stays null rather than empty.
    h.emplace_back("CLIENTE", present(order, "customer.name")
                                  ? text(order, "customer.name").left(44)
                                  : nullText());
    QVariant ddd = nullText(), fone = nullText();
    if (present(order, "customer.phone.number")) {
        const QString phone = RemoverCaracteres(text(order, "customer.phone.number")).trimmed();
        if (!phone.isEmpty()) {
            // The two leading digits are skipped: "5511987654321" gives DDD "11" and FONE
            // "98765-4321". A shorter number yields shorter or empty pieces instead of an error.
            ddd = phone.mid(2, 2);
            fone = phone.mid(4, 5) + "-" + phone.mid(9, 5);
        }
    }
    h.emplace_back("DDD", ddd);
    h.emplace_back("FONE", fone);
    h.emplace_back("CODCLIIFOOD",
                   present(order, "customer.id") ? text(order, "customer.id") : nullText());
    h.emplace_back("OBS", present(order, "extraInfo") ? text(order, "extraInfo") : nullText());
    // Checked here so the error names createdAt before dateTime() parses it.
    if (!present(order, "createdAt"))
        throw ImportError("campo obrigatório ausente: createdAt");
    h.emplace_back("DATAHORAPEDIDO", dateTime(order, "createdAt"));

    const QString type = text(order, "type");
    // Only DELIVERY and TAKEOUT fill the service columns, and dateTime() then makes the matching
    // time member required. Any other type leaves the three columns null and DATAHORAENTREGA a
    // typed null date-time.
    if (type == "DELIVERY" || type == "TAKEOUT") {
        const bool delivery = type == "DELIVERY";
        const char* when =
            delivery ? "delivery.estimatedDeliveryDateTime" : "takeout.takeoutDateTime";
        h.emplace_back("ENTREGAR", delivery ? "S" : "N");
        h.emplace_back("TIPOPEDIDO", delivery ? "ENTREGAR" : "RETIRAR");
        h.emplace_back("TIPOATENDIMENTO", "E");
        h.emplace_back("DATAHORAENTREGA", dateTime(order, when));
    } else {
        for (const char* column : {"ENTREGAR", "TIPOPEDIDO", "TIPOATENDIMENTO"})
            h.emplace_back(column, nullText());
        h.emplace_back("DATAHORAENTREGA", QVariant(QMetaType(QMetaType::QDateTime)));
    }

    // Parvela Delivery names the street, number and neighborhood members differently from the
    // other two services; each address column is null when its member is absent.
    const bool gd = code == "GD";
    const auto address = [&](const char* column, const char* member) {
        const QByteArray path = QByteArray("delivery.deliveryAddress.") + member;
        h.emplace_back(column, present(order, path.constData()) ? text(order, path.constData())
                                                                : nullText());
    };
    address("END", gd ? "streetName" : "street");
    address("NUM", gd ? "streetNumber" : "number");
    address("BAIRRO", gd ? "neighborhood" : "district");
    address("CIDADE", "city");
    h.emplace_back("UF", present(order, "delivery.deliveryAddress.state")
                             ? ConverterUF(text(order, "delivery.deliveryAddress.state"))
                             : nullText());
    address("REFERENCIA", "reference");
    address("COMPL", "complement");
    address("CEP", "postalCode");

    std::optional<double> servico;
    const Json& fees = at(order, "otherFees");
    // Only the first fee is inspected, and only when it is named DELIVERY_FEE, so a delivery fee
    // listed second leaves SERVICO null.
    if (fees.is_array() && !fees.empty() && text(fees[0], "name") == "DELIVERY_FEE")
        servico = number(fees[0], "price.value");
    h.emplace_back("SERVICO", nullable(servico));
    const auto itemsPrice = number(order, "total.itemsPrice.value");
    const auto otherFees = number(order, "total.otherFees.value");
    h.emplace_back("PRODUTOS", nullable(itemsPrice));
    h.emplace_back("DESCONTO", required(order, "total.discount.value"));
    std::optional<double> valor;
    // Other fees count as 0 when missing: an items price of 50 and fees of 7 give 57. Without an
    // items price, VALOR is null even when fees are present.
    if (itemsPrice)
        valor = *itemsPrice + otherFees.value_or(0);
    h.emplace_back("VALOR", nullable(valor));
    const double orderAmount = required(order, "total.orderAmount.value");
    h.emplace_back("VALORPAGO", orderAmount);

    const Json& methods = at(order, "payments.methods");
    if (!methods.is_array() || methods.empty() || !methods[0].is_object())
        throw ImportError("campo obrigatório ausente: payments.methods");
    const Json& method = methods[0];
    const auto changeFor = number(method, "changeFor");
    // A positive changeFor means cash with change. Then value is not required and TROCO is
    // changeFor minus value, e.g. 100 − 57 = 43; otherwise value is required and TROCO is null.
    const bool withChange = changeFor && *changeFor > 0;
    const double methodValue = withChange ? 0 : required(method, "value");
    h.emplace_back("TROCO", withChange ? QVariant(*changeFor - number(method, "value").value_or(0))
                                       : QVariant(QMetaType(QMetaType::Double)));

    // The lines: items and their options in document order; CODPAI is a line position.
    const Json& items = at(order, "items");
    // Absent items give an order with no lines; items present but not a list is an error.
    if (!items.is_null() && !items.is_array())
        throw ImportError("items não é uma lista");
    // counter numbers CODITEM from 1 across items and options alike, so it always equals the row's
    // 1-based position in doc.lines.
    int counter = 0;
    bool unknownProduct = false;
    for (const Json& item : items.is_array() ? items : Json::array()) {
        const Product p = product(db, text(item, "externalCode"), log);
        unknownProduct = unknownProduct || p.tipo == "X";
        const double quantity = number(item, "quantity").value_or(0);
        // Modes M and S mark a composed product, and M, S, N and T a priced one. A line with any
        // other mode, including an unknown product whose mode is empty, gets a null VALOR and no
        // IFOOD column.
        const bool composed = p.mode == "M" || p.mode == "S";
        const bool priced = composed || p.mode == "N" || p.mode == "T";
        Columns line{{"CODITEM", ++counter}, {"NOME", text(item, "name")}};
        line.emplace_back(
            "VALOR", priced
                         ? QVariant(round2(number(item, "unitPrice.value").value_or(0) * quantity))
                         : QVariant(QMetaType(QMetaType::Double)));
        line.emplace_back("QUANT", quantity);
        line.emplace_back("CODCARDAPIO", p.codCardapio);
        line.emplace_back("OBS", present(item, "specialInstructions")
                                     ? text(item, "specialInstructions")
                                     : nullText());
        line.emplace_back("TIPO", p.tipo);
        line.emplace_back("CODPAI", 0);
        if (priced)
            line.emplace_back("IFOOD", composed ? "S" : "N");
        if (composed) {
            line.emplace_back("PRODMODO", p.mode);
            line.emplace_back("CALCPRECOPROD", "S");
        }
        doc.lines.push_back(std::move(line));
        // parent holds the 1-based position of the item just added, the value option rows store in
        // CODPAI.
        qlonglong parent = qlonglong(doc.lines.size());

        const Json& options = jsonMember(item, "options");
        if (!options.is_array())
            continue;
        // When no option carries a name, the whole options list is skipped and none of them
        // becomes a line.
        bool named = false;
        for (const Json& option : options)
            named = named || present(option, "name");
        if (!named)
            continue;
        for (const Json& option : options) {
            const Product o = product(db, text(option, "externalCode"), log);
            unknownProduct = unknownProduct || o.tipo == "X";
            const double optionQuantity = number(option, "quantity").value_or(0);
            // MisterCheff prices an option by its own quantity, the others by the item's: a unit
            // price of 1.5 with option quantity 1 and item quantity 2 gives 1.50 for MC and 3.00
            // otherwise.
            const double times = code == "MC" ? optionQuantity : quantity;
            Columns row{{"CODITEM", ++counter},
                        {"NOME", text(option, "name")},
                        {"VALOR", round2(number(option, "unitPrice.value").value_or(0) * times)},
                        {"QUANT", optionQuantity},
                        {"CODCARDAPIO", o.codCardapio},
                        {"TIPO", o.tipo}};
            // Option types decide nesting: P is top-level and becomes the parent of the options
            // after it, C and D hang under the current parent, and any other type writes no
            // CODPAI. For example, an item at 1, then C at 2 (CODPAI 1), P at 3 (CODPAI 0), D at 4
            // (CODPAI 3).
            if (o.tipo == "P")
                row.emplace_back("CODPAI", 0);
            else if (o.tipo == "C" || o.tipo == "D")
                row.emplace_back("CODPAI", parent);
            if (o.tipo == "P" && p.mode == "S")
                row.emplace_back("CALCPRECOPROD", "S");
            doc.lines.push_back(std::move(row));
            if (o.tipo == "P")
                parent = qlonglong(doc.lines.size());
        }
    }
    // An order holding an unknown product keeps its prices as received; so does every
    // MisterCheff order.
    if (unknownProduct || code == "MC")
        doc.priceLines = [](const QSqlDatabase&, qlonglong) {};
    else
        doc.priceLines = CalcPrecoProdOD;

    // The payment, from the first method.
    const QString info = text(method, "methodInfo").toUpper();
    QString payCode, payName;
    // Split at the first '|': "ABC|cartão crédito" gives CODE "ABC" and NOME "CARTÃO CRÉDITO".
    // Without a bar CODE stays empty and NOME is the whole text, cut to 20 characters.
    const qsizetype bar = info.indexOf('|');
    if (bar < 0) {
        payName = info.left(20);
    } else {
        payCode = info.left(bar);
        payName = info.mid(bar + 1).left(20);
    }
    // prepaid wins over pending, and when neither is positive PREPAGO stays null.
    QVariant prepago = nullText();
    if (number(order, "payments.prepaid").value_or(0) > 0)
        prepago = "S";
    else if (number(order, "payments.pending").value_or(0) > 0)
        prepago = "N";
    // An empty methodInfo nulls NOME, CODE and TIPO and skips the payment type lookup. VALORPAGO
    // is the change-for amount when change is due, else the method's value.
    doc.payments.push_back(
        {{"NOME", info.isEmpty() ? nullText() : QVariant(payName)},
         {"CODE", info.isEmpty() ? nullText() : QVariant(payCode)},
         {"VALOR", orderAmount},
         {"VALORPAGO", withChange ? *changeFor : methodValue},
         {"PREPAGO", prepago},
         {"CODPAGPARVELA", 1},
         {"TROCO", changeFor.value_or(0)},
         {"TIPO", info.isEmpty() ? nullText() : QVariant(ConsultaTipoPag(db, payCode, code))}});
    return doc;
}

} // namespace vornic::opendelivery
