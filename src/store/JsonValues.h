#pragma once
// Members of a marketplace document read without surprises: a missing member, null or a value
// of another type gives the fallback, never an exception. Every import reads its JSON this way.

#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>

namespace vornic {

// The member, or a null value when the object has none (or is not an object).
const nlohmann::ordered_json& jsonMember(const nlohmann::ordered_json& object, const char* name);
// Strings as they are, numbers and booleans written out; fallback when missing or null.
QString jsonString(const nlohmann::ordered_json& object, const char* name,
                   const QString& fallback = {});
// Numbers, or numeric text; 0 otherwise.
double jsonNumber(const nlohmann::ordered_json& object, const char* name);

// The member at a dotted path ("customer.phone.number"); null when any step is missing.
const nlohmann::ordered_json& jsonAt(const nlohmann::ordered_json& object, const char* path);
// The value at a dotted path as text (strings as they are, others written out); empty when
// missing or null.
QString jsonPathText(const nlohmann::ordered_json& object, const char* path);
// The number at a dotted path, sent as a JSON number or as numeric text; none when missing,
// null or not a number.
std::optional<double> jsonNumberAt(const nlohmann::ordered_json& object, const char* path);

// Values for bound columns: typed NULLs, the text at a path or NULL when it is missing, a
// number or NULL.
QVariant nullText();
QVariant nullNumber();
QVariant jsonTextOrNull(const nlohmann::ordered_json& object, const char* path);
QVariant numberOrNull(const std::optional<double>& number);

} // namespace vornic
