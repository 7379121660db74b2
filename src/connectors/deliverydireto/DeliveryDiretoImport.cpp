/*
 * Converts one Delivery Direto order answer and its items answer into an OrderDocument. The header
 * columns come from the order, and each item becomes a line, with sub-items tied to the last main
 * product through CODPAI. Only the first payment is written. Product codes must be whole numbers
 * before they are looked up. Amounts may arrive as numbers or text and are rounded to cents, and
 * missing members become typed nulls. The result also says whether the order is scheduled, which
 * is read from marker phrases in the order note.
 */
#include "connectors/deliverydireto/DeliveryDiretoImport.h"

#include "store/JsonValues.h"
#include "store/LocalTime.h"
#include "store/Lookups.h"
#include "store/TextHelpers.h"

#include <cmath>
#include <optional>

namespace vornic::deliverydireto {

namespace {

using Json = nlohmann::ordered_json;

const QString kDelivery = "Entrega agendada para ";
const QString kTakeout = "Retirada agendada para ";

bool present(const Json& object, const char* name) {
    return !jsonMember(object, name).is_null();
}

QVariant nullText() {
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant nullNumber() {
    return QVariant(QMetaType(QMetaType::Double));
}

// A missing or JSON-null member gives a null of string type, so the column is written as NULL
// rather than as empty text.
QVariant textOrNull(const Json& object, const char* name) {
    return present(object, name) ? QVariant(jsonString(object, name)) : nullText();
}

// Numbers arrive as JSON numbers or as numeric text; nothing when absent or unreadable.
std::optional<double> number(const Json& object, const char* name) {
    const Json& value = jsonMember(object, name);
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double n = QString::fromStdString(value.get<std::string>())
                             .trimmed()
                             .replace(',', '.')
                             .toDouble(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

double round2(double value) {
    // Rounds at two decimals with std::round. For example, 3.14159 becomes 314.159, then 314, then
    // 3.14.
    return std::round(value * 100.0) / 100.0;
}

QVariant money(const std::optional<double>& n) {
    return n ? QVariant(round2(*n)) : nullNumber();
}

// Booleans as true/false, "true"/"S"/"1" or numbers; nothing when absent.
std::optional<bool> boolean(const Json& object, const char* name) {
    const Json& value = jsonMember(object, name);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        // Text is lowercased, so "S", "s" and "TRUE" all read as true. Other text, such as "yes",
        // gives nullopt.
        const QString t = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
        if (t == "true" || t == "s" || t == "1")
            return true;
        if (t == "false" || t == "n" || t == "0")
            return false;
    }
    return std::nullopt;
}

void setValue(Columns& line, const QString& column, const QVariant& value) {
    // Replaces the first column of that name, or appends it when absent. It is used to rewrite a
    // parent line's VALOR after its parts.
    for (auto& [name, v] : line)
        if (name == column) {
            v = value;
            return;
        }
    line.emplace_back(column, value);
}

struct Product {
    QString code; // "0" when none
    QString tipo; // "X" when unknown
    QString mode;
};

// A code that is not a whole number is an unknown product: "12abc" must not become 12.
Product product(const QSqlDatabase& db, const QString& rawCode) {
    // A blank code becomes "0" and is looked up like any other code. " 007 " becomes "7" before
    // lookup. Codes with non-digits, or outside 0 to 2147483647, stay as given with TIPO "X" and
    // no mode.
    QString code = rawCode.trimmed();
    if (code.isEmpty())
        code = "0";
    bool ok = false;
    const qlonglong n = code.toLongLong(&ok);
    if (!ok || n < 0 || n > 2147483647)
        return {code, "X", {}};
    return {QString::number(n), ConsultaTipo(db, QString::number(n)), ProdModo(db, n)};
}

} // namespace

QString FormataFoneTraco(const QString& phone) {
    // After RemoverCaracteres, exactly nine digits are required: "987654321" gives "98765-4321".
    // Eight digits, or any non-digit, give "INVALIDO".
    const QString digits = RemoverCaracteres(phone);
    if (digits.size() != 9)
        return "INVALIDO";
    for (const QChar c : digits)
        if (!c.isDigit())
            return "INVALIDO";
    return digits.left(5) + "-" + digits.mid(5);
}

QString phoneOf(const QString& numTelefone) {
    QString bare = numTelefone;
    // Spaces are removed and only the first nine characters are kept. For example, "12 34567 8901"
    // becomes "123456789", then "12345-6789".
    bare.remove(' ');
    return FormataFoneTraco(bare.left(9).trimmed());
}

bool isScheduledNote(const QString& note) {
    return note.contains(kDelivery) || note.contains(kTakeout);
}

QString FormataDataAgendaDD(const QString& note) {
    for (const QString& marker : {kDelivery, kTakeout}) {
        const qsizetype at = note.indexOf(marker);
        if (at < 0)
            continue;
        const qsizetype start = at + marker.size();
        // After the marker, characters 0 to 9 are read as the date and characters 14 to 18 as the
        // time. With no marker the result is a single space, which fails the later parse.
        return note.mid(start, 10).trimmed() + " " + note.mid(start + 14, 5).trimmed();
    }
    return " ";
}

const Json& orderRecord(const Json& body) {
    // When the body holds no object, a static null is returned, so callers get a reference they
    // can test with is_object.
    static const Json none;
    if (body.is_object())
        return body;
    if (body.is_array() && !body.empty() && body[0].is_object())
        return body[0];
    return none;
}

ImportedOrder GetPedidoDD(const QSqlDatabase& db, const QString& codPedido, const Json& order,
                          const Json& itemsBody, const QString& rawItems, const QString& fuso,
                          const LogFn& log) {
    if (!order.is_object() || order.empty())
        throw ImportError("a resposta não traz o pedido");
    // item may be an array, a single object (wrapped as a one-element list) or a list. Anything
    // else, including null, stops the import.
    const Json& itemList = jsonMember(itemsBody, "item");
    Json items = itemList.is_array() ? itemList : Json::array();
    if (itemList.is_object())
        items.push_back(itemList);
    else if (!itemList.is_array())
        throw ImportError("a resposta não traz os itens do pedido");
    // togo is required; without it no document is built.
    const std::optional<bool> togo = boolean(order, "togo");
    if (!togo)
        throw ImportError("campo obrigatório ausente: togo");

    ImportedOrder result;
    OrderDocument& doc = result.document;
    doc.platform = "DD";
    doc.codPedido = codPedido;
    doc.rawJson = rawItems;
    Columns& h = doc.header;
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");

    h.emplace_back("CODPEDIDOCURTO", codPedido.left(20));
    h.emplace_back("CLIENTE", present(order, "nome") ? QVariant(jsonString(order, "nome").left(44))
                                                     : nullText());
    h.emplace_back("NDOC", textOrNull(order, "cpfCliente"));
    h.emplace_back("EMAIL", textOrNull(order, "email"));
    h.emplace_back("DDD", textOrNull(order, "dddTelefone"));
    h.emplace_back("FONE", present(order, "numTelefone")
                               ? QVariant(phoneOf(jsonString(order, "numTelefone")))
                               : nullText());
    const QString note = jsonString(order, "obsPedido");
    h.emplace_back("OBS", textOrNull(order, "obsPedido"));
    const std::optional<bool> novo = boolean(order, "clienteNovo");
    h.emplace_back("CLIENTENOVO", novo ? QVariant(*novo ? "S" : "N") : nullText());

    // dataPedido passes through fusoShifted with the configured FUSO. An unreadable value is
    // logged and replaced by the current time.
    QDateTime placed = fusoShifted(jsonString(order, "dataPedido"), fuso);
    if (!placed.isValid()) {
        log("(DELIVERY DIRETO) - Pedido " + codPedido + " com dataPedido inválida \"" +
            jsonString(order, "dataPedido") + "\"; usando a hora atual.");
        h.emplace_back("DATAHORAPEDIDO", now);
    } else {
        h.emplace_back("DATAHORAPEDIDO", placed.toString("yyyy-MM-dd HH:mm:ss"));
    }

    // Unscheduled orders are due one hour from now. Scheduled ones use the note's time when it
    // parses as dd/MM/yyyy HH:mm, otherwise the same one-hour default.
    const QString inAnHour =
        QDateTime::currentDateTime().addSecs(3600).toString("yyyy-MM-dd HH:mm:ss");
    result.scheduled = isScheduledNote(note);
    QString delivery = inAnHour;
    if (result.scheduled) {
        const QString when = FormataDataAgendaDD(note);
        const QDateTime at = QDateTime::fromString(when, "dd/MM/yyyy HH:mm");
        if (at.isValid())
            delivery = at.toString("yyyy-MM-dd HH:mm:ss");
        else
            log("(DELIVERY DIRETO) - Pedido " + codPedido + ": data de agendamento ilegível \"" +
                when.trimmed() + "\"; usando a hora atual mais 60 minutos.");
    }
    h.emplace_back("TIPOATENDIMENTO", result.scheduled ? "A" : "E");
    h.emplace_back("DATAHORAENTREGA", delivery);

    h.emplace_back("ENTREGAR", *togo ? "S" : "N");
    h.emplace_back("END", textOrNull(order, "logradouro"));
    h.emplace_back("NUM", textOrNull(order, "logradouroNum"));
    h.emplace_back("CIDADE", textOrNull(order, "cidade"));
    h.emplace_back("UF", present(order, "estado")
                             ? QVariant(ConverterUF(jsonString(order, "estado")))
                             : nullText());
    // A missing bairro becomes "VEM BUSCAR" when togo is false; when togo is true it stays null.
    QVariant bairro = textOrNull(order, "bairro");
    if (!present(order, "bairro") && !*togo)
        bairro = "VEM BUSCAR";
    h.emplace_back("BAIRRO", bairro);
    h.emplace_back("COMPL", textOrNull(order, "complemento"));
    h.emplace_back("CEP", textOrNull(order, "cep"));

    const auto taxa = number(order, "vlrTaxa");
    const auto pratos = number(order, "vlrPratos");
    const auto troco = number(order, "vlrTroco");
    const auto total = number(order, "vlrTotal");
    h.emplace_back("SERVICO", money(taxa));
    h.emplace_back("PRODUTOS", money(pratos));
    h.emplace_back("TROCO", money(troco));
    h.emplace_back("DESCONTO", money(number(order, "vlrDesconto")));
    // VALOR is dishes plus fee, not vlrTotal, yet it is null when vlrTotal is absent. For example,
    // vlrPratos 40 and vlrTaxa 5.5 give 45.5, while vlrTotal goes to VALORPAGO.
    h.emplace_back("VALOR",
                   total ? QVariant(round2(pratos.value_or(0) + taxa.value_or(0))) : nullNumber());
    h.emplace_back("VALORPAGO", money(total));

    // The lines in the order of the answer; CODPAI holds the parent's position in the list.
    qlonglong parent = 0;
    QString parentMode;
    double parentQuantity = 0, flavourSum = 0;
    // parent, parentMode and parentQuantity carry the last "P" line forward to the "C" and "D"
    // lines after it. flavourSum restarts at each new parent.
    for (const Json& item : items) {
        const Product p = product(db, jsonString(item, "codProdutoPdv"));
        const double quantity = number(item, "quantidade").value_or(0);
        const double unit = number(item, "vlrUnitLiq").value_or(0);
        const QString name = jsonString(item, "descricao");
        // Types other than P, C, D and X are logged and skipped, and they leave the current parent
        // unchanged.
        if (p.tipo != "P" && p.tipo != "C" && p.tipo != "D" && p.tipo != "X") {
            log("(DELIVERY DIRETO) - Pedido " + codPedido + ": item \"" + name + "\" de tipo " +
                p.tipo + " não importado.");
            continue;
        }
        const auto sequencia = number(item, "sequencia");
        // CODITEM is the item's sequencia, truncated to an integer, when present and smaller than
        // 2e9 in size. Otherwise it is the number of lines written so far plus one.
        Columns line{{"CODITEM", sequencia && std::abs(*sequencia) < 2e9
                                     ? QVariant(qlonglong(*sequencia))
                                     : QVariant(qlonglong(doc.lines.size() + 1))},
                     {"NOME", name},
                     {"CODCARDAPIO", p.tipo == "X" ? QVariant(0) : QVariant(p.code.toLongLong())},
                     {"OBS", p.code == "0" ? QString() : jsonString(item, "obsItem")},
                     {"TIPO", p.tipo},
                     {"PRODMODO", p.mode.isEmpty() ? nullText() : QVariant(p.mode)}};
        if (p.tipo == "P") {
            parentMode = p.mode;
            line.emplace_back("VALOR", round2(unit));
            line.emplace_back("QUANT", quantity);
            line.emplace_back("CODPAI", 0);
            // Modes M and S mark the parent as composed, setting IFOOD and CALCPRECOPROD to "S".
            const bool composed = p.mode == "M" || p.mode == "S";
            line.emplace_back("IFOOD", composed ? "S" : "N");
            if (composed)
                line.emplace_back("CALCPRECOPROD", "S");
            doc.lines.push_back(std::move(line));
            // parent is this line's 1-based position in doc.lines, and it becomes the CODPAI of
            // the sub-items that follow.
            parent = qlonglong(doc.lines.size());
            parentQuantity = quantity;
            flavourSum = 0;
        } else if (p.tipo == "X") {
            // Written, so the order never reaches the point of sale short of an item.
            log("(DELIVERY DIRETO) - Pedido " + codPedido + ": produto \"" + name +
                "\" de código " + p.code + " sem cadastro; gravado sem código.");
            // An unregistered product carries the line total, so quantity 3 at 4.50 gives 13.5.
            line.emplace_back("VALOR", round2(unit * quantity));
            line.emplace_back("QUANT", quantity);
            line.emplace_back("CODPAI", 0);
            doc.lines.push_back(std::move(line));
        } else {
            const bool extra = p.tipo == "D";
            QVariant valor = nullNumber();
            // A sub-item's VALOR follows its parent's mode. N or T give the total times the parent
            // quantity (an extra keeps its unit price), M gives unit times quantity and adds it to
            // flavourSum, and S gives the unit price. Any other mode, or no parent yet, gives
            // NULL. For example, parent quantity 2, unit 1.5 and quantity 1 in mode N give 3.0.
            if (parentMode == "N" || parentMode == "T")
                valor = round2(extra ? unit : unit * quantity * parentQuantity);
            else if (parentMode == "M") {
                valor = round2(unit * quantity);
                flavourSum += unit * quantity;
            } else if (parentMode == "S")
                valor = round2(unit);
            line.emplace_back("VALOR", valor);
            // QUANT is also multiplied by the parent quantity, except for extras (D), which keep
            // their own.
            line.emplace_back("QUANT", extra ? quantity : parentQuantity * quantity);
            line.emplace_back("CODPAI", parent);
            line.emplace_back("IFOOD", "N");
            doc.lines.push_back(std::move(line));
        }
        // In mode M the parent's VALOR is rewritten after each flavour with the running sum, so
        // flavours of 20 and 25 leave it at 45.
        if (flavourSum > 0 && parent > 0)
            setValue(doc.lines[size_t(parent - 1)], "VALOR", round2(flavourSum));
    }
    doc.priceLines = CalcPrecoProdODShares;

    // Only the first payment is written.
    const Json& payments = jsonMember(order, "pagamentos");
    // pagamentos may be a list or one object. An empty list stays as it is and fails the object
    // check, so no payment row is written.
    const Json& payment =
        payments.is_array() && !payments.empty() ? payments[0] : payments; // one, or a list
    if (payments.is_array() && payments.size() > 1)
        log("(DELIVERY DIRETO) - Pedido " + codPedido + ": " + QString::number(payments.size()) +
            " pagamentos; só o primeiro é gravado.");
    if (payment.is_object()) {
        const QVariant valor = money(number(payment, "valor"));
        // VALOR and VALORPAGO both take the payment's valor. TROCO comes from the order's
        // vlrTroco, or 0 when it is absent.
        doc.payments.push_back({{"NOME", textOrNull(payment, "descricaoFormaPagto")},
                                {"CODE", textOrNull(payment, "codFormaPagto")},
                                {"VALOR", valor},
                                {"VALORPAGO", valor},
                                {"PREPAGO", "N"},
                                {"CODPAGPARVELA", 1},
                                {"TROCO", round2(troco.value_or(0))}});
    } else {
        log("(DELIVERY DIRETO) - Pedido " + codPedido + " sem pagamento.");
    }
    return result;
}

} // namespace vornic::deliverydireto
