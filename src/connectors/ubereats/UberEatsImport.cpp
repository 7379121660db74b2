/*
 * Maps one fetched Uber Eats order into an OrderDocument: the header columns, one line per cart
 * item followed by its selected modifier items, and a single cash payment. lookupsFor runs first,
 * outside any transaction, to ask the address and taxpayer services, and GetPedidoUE reads its
 * answers from OrderLookups. Amounts arrive as whole centavos and are turned into decimal values
 * through fromCentavos. Missing or malformed required fields throw ImportError, while optional
 * ones become typed null QVariants so that the columns still get their types.
 */
#include "connectors/ubereats/UberEatsImport.h"

#include "connectors/ubereats/UberEatsLookups.h"
#include "store/JsonValues.h"
#include "store/LocalTime.h"
#include "store/Lookups.h"
#include "store/TextHelpers.h"

#include <cmath>
#include <cstdlib>

namespace vornic::ubereats {

namespace {

using Json = nlohmann::ordered_json;

// A path counts as present unless jsonAt gives null for it.
bool present(const Json& object, const char* path) {
    return !jsonAt(object, path).is_null();
}

QString text(const Json& object, const char* path) {
    return jsonPathText(object, path);
}

// Typed nulls: a QVariant carrying the string or double metatype but no value, unlike an empty
// string or 0.
QVariant nullText() {
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant nullNumber() {
    return QVariant(QMetaType(QMetaType::Double));
}

QVariant textOrNull(const Json& object, const char* path) {
    return present(object, path) ? QVariant(text(object, path)) : nullText();
}

// Whole centavos as the text Dollar reads, padded so that 5 is "005" (0.05).
double fromCentavos(long long cents) {
    // Traced: cents -5 gives "005", then "-005", read as -0.05; 1234 gives "1234", read as 12.34.
    const QString digits = QString::number(std::llabs(cents)).rightJustified(3, '0');
    return Dollar(cents < 0 ? "-" + digits : digits);
}

// A missing list reads as empty, and any other non-array throws; the static empty array lets the
// result be a reference in both cases.
const Json& list(const Json& object, const char* path, const char* what) {
    const Json& value = jsonAt(object, path);
    if (!value.is_null() && !value.is_array())
        throw ImportError(std::string(what) + " não é uma lista");
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}

// Non-integral numbers are rounded, so a quantity of 2.6 becomes 3.
long long required(const Json& object, const char* path, const QString& what) {
    const auto n = jsonNumberAt(object, path);
    if (!n)
        throw ImportError((what + ": \"" + path + "\" ausente ou inválido").toStdString());
    return std::llround(*n);
}

// A code that is not a whole number is an unknown product: the integer column cannot hold it,
// and a lookup would match "12abc" to product 12.
std::pair<QVariant, QString> product(const QSqlDatabase& db, const QString& rawCode,
                                     const LogFn& log) {
    // A blank code becomes "0", so it is looked up as product 0 and not rejected.
    const QString code = rawCode.trimmed().isEmpty() ? QString("0") : rawCode.trimmed();
    bool ok = false;
    const qlonglong n = code.toLongLong(&ok);
    // Non-numeric, negative or over 2147483647 (the integer column's upper bound) codes give
    // product 0 with type "X" and a log line.
    if (!ok || n < 0 || n > 2147483647) {
        log("(Uber Eats) - Código de produto inválido \"" + code + "\": produto desconhecido.");
        return {0, "X"};
    }
    return {n, ConsultaTipo(db, QString::number(n))};
}

const QStringList kPromotions = {"FREEDELIVERY",       "FLATOFF",           "PERCENTOFF",
                                 "FREEITEM_MINBASKET", "CATEGORY_DISCOUNT", "BOGO",
                                 "MENU_ITEM_DISCOUNT"};

} // namespace

std::optional<double> centavos(const Json& object, const char* path) {
    const auto n = jsonNumberAt(object, path);
    // NaN and infinities count as missing, which also keeps llround in range.
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    return fromCentavos(std::llround(*n));
}

OrderLookups lookupsFor(const Json& order, const QString& googleBase, const QString& cnpjBase,
                        const LogFn& log) {
    OrderLookups found;
    // Only deliveries by the restaurant ask for an address; any other location type leaves
    // addressAsked false.
    if (text(order, "type") == "DELIVERY_BY_RESTAURANT") {
        const QString type = text(order, "eater.delivery.location.type");
        if (type == "STREET_ADDRESS") {
            found.addressAsked = true;
            found.place =
                GetPlaceGoogleApi(googleBase, text(order, "eater.delivery.location.latitude"),
                                  text(order, "eater.delivery.location.longitude"), {}, log);
        } else if (type == "GOOGLE_PLACE") {
            found.addressAsked = true;
            found.place = GetPlaceGoogleApi(
                googleBase, {}, {}, text(order, "eater.delivery.location.google_place_id"), log);
        }
    }
    // The presence of the key decides; the ciphertext is passed as read, even when it is empty.
    if (present(order, "eater.cpf_tax_id.key"))
        found.cpf = DecryptCpfApi(cnpjBase, text(order, "eater.cpf_tax_id.key"),
                                  text(order, "eater.cpf_tax_id.ciphertext"), log);
    return found;
}

OrderDocument GetPedidoUE(const QSqlDatabase& db, const Json& order, const QString& orderId,
                          const QString& rawJson, const QString& fuso, const QDateTime& now,
                          const OrderLookups& lookups, const LogFn& log, QStringList* pane) {
    if (!order.is_object())
        throw ImportError("o pedido não é um objeto JSON");
    OrderDocument doc;
    doc.platform = "UE";
    doc.codPedido = text(order, "id");
    if (doc.codPedido.isEmpty())
        throw ImportError("campo obrigatório ausente: id");
    if (doc.codPedido != orderId)
        throw ImportError("o pedido recebido não é o pedido pedido");
    if (text(order, "current_state") != "CREATED")
        throw ImportError(
            ("o pedido está " + text(order, "current_state") + ", não CREATED").toStdString());
    doc.rawJson = rawJson;
    const QString stamp = "yyyy-MM-dd HH:mm:ss";
    Columns& h = doc.header;

    // placed_at is shifted by the FUSO setting; an invalid result rejects the order.
    const QDateTime placed = fusoShifted(text(order, "placed_at"), fuso);
    if (!placed.isValid())
        throw ImportError("\"placed_at\" ausente ou inválido");
    const QString type = text(order, "type");
    if (type.isEmpty())
        throw ImportError("campo obrigatório ausente: type");

    h.emplace_back("CODPEDIDOCURTO", textOrNull(order, "display_id"));
    // The name is cut to 44 characters before the 7-character prefix, so CLIENTE holds at most 51.
    h.emplace_back(
        "CLIENTE",
        "(Uber) " +
            (text(order, "eater.first_name") + " " + text(order, "eater.last_name")).left(44));
    QVariant ddd = nullText(), fone = nullText();
    if (present(order, "eater.phone")) {
        const QString phone = text(order, "eater.phone");
        // By position only: zero-based characters 4 and 5 become DDD, and up to 12 characters from
        // index 6 become FONE.
        ddd = phone.mid(4, 2);
        fone = phone.mid(6, 12);
    }
    h.emplace_back("DDD", ddd);
    h.emplace_back("FONE", fone);
    const Json& eaters = jsonMember(order, "eaters");
    h.emplace_back("CODCLIIFOOD",
                   eaters.is_array() && !eaters.empty() ? textOrNull(eaters[0], "id") : nullText());
    h.emplace_back("DATAHORAPEDIDO", placed.toString(stamp));
    // No delivery time is read from the order; it is the import time plus one hour.
    h.emplace_back("DATAHORAENTREGA", now.addSecs(3600).toString(stamp));
    h.emplace_back("TIPOATENDIMENTO", "E");
    if (type == "DELIVERY_BY_RESTAURANT")
        h.emplace_back("ENTREGAR", "S");
    else if (type == "PICK_UP")
        h.emplace_back("ENTREGAR", "N");
    else
        h.emplace_back("ENTREGAR", nullText());

    if (type == "DELIVERY_BY_RESTAURANT" && lookups.addressAsked) {
        // The components by position: number, street, district, city, state, -, postal code.
        const auto component = [&](int n) { return lookups.place.value(n - 1); };
        h.emplace_back("NUM", component(1));
        h.emplace_back("END", component(2));
        h.emplace_back("BAIRRO", component(3));
        h.emplace_back("CIDADE", component(4));
        h.emplace_back("UF", component(5));
        h.emplace_back("CEP", component(7));
        h.emplace_back("COMPL", textOrNull(order, "eater.delivery.location.unit_number"));
        if (pane)
            *pane << lookups.place;
    }
    h.emplace_back("REFERENCIA", textOrNull(order, "eater.delivery.location.notes"));
    h.emplace_back("NDOC", lookups.cpf ? QVariant(*lookups.cpf) : nullText());

    // Money: whole centavos.
    double s = 0;
    const bool hasSubtotal = present(order, "payment.charges.sub_total");
    if (hasSubtotal) {
        const auto subtotal = centavos(order, "payment.charges.sub_total.amount");
        if (!subtotal)
            throw ImportError("\"payment.charges.sub_total.amount\" ausente ou inválido");
        s = *subtotal;
    }
    // A missing or invalid delivery fee counts as 0, unlike the sub_total, which throws once
    // present.
    const double f = centavos(order, "payment.charges.delivery_fee.amount").value_or(0);
    double d = 0;
    for (const Json& promotion :
         list(order, "payment.promotions.promotions", "payment.promotions.promotions"))
        if (kPromotions.contains(jsonString(promotion, "promo_type")))
            d += std::abs(centavos(promotion, "promo_discount_value").value_or(0));
    // Traced: sub_total 2500, delivery_fee 500 and one FLATOFF of -300 give s 25.00, f 5.00, d
    // 3.00, VALOR 30.00 and paid 27.00.
    const double paid = s - d + f;
    h.emplace_back("SERVICO", f);
    h.emplace_back("PRODUTOS", hasSubtotal ? QVariant(s) : nullNumber());
    h.emplace_back("DESCONTO", d > 0 ? QVariant(d) : nullNumber());
    h.emplace_back("VALOR", hasSubtotal ? QVariant(s + f) : nullNumber());
    h.emplace_back("VALORPAGO", hasSubtotal ? QVariant(paid) : nullNumber());
    // Blank or missing change adds no TROCO column; a non-numeric value is logged and left out.
    if (!text(order, "payment.change").trimmed().isEmpty()) {
        const auto change = centavos(order, "payment.change");
        if (change)
            h.emplace_back("TROCO", *change);
        else
            log("(Uber Eats) - Pedido " + doc.codPedido + ": \"payment.change\" inválido.");
    }
    QString obs;
    if (present(order, "payment.charges.cash_amount_due.amount"))
        obs = "Receber do Cliente: " +
              text(order, "payment.charges.cash_amount_due.formatted_amount") + "\r";
    if (present(order, "cart.special_instructions"))
        obs += text(order, "cart.special_instructions");
    h.emplace_back("OBS", obs.isEmpty() ? nullText() : QVariant(obs));

    // The lines: each item followed by the selected items of its modifier groups.
    int counter = 0;
    for (const Json& item : list(order, "cart.items", "cart.items")) {
        const QString title = text(item, "title");
        // counter is 0 only before the first line, so the pane gets just the first item's title
        // and the titles of all groups.
        if (pane && counter == 0)
            *pane << title;
        const long long quantity = required(item, "quantity", "item " + title);
        const long long base = required(item, "price.base_unit_price.amount", "item " + title);
        const auto [code, tipo] = product(db, text(item, "external_data"), log);
        doc.lines.push_back({{"CODITEM", ++counter},
                             {"NOME", title},
                             {"VALOR", fromCentavos(base * quantity)},
                             {"QUANT", double(quantity)},
                             {"CODCARDAPIO", code},
                             {"OBS", textOrNull(item, "special_instructions")},
                             {"TIPO", tipo},
                             {"CODPAI", 0},
                             {"IFOOD", "N"}});
        // Lines are pushed only in this loop, each with ++counter, so the item's CODITEM equals
        // the line count here and becomes the CODPAI of its modifiers.
        const qlonglong parent = qlonglong(doc.lines.size());
        for (const Json& group :
             list(item, "selected_modifier_groups", "selected_modifier_groups")) {
            // Groups and selected items without a title are skipped whole, with no check of their
            // quantity or price.
            if (!present(group, "title"))
                continue;
            if (pane)
                *pane << text(group, "title");
            for (const Json& sub : list(group, "selected_items", "selected_items")) {
                if (!present(sub, "title"))
                    continue;
                const QString name = text(sub, "title");
                const long long subQuantity = required(sub, "quantity", "complemento " + name);
                const long long subBase =
                    required(sub, "price.base_unit_price.amount", "complemento " + name);
                // Traced: parent quantity 2, modifier quantity 3 and unit price 150 give VALOR
                // 3.00 (150 × 2 centavos) and QUANT 6.
                const auto [subCode, subTipo] = product(db, text(sub, "external_data"), log);
                // Its own quantity is left out of the value, as the point of sale expects.
                doc.lines.push_back({{"CODITEM", ++counter},
                                     {"NOME", name},
                                     {"VALOR", fromCentavos(subBase * quantity)},
                                     {"QUANT", double(subQuantity * quantity)},
                                     {"CODCARDAPIO", subCode},
                                     {"TIPO", subTipo},
                                     {"CODPAI", parent}});
            }
        }
    }
    // The prices stay as received.
    doc.priceLines = [](const QSqlDatabase&, qlonglong) {};

    double troco = 0;
    // TROCO is total plus changeFor, both read as plain numbers, not through centavos; a missing
    // total is logged and used as 0.
    if (!text(order, "payment.changeFor").trimmed().isEmpty()) {
        const auto total = jsonNumberAt(order, "total");
        if (!total)
            log("(Uber Eats) - Pedido " + doc.codPedido + ": \"total\" ausente, usado 0.");
        troco = total.value_or(0) + jsonNumberAt(order, "payment.changeFor").value_or(0);
    }
    // Every Uber Eats order is one cash payment of what the customer pays.
    doc.payments.push_back({{"NOME", "DINHEIRO"},
                            {"CODE", "1"},
                            {"VALOR", paid},
                            {"VALORPAGO", paid},
                            {"PREPAGO", "N"},
                            {"CODPAGPARVELA", 1},
                            {"TROCO", troco}});
    return doc;
}

} // namespace vornic::ubereats
