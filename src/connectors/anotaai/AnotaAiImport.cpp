/*
 * Turns one Anota AI order object into an OrderDocument: header columns, item lines with their
 * sub-items, and payment rows. Items and sub-items go through OrderLines. OrderLines looks up each
 * externalId's mode, type and menu code, gives back the written line's id so it can serve as
 * CODPAI, and collects the rows until take(). An ImportError anywhere rejects the whole order. A
 * PartError only drops the remaining sub-items of one item. Bundle items are handed to
 * expandBundle and get no line of their own.
 */
#include "connectors/anotaai/AnotaAiImport.h"

#include "connectors/anotaai/AnotaAiCombos.h"
#include "store/LocalTime.h"
#include "store/Lookups.h"

namespace vornic::anotaai {

namespace {

// Every date column is written in this format after the shift for the time zone.
const QString kStamp = "yyyy-MM-dd HH:mm:ss";

const Json& member(const Json& object, const char* name) {
    // Missing members resolve to this one static null, so the returned reference stays valid and
    // callers can test is_null or is_array.
    static const Json none;
    return object.is_object() && object.contains(name) ? object[name] : none;
}

QString requiredText(const Json& object, const char* name) {
    // Only presence is checked, so an empty value passes. _id is checked for emptiness separately.
    if (!has(object, name))
        throw ImportError(std::string("campo obrigatório ausente: ") + name);
    return textOf(object, name);
}

QString time(const Json& order, const char* name, const QString& fuso) {
    const QString text = requiredText(order, name);
    // The text is shifted by the configured fuso. An unreadable date rejects the order rather than
    // storing an empty date.
    const QDateTime at = fusoShifted(text, fuso);
    if (!at.isValid())
        throw ImportError(std::string("data inválida em ") + name + ": " + text.toStdString());
    return at.toString(kStamp);
}

// IFOOD, PRODMODO and CALCPRECOPROD of a product line by its mode.
void modeFlags(Columns& row, const QString& mode) {
    // "M" gives S/M/S, "S" gives S/S/null, and any other mode, including the empty one passed for
    // fractions and non-product lines, gives N/N/null.
    if (mode == "M") {
        row.insert(row.end(), {{"IFOOD", "S"}, {"PRODMODO", "M"}, {"CALCPRECOPROD", "S"}});
    } else if (mode == "S") {
        row.insert(row.end(), {{"IFOOD", "S"}, {"PRODMODO", "S"}, {"CALCPRECOPROD", nullText()}});
    } else {
        row.insert(row.end(), {{"IFOOD", "N"}, {"PRODMODO", "N"}, {"CALCPRECOPROD", nullText()}});
    }
}

// json refers into the order document, which must outlive the Item. quantity keeps the raw number
// and x the integer from requiredQuantity.
struct Item {
    const Json& json;
    QString name, code, observation, mode;
    double quantity = 0;
    int x = 0;
    int version = 1;
};

// The value of a sub-item line by the mode m and kind k it is read with.
double subValue(const Item& item, const Json& sub, const QString& m, const QString& k,
                int flavours) {
    // quantity is read before the kind is examined, so a sub-item without it fails as a PartError
    // whatever its kind.
    const double q = required<PartError>(sub, "quantity");
    const auto get = [&](const char* name) { return required<PartError>(sub, name); };
    if (item.version == 1) {
        if (m == "M" && k == "flavor")
            return flavours > 0 ? get("totalPrice") / flavours : 0;
        if ((m == "M" && k == "edge") || (k == "extra" && (m == "S" || m == "M")))
            return get("new_unitPrice");
        if (m == "S" && k == "flavor")
            return 0;
        if (m == "S" && k == "edge")
            return get("totalPrice");
        // A version 1 choice with new_totalPrice 3 on an item of quantity 2 is worth 6.
        return get("new_totalPrice") * item.x;
    }
    if (m == "S" && k == "extra")
        return get("price");
    if (m == "M" && k == "extra")
        return get("total");
    // A version 2 choice with price 2, quantity 3 and item quantity 2 is worth 2 × 2 × 3 = 12.
    return get("price") * item.x * q;
}

void addSubItems(OrderLines& lines, const Item& item, qlonglong parent, const LogFn& pane) {
    const Json& subs = member(item.json, "subItems");
    // An item without subItems gets no sub-lines. A non-list is logged and skipped, and the item
    // line stays.
    if (subs.is_null())
        return;
    if (!subs.is_array()) {
        lines.log("\"subItems\" do item " + item.name + " não é uma lista; ignorado.");
        return;
    }
    int flavours = 0;
    // Flavours are counted over all sub-items first, so each flavour's share is known before any
    // of them is written.
    for (const Json& sub : subs)
        if (textOf(sub, "externalCode") == "flavor")
            ++flavours;
    const bool ownModel = has(item.json, "priceModel");
    QString m = item.mode;
    int position = 0;
    try {
        for (const Json& sub : subs) {
            ++position;
            if (!sub.is_object())
                throw PartError("complemento não é um objeto");
            const QString name = textOf(sub, "name");
            const QString price = textOf(sub, item.version == 1 ? "totalPrice" : "total");
            if (pane)
                pane(" - " + name + " - " + price);
            const QString c = textOf(sub, "externalId", "0");
            const QString k = textOf(sub, "externalCode");
            // With priceModel, every sub-item starts from that model. In version 1 without it, the
            // item's mode is restored each time. In version 2 without it, a mode taken from an
            // earlier product choice carries on to the sub-items after it.
            if (ownModel || item.version == 1)
                m = ownModel ? textOf(item.json, "priceModel") : item.mode;
            const QString y = lines.type(c);
            if (item.version == 2 && y == "P")
                m = lines.mode(c, "X");
            // A sub-item quantity of 2 on an item of quantity 3 is written as 6.
            const double quantity = required<PartError>(sub, "quantity") * item.x;
            Columns row{{"NOME", name},
                        {"VALOR", subValue(item, sub, m, k, flavours)},
                        {"QUANT", quantity},
                        {"CODCARDAPIO", lines.menuCode(c)},
                        {"CODPAI", parent}};
            // For an item with code "0", such as a fraction or one without externalId, the item
            // line carries no OBS. Its observation goes instead to each coded sub-item that has
            // none of its own.
            const bool itemObservation = item.code == "0" && !item.observation.isEmpty() &&
                                         c != "0" && !has(sub, "observation");
            row.emplace_back("OBS",
                             itemObservation ? item.observation : textOf(sub, "observation"));
            row.emplace_back("TIPO", y);
            // Mode flags apply only to product sub-items read as "M" or "S". Every other sub-item
            // gets the N/N/null flags.
            modeFlags(row, y == "P" && (m == "M" || m == "S") ? m : QString());
            const qlonglong written = lines.add(std::move(row));
            // A product among the choices takes the choices that follow it.
            if (item.version == 2 && y == "P")
                parent = written;
        }
    } catch (const PartError& e) {
        // position counts from 1. Rows already added stay in the order.
        lines.log("complemento " + QString::number(position) + " do item " + item.name + ": " +
                  QString::fromUtf8(e.what()) + "; os complementos seguintes foram ignorados.");
    }
}

void addItem(OrderLines& lines, const Json& json, int version, const LogFn& pane) {
    if (!json.is_object())
        throw ImportError("item não é um objeto");
    Item item{json,
              requiredText(json, "name"),
              textOf(json, "externalId", "0"),
              textOf(json, "observation"),
              {}};
    item.version = version;
    item.quantity = required<ImportError>(json, "quantity");
    item.x = requiredQuantity<ImportError>(json, "quantity");
    const QString marker = item.code.toUpper();
    // The markers are compared in upper case, so "combo" and "Flex" are recognised too. Each one
    // stands for no product of its own, so the item's code becomes "0".
    const bool fraction = marker == "F";
    if (fraction || marker == "COMBO" || marker == "PROMO" || marker == "FLEX")
        item.code = "0";
    item.mode = lines.mode(item.code, "");
    if (marker == "COMBO" || marker == "PROMO" || marker == "FLEX") {
        // A bundle writes only the rows expandBundle makes from its sub-items. The item's quantity
        // goes in as X.
        expandBundle(lines,
                     {marker == "FLEX" ? BundleKind::Flex : BundleKind::Combo, item.name, version,
                      item.x, item.observation},
                     member(json, "subItems"));
        return;
    }
    // Only an unknown menu version leaves VALOR null. A fraction line is always priced 0.
    QVariant value = nullNumber();
    if (fraction)
        value = 0.0;
    else if (version == 1)
        value = item.mode == "S" || item.mode == "M"
                    ? required<ImportError>(json, "totalPrice")
                    : required<ImportError>(json, "new_unitPrice") * item.quantity;
    else if (version == 2)
        value = item.mode == "S" || item.mode == "M"
                    ? required<ImportError>(json, "total")
                    : required<ImportError>(json, "price") * item.quantity;
    Columns row{{"NOME", item.name},
                {"VALOR", value},
                {"QUANT", item.quantity},
                {"CODCARDAPIO", lines.menuCode(item.code)},
                {"CODPAI", 0},
                {"OBS", item.code != "0" ? item.observation : QString()}};
    modeFlags(row, fraction ? QString() : item.mode);
    row.emplace_back("TIPO", fraction ? QString("F") : lines.type(item.code));
    const qlonglong parent = lines.add(std::move(row));
    // Unknown menu versions write the item line alone, as the log at the start of the import
    // warns.
    if (version == 1 || version == 2)
        addSubItems(lines, item, parent, pane);
}

} // namespace

const Json& orderOf(const Json& document) {
    const Json& info = member(document, "info");
    return info.is_object() ? info : document;
}

OrderDocument GetPedidoNovoAA(const QSqlDatabase& db, const Json& order, const QString& rawJson,
                              const QString& fuso, const LogFn& log, const LogFn& pane) {
    if (!order.is_object())
        throw ImportError("o pedido não é um objeto JSON");
    OrderDocument doc;
    doc.platform = "AA";
    doc.codPedido = requiredText(order, "_id").trimmed();
    // An _id of only spaces passes requiredText but is empty after trimming, so it is rejected
    // here.
    if (doc.codPedido.isEmpty())
        throw ImportError("campo obrigatório ausente: _id");
    doc.rawJson = rawJson;
    OrderLines lines(db, doc.codPedido, log);

    int version = 1;
    // Without menu_version the order is read as version 1. A value that is not a number becomes 0,
    // which is unknown.
    if (has(order, "menu_version")) {
        const auto v = numberOf(order["menu_version"]);
        version = v ? int(*v) : 0;
    }
    if (version != 1 && version != 2)
        lines.log("menu_version " + textOf(order, "menu_version") +
                  " desconhecida: itens sem valor e sem complementos.");

    const double total = required<ImportError>(order, "total");
    const double fee = required<ImportError>(order, "deliveryFee");
    const Json& discounts = member(order, "discounts");
    if (!discounts.is_array())
        throw ImportError("campo obrigatório ausente: discounts");
    double discount = 0;
    // Each discount's amount is added up. An element without a numeric amount adds 0.
    for (const Json& d : discounts)
        discount += numberOf(member(d, "amount")).value_or(0);

    Columns& h = doc.header;
    h.emplace_back("CODPEDIDOCURTO", has(order, "shortReference")
                                         ? QVariant(textOf(order, "shortReference"))
                                         : nullText());
    h.emplace_back("DATAHORAPEDIDO", time(order, "createdAt", fuso));
    h.emplace_back("DATAHORAENTREGA", time(order, "time_max", fuso));
    // total is taken as already net of discounts: total 50, discount 5 and fee 7 give PRODUTOS 48
    // and VALOR 55.
    h.emplace_back("PRODUTOS", total + discount - fee);
    h.emplace_back("SERVICO", fee);
    h.emplace_back("VALOR", total + discount);
    if (discount > 0)
        h.emplace_back("DESCONTO", discount);
    h.emplace_back("TIPOATENDIMENTO", "E");

    const QString type = requiredText(order, "type");
    // Types other than these four leave ENTREGAR unset.
    if (type == "DELIVERY")
        h.emplace_back("ENTREGAR", "S");
    else if (type == "PICKUP" || type == "TAKE" || type == "LOCAL")
        h.emplace_back("ENTREGAR", "N");
    if (type == "LOCAL") {
        const QString table = textOf(order, "qr_description");
        // Without qr_description the column is "LOCAL". An empty one leaves it null, and any other
        // value is written in upper case.
        h.emplace_back("TIPOPEDIDO", !order.contains("qr_description") ? QVariant("LOCAL")
                                     : table.isEmpty()                 ? nullText()
                                                                       : QVariant(table.toUpper()));
    }

    const Json& customer = member(order, "customer");
    h.emplace_back("CODCLIIFOOD", requiredText(customer, "id"));
    h.emplace_back("CLIENTE", requiredText(customer, "name").left(44));
    h.emplace_back("NDOC", textOf(customer, "taxPayerIdentificationNumber"));
    const QString phone = textOf(customer, "phone");
    // DDD is read before spaces are removed: "11 98765-4321" gives DDD "11" and FONE "98765-4321".
    h.emplace_back("DDD", phone.left(2));
    h.emplace_back("FONE", QString(phone).remove(' ').mid(2, 11).trimmed());

    const Json& address = member(order, "deliveryAddress");
    // The address columns are written only when deliveryAddress is present. Once it is, street,
    // number, city, state and postal code are required.
    if (!address.is_null()) {
        h.emplace_back("END", requiredText(address, "streetName").left(254));
        h.emplace_back("NUM", requiredText(address, "streetNumber").left(9));
        h.emplace_back("COMPL", textOf(address, "complement"));
        h.emplace_back("BAIRRO", has(address, "neighborhood")
                                     ? textOf(address, "neighborhood").left(59)
                                     : QString("SEM BAIRRO"));
        h.emplace_back("CIDADE", requiredText(address, "city"));
        h.emplace_back("UF", requiredText(address, "state"));
        h.emplace_back("CEP", requiredText(address, "postalCode"));
        h.emplace_back("REFERENCIA", textOf(address, "reference"));
    }

    const Json& items = member(order, "items");
    if (!items.is_array())
        throw ImportError("campo obrigatório ausente: items");
    for (const Json& item : items)
        addItem(lines, item, version, pane);
    // Rows are taken only after every item mapped, so a throwing item leaves the document without
    // lines.
    doc.lines = lines.take();

    const Json& payments = member(order, "payments");
    if (!payments.is_array())
        throw ImportError("campo obrigatório ausente: payments");
    if (payments.size() > 1)
        lines.log(QString::number(payments.size()) +
                  " pagamentos: cada um gravado com o total do pedido.");
    double change = 0; // the last payment's
    for (const Json& payment : payments) {
        // Empty, "null" and "nao precisa" mean no change, and a decimal comma is accepted: "50,00"
        // reads as 50.
        QString text = textOf(payment, "changeFor", "0").trimmed();
        if (text.isEmpty() || text == "null" || text.toLower() == "nao precisa")
            text = "0";
        text.replace(',', '.');
        bool ok = false;
        change = text.toDouble(&ok);
        if (!ok) {
            lines.log("troco \"" + text + "\" não é um valor; pedido sem troco.");
            change = 0;
        }
        // Change counts only above the total. With total 45 and changeFor 50 the row gets
        // VALORPAGO 50 and TROCO 50, while the header gets TROCO 5.
        if (change <= total)
            change = 0;
        Columns row;
        row.emplace_back("NOME", textOf(payment, "name"));
        // With cardSelected, CODE is the card or, when the card is empty, the payment code. TIPO
        // is looked up from the code. Without cardSelected, both columns are null.
        if (payment.is_object() && payment.contains("cardSelected")) {
            const QString card = textOf(payment, "cardSelected");
            const QString code = textOf(payment, "code");
            row.emplace_back("CODE", card.isEmpty() ? code : card);
            row.emplace_back("TIPO", ConsultaTipoPag(db, code, "AA"));
        } else {
            row.emplace_back("CODE", nullText());
            row.emplace_back("TIPO", nullText());
        }
        const QString prepaid = textOf(payment, "prepaid");
        // PREPAGO is "S" only for the texts "True" or "true".
        row.insert(row.end(), {{"VALOR", total},
                               {"VALORPAGO", change != 0 ? change : total},
                               {"PREPAGO", prepaid == "True" || prepaid == "true" ? "S" : "N"},
                               {"CODPAGPARVELA", 1},
                               {"TROCO", change}});
        doc.payments.push_back(std::move(row));
    }
    h.emplace_back("VALORPAGO", change != 0 ? change : total);
    if (change != 0)
        h.emplace_back("TROCO", change - total);
    return doc;
}

} // namespace vornic::anotaai
