#pragma once
// A JSON array read into rows, nested objects flattened to dotted names ("customer.phone"),
// nested arrays kept as JSON. The imports walk an order's items or a poll's events this way.

#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vornic {

class Dataset {
public:
    using Row = std::map<std::string, nlohmann::ordered_json>;

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const Row& row(size_t i) const { return rows_.at(i); }
    bool has(size_t i, const std::string& field) const;
    // Text of a field: strings as they are, numbers and booleans written out, null or a
    // missing field as "".
    QString text(size_t i, const std::string& field) const;
    double number(size_t i, const std::string& field) const; // 0 when missing or not a number
    const std::vector<std::string>& fields() const { return fields_; } // first-seen order

    void append(const nlohmann::ordered_json& object);

private:
    void flatten(Row& row, const std::string& prefix, const nlohmann::ordered_json& value);

    std::vector<Row> rows_;
    std::vector<std::string> fields_;
};

// Empty text gives an empty dataset; text that is not a JSON array throws std::invalid_argument.
Dataset JsonToDataset(const QString& json);
Dataset JsonToDataset(const nlohmann::ordered_json& array);

QString jsonText(const nlohmann::ordered_json& value);

} // namespace vornic
