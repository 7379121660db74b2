/*
 * Checks JsonToDataset, which turns a JSON array of objects into rows whose nested members become
 * dotted field names, read back through text, number and has. It also covers what happens on empty
 * text, an empty array, a top-level object and truncated JSON.
 */
#include "store/Dataset.h"

#include <gtest/gtest.h>

using namespace vornic;

TEST(JsonToDataset, FlattensNestedObjectsWithDottedNames) {
    const Dataset data = JsonToDataset(QString::fromUtf8(R"([
        {"id": "e1", "code": "PLC", "metadata": {"merchantId": "m1", "deep": {"x": 2.5}},
         "tags": [1, 2], "ok": true, "none": null},
        {"id": "e2", "code": "CFM", "extra": "só aqui"}
    ])"));
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data.text(0, "metadata.merchantId"), "m1");
    EXPECT_DOUBLE_EQ(data.number(0, "metadata.deep.x"), 2.5);
    // Arrays are not flattened; they are kept as compact JSON text.
    EXPECT_EQ(data.text(0, "tags"), "[1,2]");
    EXPECT_EQ(data.text(0, "ok"), "true");
    // A JSON null reads as empty text, yet has still reports the field as present.
    EXPECT_EQ(data.text(0, "none"), "");
    EXPECT_TRUE(data.has(0, "none"));
    EXPECT_FALSE(data.has(1, "metadata.merchantId"));
    EXPECT_EQ(data.text(1, "metadata.merchantId"), ""); // missing member: empty, no crash
    EXPECT_DOUBLE_EQ(data.number(1, "code"), 0);
    EXPECT_EQ(data.text(1, "extra"), QString::fromUtf8("só aqui"));
    // Field names appear in the order they are first seen across all rows: the first row's fields,
    // then "extra" from the second.
    const std::vector<std::string> firstFields{
        "id", "code", "metadata.merchantId", "metadata.deep.x", "tags", "ok", "none", "extra"};
    EXPECT_EQ(data.fields(), firstFields);
}

TEST(JsonToDataset, EmptyTextIsEmptyAndBadTextThrows) {
    EXPECT_TRUE(JsonToDataset(QString()).empty());
    EXPECT_TRUE(JsonToDataset(QString("[]")).empty());
    // Only an array is accepted at the top level; a single object throws just as truncated text
    // does.
    EXPECT_THROW(JsonToDataset(QString("{\"a\":1}")), std::invalid_argument);
    EXPECT_THROW(JsonToDataset(QString("[{\"a\":")), std::invalid_argument);
}
