/*
 * Turns one Amo Delivery order JSON into an OrderDocument with a header of named columns, one line
 * per product followed by the lines of its variations' items, and a single payment row.
 * GetPedidoAD checks the top-level object and _id, returns nothing for any status other than new
 * or scheduled, and then builds the header, lines and payment in that order. It reads the order
 * through a Mapper that carries the order id and fuso. Optional members become typed NULLs and get
 * a log line when unreadable. A required member that is missing or not numeric throws ImportError
 * through Mapper::fail, so no document is produced for that order.
 */
#include "connectors/amodelivery/AmoDeliveryImport.h"

#include "store/JsonValues.h"
#include "store/LocalTime.h"
#include "store/Lookups.h"
#include "store/TextHelpers.h"

namespace vornic::amodelivery {

namespace {

using Json = nlohmann::ordered_json;

// Text format for both stored timestamps, DATAHORAPEDIDO and DATAHORAENTREGA.
const QString kStamp = "yyyy-MM-dd HH:mm:ss";

// True when the dotted path yields a non-null value. The header uses it to choose between a value
// and a typed NULL.
bool present(const Json& object, const char* path) {
    return !jsonAt(object, path).is_null();
}

QString text(const Json& object, const char* path) {
    return jsonPathText(object, path);
}

// A null QVariant that still carries its type, so a column keeps a text or double type even when
// it has no value.
QVariant nullText() {
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant nullNumber() {
    return QVariant(QMetaType(QMetaType::Double));
}

QVariant textOrNull(const Json& object, const char* path) {
    return present(object, path) ? QVariant(text(object, path)) : nullText();
}

// The first n characters; a character outside the BMP is never cut in half.
QString leftChars(const QString& s, int n) {
    // end counts UTF-16 code units and count counts characters, so a surrogate pair moves end by 2
    // for one character. Example: n=2 on "a😀b" (4 units) moves end 0→1, then 1→3, and stops at
    // count 2, giving left(3) = "a😀".
    qsizetype end = 0;
    for (int count = 0; end < s.size() && count < n; ++count)
        end +=
            s[end].isHighSurrogate() && end + 1 < s.size() && s[end + 1].isLowSurrogate() ? 2 : 1;
    return s.left(end);
}

// Numbers arrive as JSON numbers or as numeric text.
std::optional<double> number(const Json& value) {
    // Example: 12.5 and the text " 12.5 " both give 12.5, while "abc", a boolean or an object give
    // nullopt.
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

// Reads the members of one order and puts its id in every log line and error. id and fuso must be
// set before note, fail or time are used. It keeps references to db, order and log, so it must not
// outlive them.
class Mapper {
public:
    Mapper(const QSqlDatabase& db, const Json& order, const LogFn& log)
        : db_(db), order_(order), log_(log) {}

    void note(const QString& line) const { log_("(Amo Delivery) - Pedido " + id + ": " + line); }

    // Always throws, so callers can treat the code after it as unreachable. The message starts
    // with "pedido <id>: ".
    [[noreturn]] void fail(const QString& what) const {
        throw ImportError(("pedido " + id + ": " + what).toStdString());
    }

    // An optional amount: NULL when absent, logged when it is not a number.
    QVariant amount(const char* path) const {
        const Json& value = jsonAt(order_, path);
        if (value.is_null())
            return nullNumber();
        const auto n = number(value);
        // A present but non-numeric value is logged and stored as NULL instead of failing the
        // order.
        if (!n) {
            note("\"" + QString(path) + "\" não é um número; gravado vazio.");
            return nullNumber();
        }
        return *n;
    }

    // Unlike amount, a missing or non-numeric value throws. where is the path shown in the
    // message, e.g. products[0].qnt.
    double required(const Json& object, const char* member, const QString& where) const {
        const Json& value = jsonMember(object, member);
        if (value.is_null())
            fail("campo obrigatório ausente: " + where);
        const auto n = number(value);
        if (!n)
            fail("\"" + where + "\" não é um número");
        return *n;
    }

    // Required: an absent member or text that fusoShifted cannot turn into a valid time throws.
    QDateTime time(const char* member) const {
        if (!present(order_, member))
            fail(QString("campo obrigatório ausente: ") + member);
        QDateTime at = fusoShifted(text(order_, member), fuso);
        if (!at.isValid())
            fail(QString("data inválida em \"") + member + "\": " + text(order_, member));
        return at;
    }

    // CODCARDAPIO and TIPO of a menu reference; a reference that is not a whole number is an
    // unknown product.
    std::pair<QVariant, QString> product(const Json& item, const QString& where) const {
        if (jsonMember(item, "ref").is_null())
            fail("campo obrigatório ausente: " + where + ".ref");
        // A blank ref becomes "0", which passes the range check and is looked up as product 0.
        QString code = jsonString(item, "ref").trimmed();
        if (code.isEmpty())
            code = "0";
        bool ok = false;
        const qlonglong n = code.toLongLong(&ok);
        // A non-integer, a negative number or anything above 2147483647 (e.g. "12a" or
        // "3000000000") is logged and given code 0 with TIPO "X".
        if (!ok || n < 0 || n > 2147483647) {
            note("código de produto inválido \"" + code + "\" em " + where +
                 ": produto desconhecido.");
            return {0, "X"};
        }
        // Otherwise TIPO comes from ConsultaTipo in the database for that code.
        return {n, ConsultaTipo(db_, QString::number(n))};
    }

    // Set by GetPedidoAD right after construction and used in every note and fail message.
    QString id;
    // Passed to fusoShifted for every timestamp the order carries.
    QString fuso;

private:
    const QSqlDatabase& db_;
    const Json& order_;
    const LogFn& log_;
};

// Elements of an array member that carry a "name"; others are skipped with a log line.
std::vector<const Json*> named(const Mapper& m, const Json& owner, const char* member,
                               const QString& where) {
    std::vector<const Json*> out;
    const Json& list = jsonMember(owner, member);
    // A missing member gives an empty list, but a present non-array member fails the whole order.
    if (list.is_null())
        return out;
    if (!list.is_array())
        m.fail("\"" + where + "\" não é uma lista");
    int index = 0;
    for (const Json& element : list) {
        if (jsonMember(element, "name").is_null())
            m.note("elemento sem \"name\" em " + where + "[" + QString::number(index) +
                   "] ignorado.");
        else
            out.push_back(&element);
        ++index;
    }
    return out;
}

// Has three cases, all needing payment_response except the last. With sale_origin "pix", the name
// is the origin without spaces and the code is DEBONL followed by it. With a non-empty response
// Type, the code joins the first three characters of the response Type and of the method Type with
// the brand without spaces: "credit", "online", "ab c" gives "CREONLABC". Without a response, the
// method's name and ref are used. A response with an empty Type and another origin leaves both as
// passed in, which is empty from GetPedidoAD.
void paymentName(const Json& order, QString& nome, QString& code) {
    const bool response = present(order, "payment_response");
    if (response && text(order, "sale_origin") == "pix") {
        nome = text(order, "sale_origin").remove(' ');
        code = "DEBONL" + nome;
    } else if (response && !text(order, "payment_response.Type").isEmpty()) {
        nome = text(order, "payment_method.name");
        code = text(order, "payment_response.Type").left(3) +
               text(order, "payment_method.Type").left(3) +
               text(order, "payment_method.brand").remove(' ');
    } else if (!response) {
        nome = text(order, "payment_method.name");
        code = text(order, "payment_method.ref");
    }
    nome = nome.toUpper();
    code = code.toUpper();
}

} // namespace

std::optional<AmoOrder> GetPedidoAD(const QSqlDatabase& db, const Json& order,
                                    const QString& rawJson, const QString& fuso, const LogFn& log) {
    if (!order.is_object())
        throw ImportError("o pedido não é um objeto JSON");
    Mapper m(db, order, log);
    m.id = text(order, "_id").trimmed();
    m.fuso = fuso;
    if (m.id.isEmpty())
        throw ImportError("campo obrigatório ausente: _id");
    // Any other status returns nothing with one log line rather than throwing.
    const QString status = text(order, "status");
    if (status != "new" && status != "scheduled") {
        m.note("status \"" + status + "\": não é importado.");
        return std::nullopt;
    }
    const bool scheduled = status == "scheduled";

    AmoOrder result;
    result.scheduled = scheduled;
    OrderDocument& doc = result.document;
    doc.platform = "AD";
    doc.codPedido = m.id;
    doc.rawJson = rawJson;
    Columns& h = doc.header;

    h.emplace_back("CODPEDIDOCURTO", textOrNull(order, "order"));
    // The customer name is cut to 44 characters by leftChars, never splitting a surrogate pair.
    h.emplace_back("CLIENTE", present(order, "user.name")
                                  ? QVariant(leftChars(text(order, "user.name"), 44))
                                  : nullText());
    h.emplace_back("FONE", textOrNull(order, "user.phone"));
    h.emplace_back("CODCLIIFOOD", textOrNull(order, "user._id"));
    // Columns the order never supplies are written as NULL text.
    for (const char* column : {"NDOC", "EMAIL", "DDD", "OBS", "CLIENTENOVO", "CEP"})
        h.emplace_back(column, nullText());
    // created_at is required: a missing or unreadable value throws.
    h.emplace_back("DATAHORAPEDIDO", m.time("created_at").toString(kStamp));

    // An unknown delivery type writes neither ENTREGAR nor TIPOPEDIDO; only TIPOATENDIMENTO below
    // still classifies the order.
    const QString type = text(order, "delivery_type");
    if (type == "delivery") {
        h.emplace_back("ENTREGAR", "S");
        h.emplace_back("TIPOPEDIDO", "ENTREGAR");
    } else if (type == "pickup") {
        h.emplace_back("ENTREGAR", "N");
        h.emplace_back("TIPOPEDIDO", "RETIRAR");
    } else {
        // Still listed by its status: an order no view shows would never be attended.
        m.note("tipo de entrega desconhecido \"" + type + "\"; listado como " +
               (scheduled ? "agendado." : "pedido de entrega."));
    }
    // "A" for scheduled and "E" for new orders. scheduled_at is read, and therefore required, only
    // for scheduled ones.
    h.emplace_back("TIPOATENDIMENTO", scheduled ? "A" : "E");
    h.emplace_back("DATAHORAENTREGA",
                   scheduled ? QVariant(m.time("scheduled_at").toString(kStamp)) : nullText());

    h.emplace_back("END", textOrNull(order, "delivery_address.street"));
    h.emplace_back("NUM", textOrNull(order, "delivery_address.number"));
    h.emplace_back("CIDADE", textOrNull(order, "delivery_address.city"));
    h.emplace_back("BAIRRO", textOrNull(order, "delivery_address.neighborhood"));
    h.emplace_back("REFERENCIA", textOrNull(order, "delivery_address.ref"));
    h.emplace_back("COMPL", textOrNull(order, "delivery_address.complement"));
    // The state text is converted by ConverterUF when present and is NULL otherwise.
    h.emplace_back("UF", present(order, "delivery_address.state")
                             ? QVariant(ConverterUF(text(order, "delivery_address.state")))
                             : nullText());

    h.emplace_back("SERVICO", m.amount("total_delivery_tax"));
    h.emplace_back("PRODUTOS", m.amount("total_products"));
    h.emplace_back("DESCONTO", m.amount("total_discount"));
    // total_order is the one required amount and fills both VALOR and VALORPAGO. The three amounts
    // above stay NULL when absent.
    const double total = m.required(order, "total_order", "total_order");
    h.emplace_back("VALOR", total);
    h.emplace_back("VALORPAGO", total);

    // The change to hand back: only a payback above the total leaves any.
    const QVariant paybackValue = m.amount("payment_method.payback");
    const double payback = paybackValue.isNull() ? 0 : paybackValue.toDouble();
    bool paidWithChange = false;
    // Example: total 42.50 and payback 50 give TROCO 7.50 and mark the payment as paid with
    // change. A payback of 40 or 42.50 is logged and stored as 0. An absent payback stays NULL.
    if (payback > total) {
        paidWithChange = true;
        h.emplace_back("TROCO", payback - total);
    } else if (payback > 0) {
        m.note("troco para " + QString::number(payback, 'f', 2) + " não passa do total " +
               QString::number(total, 'f', 2) + ": sem troco.");
        h.emplace_back("TROCO", 0.0);
    } else {
        h.emplace_back("TROCO", paybackValue);
    }

    // The lines: each product, then the items of its variations.
    int counter = 0;
    int index = 0;
    const Json& products = jsonMember(order, "products");
    // A missing products member gives an order with no lines; a non-array member fails it.
    if (!products.is_null() && !products.is_array())
        m.fail("\"products\" não é uma lista");
    // When products is absent the loop runs over an empty temporary array.
    for (const Json& item : products.is_array() ? products : Json::array()) {
        const QString where = "products[" + QString::number(index++) + "]";
        if (jsonMember(item, "name").is_null()) {
            m.note("elemento sem \"name\" em " + where + " ignorado.");
            continue;
        }
        // qnt and price are required for each product. A failure throws and drops the whole order,
        // not just this line.
        const double quantity = m.required(item, "qnt", where + ".qnt");
        const double price = m.required(item, "price", where + ".price");
        const auto [code, tipo] = m.product(item, where);
        // VALOR is the line total: price 12.5 × qnt 2 = 25.
        Columns line{{"CODITEM", ++counter},
                     {"NOME", jsonString(item, "name")},
                     {"VALOR", price * quantity},
                     {"QUANT", quantity},
                     {"CODCARDAPIO", code}};
        if (!jsonMember(item, "note").is_null())
            line.emplace_back("OBS", jsonString(item, "note"));
        line.emplace_back("TIPO", tipo);
        line.emplace_back("CODPAI", 0);
        line.emplace_back("IFOOD", "N");
        doc.lines.push_back(std::move(line));
        // The product's 1-based position in doc.lines, which equals the CODITEM just given because
        // each line appended here also raises counter. Its sub-items store this value as CODPAI.
        const qlonglong parent = qlonglong(doc.lines.size());

        int v = 0;
        for (const Json* variation : named(m, item, "variations", where + ".variations")) {
            const QString vWhere = where + ".variations[" + QString::number(v++) + "]";
            int i = 0;
            for (const Json* sub : named(m, *variation, "items", vWhere + ".items")) {
                const QString iWhere = vWhere + ".items[" + QString::number(i++) + "]";
                // A sub-item quantity is per unit of its product: qnt 2 inside a product ordered 3
                // times gives QUANT 6, and VALOR is price × 6.
                const double subQuantity = m.required(*sub, "qnt", iWhere + ".qnt") * quantity;
                const double subPrice = m.required(*sub, "price", iWhere + ".price");
                const auto [subCode, subTipo] = m.product(*sub, iWhere);
                doc.lines.push_back({{"CODITEM", ++counter},
                                     {"NOME", jsonString(*sub, "name")},
                                     {"VALOR", subPrice * subQuantity},
                                     {"QUANT", subQuantity},
                                     {"CODCARDAPIO", subCode},
                                     {"TIPO", subTipo},
                                     {"CODPAI", parent}});
            }
        }
    }
    // Rows the database marks as priced by their complements get their sum; then CalcPrecoProd.
    doc.sumComplementsIntoParents = true;

    QString nome, code;
    paymentName(order, nome, code);
    // One payment row for the whole total. When change is due, VALORPAGO and TROCO hold the
    // payback itself (50 for a 42.50 order) while the header's TROCO holds the difference. PREPAGO
    // is "S" only when payment_status is "paid".
    doc.payments.push_back({{"NOME", nome},
                            {"CODE", code},
                            {"VALOR", total},
                            {"VALORPAGO", paidWithChange ? payback : total},
                            {"PREPAGO", text(order, "payment_status") == "paid" ? "S" : "N"},
                            {"CODPAGPARVELA", 1},
                            {"TROCO", paidWithChange ? payback : 0.0}});
    return result;
}

} // namespace vornic::amodelivery
