#pragma once
// What the order import and the combo expansion share: the lines being built for one order
// (with the item counter every row takes), strict readers of amounts, and the product lookups.

#include "store/OrderWriter.h"

#include <QSqlDatabase>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace vornic::anotaai {

using Json = nlohmann::ordered_json;

// A document the import cannot store: nothing of the order is written.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A sub-item or bundle part that cannot be read: the rest of that item's parts are skipped.
class PartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number sent as a JSON number or as numeric text ("," taken as "."); nullopt otherwise.
std::optional<double> numberOf(const Json& value);
// The member as a number; throws E naming the member when it is missing or not a number.
template <typename E> double required(const Json& object, const char* member) {
    const Json* value = object.is_object() && object.contains(member) ? &object[member] : nullptr;
    if (!value || value->is_null())
        throw E(std::string("campo obrigatório ausente: ") + member);
    const auto n = numberOf(*value);
    if (!n)
        throw E(std::string("valor inválido em ") + member + ": " + value->dump());
    return *n;
}
// A quantity as a whole number; throws E when it is missing, not a number or beyond any real
// order (a count that would not fit the arithmetic).
template <typename E> int requiredQuantity(const Json& object, const char* member) {
    const double n = required<E>(object, member);
    if (!(n > -1e6 && n < 1e6))
        throw E(std::string("quantidade inválida em ") + member);
    return int(n);
}
// The member's text (numbers written out); fallback when missing or null.
QString textOf(const Json& object, const char* member, const QString& fallback = {});
bool has(const Json& object, const char* member);

QVariant nullText();
QVariant nullNumber();

// The lines of one order, numbered by the counter every row takes (items, sub-items and bundle
// parts alike), with the product lookups on the import's connection.
class OrderLines {
public:
    OrderLines(const QSqlDatabase& db, const QString& orderId, const LogFn& log)
        : db_(db), orderId_(orderId), log_(log) {}

    // Appends the row with the next CODITEM; returns its position (a later row's CODPAI).
    qlonglong add(Columns row);
    std::vector<Columns> take() { return std::move(lines_); }

    // CODCARDAPIO is a number column: a code that is not a whole number is stored as 0.
    QVariant menuCode(const QString& code) const;
    QString type(const QString& code) const; // TIPO of a live product, "X" when none
    // PRODMODO of a live product, fallback when none.
    QString mode(const QString& code, const QString& fallback) const;
    void log(const QString& line) const { log_("(ANOTA AI) - Pedido " + orderId_ + ": " + line); }
    const QSqlDatabase& db() const { return db_; }

private:
    QSqlDatabase db_;
    QString orderId_;
    LogFn log_;
    std::vector<Columns> lines_;
};

} // namespace vornic::anotaai
