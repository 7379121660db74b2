#include "store/JsonValues.h"

#include "store/Dataset.h"

namespace vornic {

const nlohmann::ordered_json& jsonMember(const nlohmann::ordered_json& object, const char* name) {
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

} // namespace vornic
