/*
 * Maps one AiqFome order object onto an OrderDocument: a header of named columns, one line per
 * item followed by its complements, and a single payment row. Small readers accept numbers,
 * booleans and their texts. required and requiredFlag turn a missing or unreadable value into an
 * ImportError, which stops the import of the whole order. Optional members that are absent become
 * typed NULLs rather than empty texts. Product codes are looked up in the database passed in, and
 * anything dropped or adjusted on the way is reported through the log callback instead of thrown.
 */
#include "connectors/aiqfome/AiqFomeImport.h"

#include "store/JsonValues.h"
#include "store/Lookups.h"
#include "store/TextHelpers.h"

#include <QTime>
#include <cmath>
#include <optional>

namespace vornic::aiqfome {

namespace {

using Json = nlohmann::ordered_json;

// The one text form used for every stored date-time, both the order time and the pickup time.
const QString kStamp = "yyyy-MM-dd HH:mm:ss";

// A member counts as present when the value at its path is not JSON null.
bool has(const Json& object, const char* path) {
    return !jsonAt(object, path).is_null();
}

QString text(const Json& object, const char* path) {
    return jsonPathText(object, path);
}

// A NULL of the given type, so the writer gets a typed NULL for a missing text or amount rather
// than an empty string or a zero.
QVariant nullOf(QMetaType::Type type) {
    return QVariant(QMetaType(type));
}

QVariant textOrNull(const Json& object, const char* path) {
    return has(object, path) ? QVariant(text(object, path)) : nullOf(QMetaType::QString);
}

// A JSON number, or a number written as text ("42.50", "42,50").
std::optional<double> amount(const Json& object, const char* path) {
    const Json& value = jsonAt(object, path);
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    bool ok = false;
    const double n =
        QString::fromStdString(value.get<std::string>()).trimmed().replace(',', '.').toDouble(&ok);
    return ok && std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
}

// where prefixes the path in the error message, so a bad item quantity is reported as
// "items[].quantity".
double required(const Json& object, const char* path, const QString& where) {
    const auto n = amount(object, path);
    if (!n)
        throw ImportError(("campo obrigatório ausente ou inválido: " + where + path).toStdString());
    return *n;
}

// true/false, 1/0 or their texts.
std::optional<bool> flag(const Json& object, const char* path) {
    // Any other text, an object, an array or a null gives nullopt. An empty text is false, so only
    // a malformed value, not a blank one, makes requiredFlag throw.
    const Json& value = jsonAt(object, path);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const QString t = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
        if (t == "true" || t == "1" || t == "s")
            return true;
        if (t == "false" || t == "0" || t == "n" || t.isEmpty())
            return false;
    }
    return std::nullopt;
}

bool requiredFlag(const Json& object, const char* path) {
    const auto f = flag(object, path);
    if (!f)
        throw ImportError(std::string("campo obrigatório ausente ou inválido: ") + path);
    return *f;
}

// The product code of a line: "" is "0"; a code that is not a whole number is an unknown
// product (the column is a number).
std::pair<qlonglong, QString> product(const QSqlDatabase& db, const QString& sku,
                                      const QString& orderId, const LogFn& log) {
    // Example: a blank sku becomes "0" and is looked up as product 0. "12A", "-3" or anything
    // above 2147483647 is logged and gives code 0 with type "X", without querying the database.
    const QString code = sku.trimmed().isEmpty() ? QString("0") : sku.trimmed();
    bool ok = false;
    const qlonglong n = code.toLongLong(&ok);
    if (!ok || n < 0 || n > 2147483647) {
        log("(AiqFome) - Pedido " + orderId + ": sku inválido \"" + code +
            "\": produto desconhecido.");
        return {0, "X"};
    }
    return {n, ConsultaTipo(db, QString::number(n))};
}

} // namespace

// A missing or unreadable flag counts as not cancelled.
bool cancelledOnAiqFome(const Json& data) {
    return flag(data, "is_cancelled").value_or(false);
}

// An unreadable is_read counts as false, so such an order is treated as not yet handled unless it
// is cancelled.
bool readOrCancelled(const Json& data) {
    return flag(data, "is_read").value_or(false) || cancelledOnAiqFome(data);
}

// The fields are picked by position instead of being parsed against a format, so the character
// between the date and the time (a space or "T") is never read. Anything after the seconds is
// dropped, and the result is local time. A text shorter than 19 characters gives an invalid
// QDateTime.
QDateTime orderTime(const QString& createdAt) {
    if (createdAt.size() < 19)
        return {};
    return QDateTime::fromString(createdAt.mid(8, 2) + "/" + createdAt.mid(5, 2) + "/" +
                                     createdAt.left(4) + " " + createdAt.mid(11, 8),
                                 "dd/MM/yyyy HH:mm:ss");
}

QVariant pickupTime(const QString& pickupAt, const QDateTime& now, const LogFn& log) {
    const QString t = pickupAt.trimmed();
    if (t.isEmpty())
        return nullOf(QMetaType::QString);
    // Bare times are tried first and are dated on the day of now: "9:05" matches H:mm and becomes
    // today at 09:05:00.
    for (const char* format : {"HH:mm:ss", "HH:mm", "H:mm"}) {
        const QTime time = QTime::fromString(t, format);
        if (time.isValid())
            return QDateTime(now.date(), time).toString(kStamp);
    }
    // A full date-time is tried as ISO 8601 and then in the stamp format. One carrying UTC or an
    // offset is converted to local time before it is formatted.
    QDateTime full = QDateTime::fromString(t, Qt::ISODate);
    if (!full.isValid())
        full = QDateTime::fromString(t, kStamp);
    if (full.isValid())
        return (full.timeSpec() == Qt::LocalTime ? full : full.toLocalTime()).toString(kStamp);
    log("(AiqFome) - Horário de retirada não reconhecido \"" + t + "\": deixado em branco.");
    return nullOf(QMetaType::QString);
}

OrderDocument GetPedidoAF(const QSqlDatabase& db, const Json& data, const QString& rawJson,
                          const QDateTime& now, const LogFn& log) {
    if (!data.is_object())
        throw ImportError("o pedido (\"data\") não é um objeto JSON");
    OrderDocument doc;
    doc.platform = "AF";
    doc.codPedido = text(data, "id").trimmed();
    if (doc.codPedido.isEmpty())
        throw ImportError("campo obrigatório ausente: id");
    doc.rawJson = rawJson;
    const QString& id = doc.codPedido;
    Columns& h = doc.header;

    // created_at, is_pickup, the delivery flag, the payment total and the payment name are
    // required up front. An item's quantity and unit_value are checked later, per item.
    const QDateTime created = orderTime(text(data, "created_at"));
    if (!created.isValid())
        throw ImportError("campo obrigatório ausente ou inválido: created_at");
    const bool pickup = requiredFlag(data, "is_pickup");
    // is_aiqentrega_delivery is read, and required, only for deliveries: for a pickup the && stops
    // before it.
    const bool courier = !pickup && requiredFlag(data, "is_aiqentrega_delivery");
    const double total = required(data, "payment_method.total", "");
    const QString paymentName = text(data, "payment_method.name").trimmed().toUpper();
    if (paymentName.isEmpty())
        throw ImportError("campo obrigatório ausente: payment_method.name");

    // Unlike codPedido, this is the id as read, not trimmed.
    h.emplace_back("CODPEDIDOCURTO", textOrNull(data, "id"));
    QVariant cliente = nullOf(QMetaType::QString);
    // The surname is added only when there is a name, and the joined text is cut to 44 characters.
    if (has(data, "user.name")) {
        QString name = text(data, "user.name");
        if (has(data, "user.surname"))
            name += " " + text(data, "user.surname");
        cliente = name.left(44);
    }
    h.emplace_back("CLIENTE", cliente);
    for (const char* column : {"NDOC", "EMAIL", "CLIENTENOVO", "CEP"})
        h.emplace_back(column, nullOf(QMetaType::QString));
    QVariant ddd = nullOf(QMetaType::QString), fone = nullOf(QMetaType::QString);
    // DDD is the first two characters of the cleaned phone. FONE removes spaces and then keeps up
    // to 11 characters after the first two.
    if (has(data, "user.address.phone")) {
        const QString phone = RemoverCaracteres(text(data, "user.address.phone"));
        ddd = phone.left(2);
        fone = QString(phone).remove(' ').mid(2, 11).trimmed();
    }
    h.emplace_back("DDD", ddd);
    h.emplace_back("FONE", fone);
    h.emplace_back("OBS", textOrNull(data, "order_observations"));
    h.emplace_back("CODCLIIFOOD", textOrNull(data, "user.email"));
    h.emplace_back("DATAHORAPEDIDO", created.toString(kStamp));
    // A pickup is always a takeaway with service type E and the pickup time as its delivery time.
    // A delivery leaves the delivery time NULL.
    if (pickup) {
        h.emplace_back("ENTREGAR", "N");
        h.emplace_back("TIPOPEDIDO", "RETIRAR");
        h.emplace_back("TIPOATENDIMENTO", "E");
        h.emplace_back("DATAHORAENTREGA", pickupTime(text(data, "pickup_at"), now, log));
    } else {
        h.emplace_back("ENTREGAR", "S");
        h.emplace_back("TIPOPEDIDO", "ENTREGAR");
        // The marketplace's own courier delivers: no service type for the point of sale.
        h.emplace_back("TIPOATENDIMENTO", courier ? nullOf(QMetaType::QString) : QVariant("E"));
        h.emplace_back("DATAHORAENTREGA", nullOf(QMetaType::QString));
    }
    h.emplace_back("END", textOrNull(data, "user.address.street_name"));
    h.emplace_back("NUM", textOrNull(data, "user.address.number"));
    h.emplace_back("CIDADE", textOrNull(data, "user.address.city_name"));
    h.emplace_back("BAIRRO", textOrNull(data, "user.address.neighborhood_name"));
    h.emplace_back("REFERENCIA", textOrNull(data, "user.address.reference"));
    h.emplace_back("COMPL", textOrNull(data, "user.address.complement"));
    h.emplace_back("UF", has(data, "user.address.state_uf")
                             ? QVariant(ConverterUF(text(data, "user.address.state_uf")))
                             : nullOf(QMetaType::QString));

    const auto money = [&](const char* path) {
        const auto n = amount(data, path);
        return n ? QVariant(*n) : nullOf(QMetaType::Double);
    };
    // DESCONTO falls back to 0, while SERVICO and PRODUTOS stay a typed NULL when missing or
    // unreadable.
    h.emplace_back("DESCONTO", amount(data, "payment_method.coupon_value").value_or(0));
    h.emplace_back("SERVICO", money("payment_method.delivery_tax"));
    h.emplace_back("PRODUTOS", money("payment_method.subtotal"));
    h.emplace_back("VALOR", total);
    h.emplace_back("VALORPAGO", total);
    // "change" is the note the customer pays with; below the total there is no change to give.
    const auto paidWith = amount(data, "payment_method.change");
    // Example: a total of 42.50 paid with 50 gives TROCO 7.50. Paid with 30, the change is logged
    // and becomes 0. TROCO is added to the header only when a readable change value was present at
    // all.
    double change = paidWith.value_or(0);
    if (change > 0 && change < total) {
        log("(AiqFome) - Pedido " + id + ": troco para " + QString::number(change, 'f', 2) +
            " menor que o total " + QString::number(total, 'f', 2) + ": sem troco.");
        change = 0;
    }
    if (paidWith)
        h.emplace_back("TROCO", change > 0 ? change - total : 0.0);

    // The lines: each item, then its mandatory items, additional items and sub-items.
    const Json& items = jsonMember(data, "items");
    // A missing items member gives no lines; any other value that is not a list stops the import.
    if (!items.is_null() && !items.is_array())
        throw ImportError("items não é uma lista");
    int counter = 0;
    for (const Json& item : items.is_array() ? items : Json::array()) {
        // A nameless item is skipped before ++counter, so it uses no CODITEM and the numbers stay
        // consecutive.
        if (!has(item, "name")) {
            log("(AiqFome) - Pedido " + id + ": item sem \"name\" ignorado.");
            continue;
        }
        const double quantity = required(item, "quantity", "items[].");
        const double unit = required(item, "unit_value", "items[].");
        const auto [code, tipo] = product(db, text(item, "sku"), id, log);
        Columns line{{"CODITEM", ++counter},
                     {"NOME", text(item, "name")},
                     {"VALOR", unit * quantity},
                     {"QUANT", quantity},
                     {"CODCARDAPIO", code},
                     {"TIPO", tipo},
                     {"CODPAI", 0},
                     {"IFOOD", "N"}};
        if (has(item, "observations"))
            line.emplace_back("OBS", text(item, "observations"));
        doc.lines.push_back(std::move(line));
        // Every line pushed is preceded by ++counter, so the list's size equals the counter and
        // parent is this item's own CODITEM. Its complements point to it through CODPAI, while
        // items carry CODPAI 0.
        const auto parent = static_cast<qlonglong>(doc.lines.size());
        for (const char* group :
             {"order_mandatory_items", "order_additional_items", "order_item_subitems"}) {
            const Json& subs = jsonMember(item, group);
            for (const Json& sub : subs.is_array() ? subs : Json::array()) {
                if (!has(sub, "name")) {
                    log("(AiqFome) - Pedido " + id + ": complemento sem \"name\" ignorado.");
                    continue;
                }
                // Complements count as many as their item, whatever they say.
                const auto [subCode, subTipo] = product(db, text(sub, "sku"), id, log);
                // Example: an item of quantity 2 with a complement of value 3 gives a complement
                // line with VALOR 6 and QUANT 2. A complement without a readable value costs 0.
                doc.lines.push_back({{"CODITEM", ++counter},
                                     {"NOME", text(sub, "name")},
                                     {"VALOR", amount(sub, "value").value_or(0) * quantity},
                                     {"QUANT", quantity},
                                     {"CODCARDAPIO", subCode},
                                     {"TIPO", subTipo},
                                     {"CODPAI", parent}});
            }
        }
    }
    doc.sumComplementsIntoParents = true;

    // A missing or unreadable pre_paid counts as not prepaid.
    const bool prepaid = flag(data, "payment_method.pre_paid").value_or(false);
    // VALOR is the total rounded to cents (42.499 becomes 42.5). VALORPAGO is the note the
    // customer pays with when there is change, otherwise that rounded total.
    doc.payments.push_back({{"NOME", paymentName},
                            {"CODE", paymentName},
                            {"VALOR", std::round(total * 100) / 100},
                            {"VALORPAGO", change > 0 ? change : std::round(total * 100) / 100},
                            {"PREPAGO", prepaid ? "S" : "N"},
                            {"CODPAGPARVELA", 1},
                            {"TROCO", change}});
    return doc;
}

} // namespace vornic::aiqfome
