/*
 * Turns a JSON array into rows of flattened fields. Each element becomes a map from dotted path to
 * leaf value, and fields records every path in first-seen order across all rows. The accessors
 * read one row's field as text or as a number.
 */
#include "store/Dataset.h"

#include <algorithm>
#include <stdexcept>

namespace vornic {

QString jsonText(const nlohmann::ordered_json& value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Any other value is written as compact JSON: true gives "true", 12 gives "12", and a nested
    // array keeps its JSON text.
    return QString::fromStdString(value.dump());
}

bool Dataset::has(size_t i, const std::string& field) const {
    const auto& r = rows_.at(i);
    return r.find(field) != r.end();
}

QString Dataset::text(size_t i, const std::string& field) const {
    const auto& r = rows_.at(i);
    auto it = r.find(field);
    return it == r.end() ? QString() : jsonText(it->second);
}

double Dataset::number(size_t i, const std::string& field) const {
    const auto& r = rows_.at(i);
    auto it = r.find(field);
    if (it == r.end())
        return 0;
    if (it->second.is_number())
        return it->second.get<double>();
    if (it->second.is_string()) {
        bool ok = false;
        // A numeric string is parsed: "12.5" gives 12.5, while "abc" gives 0.
        const double v = QString::fromStdString(it->second.get<std::string>()).toDouble(&ok);
        return ok ? v : 0;
    }
    return 0;
}

void Dataset::flatten(Row& row, const std::string& prefix, const nlohmann::ordered_json& value) {
    // An empty object is not descended into and is kept as a leaf, so {"a":{}} stores {} under
    // "a".
    if (value.is_object() && !value.empty()) {
        for (const auto& [key, member] : value.items()) {
            std::string path = prefix;
            if (!path.empty())
                path += '.';
            // Example: {"customer":{"phone":"1"}} yields the field "customer.phone".
            path += key;
            flatten(row, path, member);
        }
        return;
    }
    row[prefix] = value;
    if (std::find(fields_.begin(), fields_.end(), prefix) == fields_.end())
        fields_.push_back(prefix);
}

void Dataset::append(const nlohmann::ordered_json& object) {
    Row row;
    if (object.is_object())
        flatten(row, "", object);
    else
        row["value"] = object;
    rows_.push_back(std::move(row));
}

Dataset JsonToDataset(const nlohmann::ordered_json& array) {
    if (!array.is_array())
        throw std::invalid_argument("o JSON não é uma lista");
    Dataset data;
    for (const auto& element : array)
        data.append(element);
    return data;
}

Dataset JsonToDataset(const QString& json) {
    if (json.trimmed().isEmpty())
        return {};
    // With exceptions turned off, bad text parses to a discarded value, which is turned here into
    // std::invalid_argument.
    const auto parsed = nlohmann::ordered_json::parse(json.toStdString(), nullptr, false);
    if (parsed.is_discarded())
        throw std::invalid_argument("JSON inválido");
    return JsonToDataset(parsed);
}

} // namespace vornic
