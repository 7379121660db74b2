/*
 * Reads members of an nlohmann ordered_json document, by name or by dotted path, without throwing.
 * Every lookup goes through jsonMember, which hands back a shared static null for anything
 * missing. The typed readers turn that null into a fallback, zero, an empty optional or a typed
 * SQL NULL, and the QVariant helpers at the end produce values ready to bind to columns.
 */
#include "store/JsonValues.h"

#include "store/Dataset.h"

#include <QStringList>

namespace vornic {

const nlohmann::ordered_json& jsonMember(const nlohmann::ordered_json& object, const char* name) {
    // Returned by reference, so it must outlive every caller; a function-local static does.
    static const nlohmann::ordered_json null;
    if (!object.is_object())
        return null;
    auto it = object.find(name);
    return it == object.end() ? null : *it;
}

QString jsonString(const nlohmann::ordered_json& object, const char* name,
                   const QString& fallback) {
    const auto& value = jsonMember(object, name);
    return value.is_null() ? fallback : jsonText(value);
}

double jsonNumber(const nlohmann::ordered_json& object, const char* name) {
    const auto& value = jsonMember(object, name);
    if (value.is_number())
        return value.get<double>();
    return value.is_string() ? QString::fromStdString(value.get<std::string>()).toDouble() : 0;
}

const nlohmann::ordered_json& jsonAt(const nlohmann::ordered_json& object, const char* path) {
    static const nlohmann::ordered_json none;
    const nlohmann::ordered_json* current = &object;
    // Each dot starts a step: "customer.phone.number" looks up customer, then phone inside it,
    // then number, and the first missing step ends the walk with null.
    for (const QString& step : QString::fromLatin1(path).split('.')) {
        current = &jsonMember(*current, step.toLatin1().constData());
        if (current->is_null())
            return none;
    }
    return *current;
}

QString jsonPathText(const nlohmann::ordered_json& object, const char* path) {
    const nlohmann::ordered_json& value = jsonAt(object, path);
    if (value.is_null())
        return {};
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

std::optional<double> jsonNumberAt(const nlohmann::ordered_json& object, const char* path) {
    const nlohmann::ordered_json& value = jsonAt(object, path);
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

QVariant nullText() {
    // A QVariant of type QString with no value, so it binds as a NULL that still carries a text
    // type.
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant nullNumber() {
    return QVariant(QMetaType(QMetaType::Double));
}

QVariant jsonTextOrNull(const nlohmann::ordered_json& object, const char* path) {
    return jsonAt(object, path).is_null() ? nullText() : QVariant(jsonPathText(object, path));
}

QVariant numberOrNull(const std::optional<double>& number) {
    return number ? QVariant(*number) : nullNumber();
}

} // namespace vornic
