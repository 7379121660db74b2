/*
 * Turns one iFood order document into an OrderDocument and writes it through the order writer.
 * orderSums totals the benefits and fees first, and headerColumns and addPayments both use those
 * sums. writeItems feeds the items to LineCollector, which gathers lines and caches product
 * lookups. addPayments runs after the header is built, because it may overwrite the header's
 * VALORPAGO and add TROCO. importOrder catches every failure and returns it as error text with ok
 * false.
 */
#include "connectors/ifood/IfoodImport.h"

#include "connectors/ifood/IfoodItems.h"
#include "connectors/ifood/IfoodTime.h"
#include "store/ColumnSizes.h"
#include "store/Dataset.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/Lookups.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"

#include <QHash>

namespace vornic::ifood {

namespace {

using Json = nlohmann::ordered_json;

// The items of the order as lines of its document. A line's provisional key is its position,
// which the writer turns into the parent's real key.
class LineCollector : public ItemSink {
public:
    // Keeps references to the lines vector and the log function, so both must outlive the
    // collector.
    LineCollector(const QSqlDatabase& db, std::vector<Columns>& lines, const LogFn& log)
        : db_(db), lines_(lines), log_(log) {}

    // Returns the 1-based count of lines after the push, which is the line's provisional key. A
    // child's CODPAI refers to that number. A non-numeric CODCARDAPIO is stored as 0, and TIPO
    // keeps only its first character.
    qlonglong insert(const ItemRow& row) override {
        bool numeric = false;
        const qlonglong cardapio = row.codCardapio.toLongLong(&numeric);
        lines_.push_back({{"CODITEM", row.codItem},
                          {"NOME", row.nome},
                          {"VALOR", money(row.valor)},
                          {"QUANT", row.quant},
                          {"CODCARDAPIO", numeric ? cardapio : 0},
                          {"CODPAI", row.codPai},
                          {"OBS", row.obs},
                          {"IFOOD", row.ifood},
                          {"TIPO", row.tipo.left(1)},
                          {"CALCPRECOPROD", row.calcPrecoProd},
                          {"PRODMODO", row.prodModo}});
        return static_cast<qlonglong>(lines_.size());
    }

    // Each product is looked up once per order.
    Product product(const QString& code) override {
        // Misses are cached as well, so an unknown code queries the database once and then returns
        // the default product each time.
        auto it = products_.constFind(code);
        if (it != products_.constEnd())
            return *it;
        // The default is tipo "X" with exists false, and it is returned when no row is found or
        // every row is deleted.
        Product p;
        p.tipo = "X";
        Sql sql(db_,
                "Select NOME, PRECO, PRODMODO, TIPO, DEL from produtos where CODPERS=:codpers;");
        sql.bind(":codpers", code).exec();
        while (sql.next()) {
            // The first row found gives PRODMODO. The first row that is not deleted then replaces
            // name, price, mode and type, and later rows change nothing.
            if (p.modo.isEmpty())
                p.modo = sql.text("PRODMODO");
            if (sql.text("DEL") == "N" && !p.exists) {
                p.exists = true;
                p.nome = sql.text("NOME");
                p.preco = sql.value("PRECO").toDouble();
                p.modo = sql.text("PRODMODO");
                p.tipo = sql.text("TIPO");
            }
        }
        products_.insert(code, p);
        return p;
    }

    void log(const QString& line) override { log_(line); }

private:
    QSqlDatabase db_;
    std::vector<Columns>& lines_;
    const LogFn& log_;
    QHash<QString, Product> products_;
};

struct Sums {
    double benefits = 0, ifoodPaid = 0, merchantPaid = 0, extraFee = 0;
};

// For example, a benefit worth 10 sponsored 6 by IFOOD and 4 by MERCHANT gives benefits 10,
// ifoodPaid 6 and merchantPaid 4. Sponsors with other names count only in benefits.
Sums orderSums(const Json& order) {
    Sums s;
    for (const Json& benefit :
         jsonMember(order, "benefits").is_array() ? jsonMember(order, "benefits") : Json::array()) {
        s.benefits += jsonNumber(benefit, "value");
        const Json& sponsors = jsonMember(benefit, "sponsorshipValues");
        if (!sponsors.is_array())
            continue;
        for (const Json& sponsor : sponsors) {
            if (jsonString(sponsor, "name") == "IFOOD")
                s.ifoodPaid += jsonNumber(sponsor, "value");
            else if (jsonString(sponsor, "name") == "MERCHANT")
                s.merchantPaid += jsonNumber(sponsor, "value");
        }
    }
    const Json& fees = jsonMember(order, "additionalFees");
    if (fees.is_array())
        for (const Json& fee : fees)
            if (fee.is_object() && fee.contains("type"))
                s.extraFee = jsonNumber(fee, "value");
    return s;
}

Columns headerColumns(const QString& orderId, const Json& order, const Sums& sums,
                      const QString& fuso, const LogFn& log) {
    const Json& total = jsonMember(order, "total");
    const Json& customer = jsonMember(order, "customer");
    const double orderAmount = jsonNumber(total, "orderAmount");
    // For example, orderAmount 50, benefits 10 and merchantPaid 4 give VALOR "60.00" and VALORPAGO
    // "56.00". addPayments may replace VALORPAGO later when cash comes with change.
    Columns h{
        {"CODPEDIDOCURTO", jsonString(order, "displayId")},
        {"PRODUTOS", money(jsonNumber(total, "subTotal"))},
        {"SERVICO", money(jsonNumber(total, "deliveryFee") + sums.extraFee)},
        {"DESCONTO", money(sums.merchantPaid)},
        {"VALOR", money(orderAmount + sums.benefits)},
        {"VALORPAGO", money(orderAmount + sums.benefits - sums.merchantPaid)},
        {"CODCLIIFOOD", jsonString(customer, "id")},
        {"CLIENTE", jsonString(customer, "name").left(44)},
        {"NDOC", jsonString(customer, "documentNumber")},
    };
    const Json& phone = jsonMember(customer, "phone");
    if (phone.is_null())
        log("(IFOOD) - Pedido " + orderId + " sem telefone do cliente.");
    // Spaces are removed before the cut to 11 characters. A missing phone gives an empty text, and
    // the order is still imported.
    h.emplace_back("FONE", jsonString(phone, "number").remove(' ').left(11).trimmed());
    bool numeric = false;
    const qlonglong localizer = jsonString(phone, "localizer").toLongLong(&numeric);
    // A localizer that is not a number is stored as null.
    h.emplace_back("IDPEDIDOTMP", numeric ? QVariant(localizer) : QVariant());

    const Json& delivery = jsonMember(order, "delivery");
    const Json& address = jsonMember(delivery, "deliveryAddress");
    // When the order has no delivery object, every address column is null rather than empty text.
    // Only END is cut, to 254 characters.
    auto addressField = [&](const char* column, const char* name, int maxChars = 0) {
        if (!delivery.is_object()) {
            h.emplace_back(column, QVariant());
            return;
        }
        const QString value = jsonString(address, name);
        h.emplace_back(column, maxChars > 0 ? value.left(maxChars) : value);
    };
    addressField("END", "streetName", 254);
    addressField("NUM", "streetNumber");
    addressField("COMPL", "complement");
    addressField("BAIRRO", "neighborhood");
    addressField("CIDADE", "city");
    addressField("UF", "state");
    addressField("CEP", "postalCode");
    addressField("REFERENCIA", "reference");

    QVariant entregar, tipoPedido;
    // An unknown orderType leaves both ENTREGAR and TIPOPEDIDO null. An INDOOR mode other than
    // DEFAULT or TABLE leaves TIPOPEDIDO null.
    const QString type = jsonString(order, "orderType");
    if (type == "DELIVERY") {
        entregar = "S";
        tipoPedido = "ENTREGA";
    } else if (type == "PICKUP") {
        entregar = "N";
        tipoPedido = "LOCAL";
    } else if (type == "TAKEOUT") {
        entregar = "N";
        tipoPedido = "RETIRAR";
    } else if (type == "INDOOR") {
        entregar = "N";
        const Json& indoor = jsonMember(order, "indoor");
        if (jsonString(indoor, "mode") == "DEFAULT")
            tipoPedido = "BALCAO";
        else if (jsonString(indoor, "mode") == "TABLE")
            tipoPedido = jsonString(indoor, "table").toUpper();
    }
    const bool scheduled = jsonString(order, "orderTiming") == "SCHEDULED";
    QVariant deliveryTime;
    // DATAHORAENTREGA is set only for scheduled orders whose deliveryDateTimeEnd converts to a
    // valid local time.
    if (scheduled) {
        const QDateTime end =
            localTime(jsonString(jsonMember(order, "schedule"), "deliveryDateTimeEnd"), fuso);
        if (end.isValid())
            deliveryTime = end.toString("yyyy-MM-dd HH:mm:ss");
    }
    h.emplace_back("ENTREGAR", entregar);
    h.emplace_back("TIPOATENDIMENTO", scheduled ? "A" : "E");
    h.emplace_back("OBS", sums.merchantPaid > 0
                              ? "Voucher Restaurante R$" + money(sums.merchantPaid)
                              : QString(""));
    h.emplace_back("TIPOPEDIDO", tipoPedido);
    h.emplace_back("DATAHORAENTREGA", deliveryTime);
    return h;
}

// The payments, and the header's change and amount received when there is cash with change.
void addPayments(OrderDocument& doc, const QString& orderId, const Json& order, const Sums& sums,
                 const LogFn& log) {
    const Json& payments = jsonMember(order, "payments");
    const Json& methods = jsonMember(payments, "methods");
    const QString prepaid = jsonText(jsonMember(payments, "prepaid")) == "1" ? "S" : "N";
    double paidOther = 0, changeTotal = 0;
    for (const Json& method : methods.is_array() ? methods : Json::array()) {
        const QString name = jsonString(method, "method");
        const QString type = jsonString(method, "type");
        const Json& card = jsonMember(method, "card");
        if (name.isEmpty())
            log("(IFOOD) - Pedido " + orderId + ": pagamento sem \"method\".");
        else if (name != "CASH" && card.is_null())
            log("(IFOOD) - Pedido " + orderId + ": pagamento " + name + " sem \"card\".");
        // For example, method "CREDIT", type "ONLINE" and brand "MASTER CARD" give
        // "CREONLMASTERCARD". Cash keeps only the first six characters.
        QString code = name.left(3) + type.left(3);
        if (name != "CASH")
            code += jsonString(card, "brand").remove(' ');
        const double value = jsonNumber(method, "value");
        double changeFor = 0;
        // A cash method counts its changeFor toward the amount received instead of its value.
        // Every other method counts its value.
        if (jsonMember(method, "cash").is_object()) {
            changeFor = jsonNumber(jsonMember(method, "cash"), "changeFor");
            changeTotal += changeFor;
        } else {
            paidOther += value;
        }
        doc.payments.push_back(
            {{"NOME", name},
             {"CODE", code},
             {"VALOR", money(value)},
             {"VALORPAGO", changeFor != 0 ? money(changeFor) : money(value)},
             {"PREPAGO", prepaid},
             {"CODPAGPARVELA", 1},
             {"TROCO", changeFor},
             {"BANDEIRA", card.is_object() ? QVariant(jsonString(card, "brand")) : QVariant()}});
    }
    // The part of the benefits sponsored by iFood becomes a prepaid payment line of its own.
    if (sums.ifoodPaid > 0)
        doc.payments.push_back({{"NOME", "VOUCHER_IFOOD"},
                                {"CODE", "VOUCHER_IFOOD"},
                                {"VALOR", sums.ifoodPaid},
                                {"VALORPAGO", sums.ifoodPaid},
                                {"PREPAGO", "S"},
                                {"CODPAGPARVELA", 1},
                                {"TROCO", 0},
                                {"TIPO", "D"}});
    // For example, cash worth 40 with change for 50, plus a card paying 20, on an orderAmount of
    // 60 gives received 70. VALORPAGO becomes 70 and TROCO 10. When received does not exceed the
    // amount, TROCO is null.
    const double received = paidOther + changeTotal;
    if (changeTotal > 0) {
        const double amount = jsonNumber(jsonMember(order, "total"), "orderAmount");
        for (auto& [column, value] : doc.header)
            if (column == "VALORPAGO")
                value = received;
        doc.header.emplace_back("TROCO",
                                amount < received ? QVariant(received - amount) : QVariant());
    }
}

} // namespace

// Always two decimals. For example, 12.5 gives "12.50".
QString money(double value) {
    return QString::number(value, 'f', 2);
}

// The returned collector holds references to lines and log, so the caller must keep both alive
// while using it.
std::unique_ptr<ItemSink> lineCollector(const QSqlDatabase& db, std::vector<Columns>& lines,
                                        const LogFn& log) {
    return std::make_unique<LineCollector>(db, lines, log);
}

ImportOutcome importOrder(const QSqlDatabase& db, const QString& orderId, const Json& order,
                          const QString& rawJson, const QString& fuso, const LogFn& log,
                          const Columns* reimportRow) {
    ImportOutcome outcome;
    if (!order.is_object()) {
        outcome.error = "(IFOOD) - Pedido " + orderId + ": documento do pedido inválido.";
        return outcome;
    }
    const Json& customer = jsonMember(order, "customer");
    // The wording of this error is what GetPedidoIF30 matches to show the operator a message.
    if (!customer.is_object() || !customer.contains("id")) {
        outcome.error = "Não foi possivel importar o pedido, ID do cliente não localizado no JSON.";
        return outcome;
    }
    try {
        const Sums sums = orderSums(order);
        OrderDocument doc;
        doc.platform = "IF";
        doc.codPedido = orderId;
        doc.header = headerColumns(orderId, order, sums, fuso, log);
        LineCollector lines(db, doc.lines, log);
        // Items are written before sumComplementsIntoParents is set and the payments are added.
        // The writer then receives the complete document in one call.
        writeItems(jsonMember(order, "items"), lines);
        doc.sumComplementsIntoParents = true;
        addPayments(doc, orderId, order, sums, log);
        doc.rawJson = rawJson;
        const qlonglong cod =
            reimportRow ? reimportOrder(db, doc, *reimportRow, log) : writeOrder(db, doc, log);
        outcome.ok = true;
        outcome.order.cod = cod;
        outcome.order.customer = jsonString(customer, "name");
        outcome.order.displayId = jsonString(order, "displayId");
        outcome.order.orderAmount = jsonNumber(jsonMember(order, "total"), "orderAmount");
        outcome.order.scheduled = jsonString(order, "orderTiming") == "SCHEDULED";
    } catch (const DbError& e) {
        outcome.error = "(IFOOD) - Pedido " + orderId + " não importado: " + e.describe();
    } catch (const std::exception& e) {
        outcome.error = "(IFOOD) - Pedido " + orderId + " não importado: " + e.what();
    }
    return outcome;
}

} // namespace vornic::ifood
