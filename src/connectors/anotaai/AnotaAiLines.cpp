/*
 * Shared helpers and the line builder for the Anota AI import. numberOf reads JSON numbers or
 * comma-decimal text, and has and textOf read optional members. OrderLines numbers each row it
 * receives and looks codes up in the products table. A code is looked up only when the trimmed
 * code parses as a whole number.
 */
#include "connectors/anotaai/AnotaAiLines.h"

#include "store/Lookups.h"
#include "store/Sql.h"

namespace vornic::anotaai {

std::optional<double> numberOf(const Json& value) {
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    bool ok = false;
    const double n =
        QString::fromStdString(value.get<std::string>()).trimmed().replace(',', '.').toDouble(&ok);
    return ok ? std::optional<double>(n) : std::nullopt;
}

bool has(const Json& object, const char* member) {
    return object.is_object() && object.contains(member) && !object[member].is_null();
}

QString textOf(const Json& object, const char* member, const QString& fallback) {
    if (!has(object, member))
        return fallback;
    const Json& value = object[member];
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

QVariant nullText() {
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant nullNumber() {
    return QVariant(QMetaType(QMetaType::Double));
}

qlonglong OrderLines::add(Columns row) {
    // CODITEM goes first in the row and is the count before insertion plus one. The returned size
    // therefore equals that row's CODITEM.
    row.insert(row.begin(), {"CODITEM", qlonglong(lines_.size() + 1)});
    lines_.push_back(std::move(row));
    return qlonglong(lines_.size());
}

QVariant OrderLines::menuCode(const QString& code) const {
    bool ok = false;
    const qlonglong n = code.trimmed().toLongLong(&ok);
    // Only 0 to 2147483647 pass. "-3" parses but is logged and stored as 0, like non-numeric text.
    if (ok && n >= 0 && n <= 2147483647)
        return n;
    log("código \"" + code + "\" não é numérico; gravado como 0.");
    return 0;
}

namespace {

// Codes are compared with a number column: "100abc" must not find product 100.
bool wholeNumber(const QString& code) {
    bool ok = false;
    code.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

QString OrderLines::type(const QString& code) const {
    return wholeNumber(code) ? ConsultaTipo(db_, code.trimmed()) : QString("X");
}

QString OrderLines::mode(const QString& code, const QString& fallback) const {
    if (!wholeNumber(code))
        return fallback;
    Sql sql(db_, "Select PRODMODO from produtos where (CODPERS=:codpers) and (DEL='N');");
    sql.bind(":codpers", code.trimmed()).exec();
    return sql.next() ? sql.text("PRODMODO") : fallback;
}

} // namespace vornic::anotaai
