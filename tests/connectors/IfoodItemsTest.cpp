/*
 * Checks that `writeItems` turns an order's item array into `ItemRow`s, each handed to an
 * `ItemSink`. The sink keeps the rows and answers product lookups from a fixed catalogue, so each
 * expected parent code, price and mode can be traced by hand. Covers free items, options in mode
 * S, nearest-product parents, observations moved from codeless items, dotted combo tags and
 * malformed options. The last tests cover `localTime`'s shift by the fuso and `toAscii`'s accent
 * folding.
 */
#include "connectors/ifood/IfoodItems.h"

#include "connectors/ifood/IfoodImport.h"
#include "connectors/ifood/IfoodTime.h"

#include <gtest/gtest.h>
#include <map>

using namespace vornic;
using namespace vornic::ifood;
using Json = nlohmann::ordered_json;

namespace {

// Rows kept in memory, products from a small catalogue.
class ListSink : public ItemSink {
public:
    // Rows are kept in insert order, so `rows[i]` has the COD 1001 + i returned for it.
    std::vector<ItemRow> rows;
    std::map<QString, Product> catalogue;
    // The first insert returns 1001, the second 1002 and so on; every expected `codPai` in these
    // tests is one of these numbers.
    qlonglong insert(const ItemRow& row) override {
        rows.push_back(row);
        return 1000 + static_cast<qlonglong>(rows.size()); // COD of the new row
    }
    // A code missing from the catalogue gives a default `Product` whose `tipo` is "X"; a codeless
    // item's row shows that "X".
    Product product(const QString& code) override {
        auto it = catalogue.find(code);
        if (it != catalogue.end())
            return it->second;
        Product none;
        none.tipo = "X";
        return none;
    }
    void log(const QString&) override {}
};

// Products are built as Product{true, nome, preco, modo, tipo}. "20" and "40" serve as groups in
// the two-dot combo, "30" as a part, and "102" is the only product in mode S.
ListSink catalogueSink() {
    ListSink sink;
    // Captures `sink` by reference, so each call fills the catalogue of the sink that is returned.
    auto add = [&](const char* code, const char* tipo, const char* modo, double preco,
                   const char* nome) {
        sink.catalogue[code] = Product{true, nome, preco, modo, tipo};
    };
    add("100", "P", "M", 0, "Pizza Grande");
    add("102", "P", "S", 30, "Pizza Broto");
    add("201", "C", "N", 49.90, "Calabresa");
    add("202", "C", "N", 47.90, "Mussarela");
    add("401", "P", "N", 25, "X-Burguer");
    add("20", "P", "N", 20, "Grupo 20");
    add("40", "P", "M", 40, "Grupo 40");
    add("30", "C", "N", 0, "Parte 30");
    return sink;
}

// Each call builds a fresh sink, so row CODs restart at 1001 and `codItem` at 1 in every test.
std::vector<ItemRow> write(const char* items) {
    ListSink sink = catalogueSink();
    writeItems(Json::parse(items), sink);
    return sink.rows;
}

} // namespace

// Option value = price × option quantity × item quantity: A gives 3×1×2 = 6 and B gives 4×2×2 =
// 16. The item row gets tipo "F" and value 0, and the first option points at the item row's COD
// 1001.
TEST(IfoodItems, FreeItemIsZeroAndItsOptionsCountTheItemQuantity) {
    const auto rows = write(R"([{"externalCode":"F","name":"Brinde","quantity":2,"unitPrice":9,
        "options":[{"externalCode":"201","name":"A","quantity":1,"unitPrice":1,"price":3},
                   {"externalCode":"202","name":"B","quantity":2,"unitPrice":1,"price":4}]}])");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tipo, "F");
    EXPECT_DOUBLE_EQ(rows[0].valor, 0);
    EXPECT_DOUBLE_EQ(rows[1].valor, 3 * 1 * 2);
    EXPECT_DOUBLE_EQ(rows[2].valor, 4 * 2 * 2);
    EXPECT_EQ(rows[1].codPai, 1001);
    EXPECT_EQ((std::vector<int>{rows[0].codItem, rows[1].codItem, rows[2].codItem}),
              (std::vector<int>{1, 2, 3}));
}

// Product 102 is in mode S. The item is worth 30×2 = 60 and is marked S in three columns. Its
// option keeps its price of 5 instead of 5×2, carries the item quantity 2 and has no mode.
TEST(IfoodItems, ModeSOptionIsNotMultipliedByTheItemQuantity) {
    const auto rows = write(R"([{"externalCode":"102","name":"Broto","quantity":2,"unitPrice":30,
        "options":[{"externalCode":"201","name":"Calabresa","quantity":1,"unitPrice":5,"price":5}]}])");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].valor, 60);
    EXPECT_EQ(rows[0].prodModo.toString(), "S");
    EXPECT_EQ(rows[0].calcPrecoProd.toString(), "S");
    EXPECT_EQ(rows[0].ifood.toString(), "S");
    EXPECT_DOUBLE_EQ(rows[1].valor, 5);
    EXPECT_DOUBLE_EQ(rows[1].quant, 2);
    EXPECT_TRUE(rows[1].prodModo.isNull());
}

// Traced parents: the item (1001) gets 0, P1 (1002) gets 0, C1 and C2 are complements under 1002,
// P2 (1005) gets 0 and C3 sits under 1005.
TEST(IfoodItems, ComplementsPointToTheNearestProductAbove) {
    const auto rows = write(R"([{"externalCode":"401","name":"Lanche","quantity":1,"unitPrice":25,
        "options":[{"externalCode":"401","name":"P1","quantity":1,"unitPrice":1},
                   {"externalCode":"201","name":"C1","quantity":1,"unitPrice":1},
                   {"externalCode":"202","name":"C2","quantity":1,"unitPrice":1},
                   {"externalCode":"401","name":"P2","quantity":1,"unitPrice":1},
                   {"externalCode":"201","name":"C3","quantity":1,"unitPrice":1}]}])");
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<qlonglong> parents{0, 0, 1002, 1002, 0, 1005};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].codPai, parents[i]) << rows[i].nome.toStdString();
}

// The item has no code, so its row gets the unknown tipo "X" and an empty obs. Its text goes to A,
// the coded option without text of its own. B keeps "própria" and codeless C gets nothing.
TEST(IfoodItems, ItemObservationsMoveToCodedOptionsWhenTheItemHasNoCode) {
    const auto rows = write(R"([{"name":"Sem código","quantity":1,"unitPrice":10,
        "observations":"sem cebola",
        "options":[{"externalCode":"201","name":"A","quantity":1,"unitPrice":1},
                   {"externalCode":"202","name":"B","quantity":1,"unitPrice":1,"observations":"própria"},
                   {"name":"C","quantity":1,"unitPrice":1}]}])");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].obs, "");
    EXPECT_EQ(rows[0].tipo, "X");
    EXPECT_EQ(rows[1].obs, "sem cebola");
    EXPECT_EQ(rows[2].obs, QString::fromUtf8("própria"));
    EXPECT_EQ(rows[3].obs, "");
}

// No row is written for the combo itself. Part "1.201" takes the combo's price 35×2 = 70, its
// observation and code "201". Part "1.202" gets 8×1×2 = 16 with the quantity 2.
TEST(IfoodItems, ComboWithOneDotTagPricesTheFirstPartWithTheCombo) {
    const auto rows = write(R"([{"externalCode":"COMBO.1","name":"Combo","quantity":2,
        "unitPrice":35,"price":70,"observations":"caprichar",
        "options":[{"externalCode":"1.201","name":"Parte A","quantity":1,"unitPrice":10},
                   {"externalCode":"1.202","name":"Parte B","quantity":1,"unitPrice":8},
                   {"externalCode":"123","name":"Sem ponto","quantity":1,"unitPrice":1}]}])");
    ASSERT_EQ(rows.size(), 2u); // "123" has no dot: skipped
    EXPECT_DOUBLE_EQ(rows[0].valor, 35 * 2);
    EXPECT_EQ(rows[0].obs, "caprichar");
    EXPECT_EQ(rows[0].codCardapio, "201");
    EXPECT_DOUBLE_EQ(rows[1].valor, 8 * 1 * 2);
    EXPECT_EQ(rows[1].obs, "");
    EXPECT_DOUBLE_EQ(rows[1].quant, 2);
}

// Each middle number names a group: "20" gives a group row at 1001 with the catalogue price 20,
// and parts 30 and 31 sit under it. Group "40" gives row 1004, and part 50 sits under it.
TEST(IfoodItems, ComboWithTwoDotsWritesAGroupRowPerGroup) {
    const auto rows = write(R"([{"externalCode":"XCOMBO","name":"Combo","quantity":1,
        "unitPrice":50,"price":50,
        "options":[{"externalCode":"1.20.30","name":"P30","quantity":1,"unitPrice":3},
                   {"externalCode":"1.20.31","name":"P31","quantity":1,"unitPrice":4},
                   {"externalCode":"2.40.50","name":"P50","quantity":1,"unitPrice":5},
                   {"externalCode":"3.99.60","name":"Sem grupo","quantity":1,"unitPrice":6}]}])");
    ASSERT_EQ(rows.size(), 5u); // the group 99 does not exist: nothing for its option
    EXPECT_EQ(rows[0].nome, "Grupo 20");
    EXPECT_DOUBLE_EQ(rows[0].valor, 20);
    EXPECT_EQ(rows[0].ifood.toString(), "N");
    EXPECT_EQ(rows[1].codCardapio, "30");
    EXPECT_EQ(rows[1].codPai, 1001);
    EXPECT_EQ(rows[2].codCardapio, "31");
    EXPECT_EQ(rows[2].codPai, 1001);
    EXPECT_EQ(rows[3].nome, "Grupo 40");
    EXPECT_EQ(rows[3].calcPrecoProd.toString(), "S");
    EXPECT_EQ(rows[4].codCardapio, "50");
    EXPECT_EQ(rows[4].codPai, 1004);
}

// The first item has no options and the second has a string in their place; both items are still
// written, and the item after them continues with `codItem` 3.
TEST(IfoodItems, BrokenOptionsEndOnlyThatItem) {
    const auto rows =
        write(R"([{"externalCode":"401","name":"Sem opções","quantity":1,"unitPrice":25},
        {"externalCode":"401","name":"Opções ruins","quantity":1,"unitPrice":25,"options":"x"},
        {"externalCode":"201","name":"Depois","quantity":1,"unitPrice":2}])");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].nome, "Depois");
    EXPECT_EQ(rows[2].codItem, 3);
}

// Only the hours of the fuso count, so "-03:30" shifts like "-03:00". An empty fuso leaves the UTC
// time as it is, and 01:10:05Z minus three hours falls on the previous day at 22:10:05.
TEST(IfoodTime, CreatedAtShiftedByTheWholeHoursOfFuso) {
    const struct {
        const char* createdAt;
        const char* fuso;
        const char* local;
    } cases[] = {
        {"2022-08-24T15:30:00.000Z", "-03:00", "2022-08-24 12:30:00"},
        {"2022-08-24T15:30:00.000Z", "-03:30", "2022-08-24 12:30:00"},
        {"2022-08-24T01:10:05Z", "-03:00", "2022-08-23 22:10:05"},
        {"2022-08-24T15:30:00Z", "+01:00", "2022-08-24 16:30:00"},
        {"2022-08-24T15:30:00Z", "", "2022-08-24 15:30:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localTime(c.createdAt, c.fuso).toString("yyyy-MM-dd HH:mm:ss"), c.local);
    // Text that is not a date, and an empty string, both give an invalid `QDateTime`.
    EXPECT_FALSE(localTime("ontem", "-03:00").isValid());
    EXPECT_FALSE(localTime("", "-03:00").isValid());
}

// Accented letters lose their accents, "º" becomes "o" and the emoji, which has no base letter,
// becomes "?".
TEST(IfoodText, AccentsBecomeTheirBaseLetters) {
    EXPECT_EQ(toAscii(QString::fromUtf8("D'Ávila São João ç º 🍕")), "D'Avila Sao Joao c o ?");
}
