/*
 * Checks the lookup helpers against the test database's fixed data: product type and mode by code,
 * whether a delivery customer exists by e-mail, how payment codes map to payment types per
 * platform, and how CalcPrecoProd rewrites item prices. Codes that are unknown, not numeric, empty
 * or contain quotes must give the not-found answer and never an error.
 */
#include "store/Lookups.h"

#include "store/Db.h"
#include "store/Sql.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;

TEST(Lookups, ProductTypeAndMode) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    auto db = db::connection();
    const struct {
        const char* code;
        const char* tipo;
    } types[] = {{"201", "C"}, {"301", "D"}, {"401", "P"}, {"409", "X"} /* deleted */,
                 {"999", "X"}, {"abc", "X"}, {"", "X"},    {"1' or '1'='1", "X"}};
    for (const auto& c : types)
        EXPECT_EQ(ConsultaTipo(db, c.code), c.tipo) << c.code;
    EXPECT_EQ(ProdModo(db, 100), "M");
    EXPECT_EQ(ProdModo(db, 401), "N");
    EXPECT_EQ(ProdModo(db, 501), "T");
    // An unknown product gives an empty mode rather than a default letter.
    EXPECT_EQ(ProdModo(db, 999), "");
}

TEST(Lookups, CustomerExistsOnlyForLiveDeliveryCustomers) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    auto db = db::connection();
    // Only customers with delivery service who are not deleted count, and the e-mail match ignores
    // case.
    EXPECT_TRUE(ClienteExiste(db, "maria.souza@example.com"));
    EXPECT_TRUE(ClienteExiste(db, "MARIA.Souza@Example.com"));     // compared in lower case
    EXPECT_FALSE(ClienteExiste(db, "carlos.lima@example.com"));    // not a delivery customer
    EXPECT_FALSE(ClienteExiste(db, "fernanda.costa@example.com")); // deleted
    EXPECT_FALSE(ClienteExiste(db, "' or ''='"));
}

TEST(Lookups, PaymentMapping) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    auto db = db::connection();
    EXPECT_TRUE(ExisteTipoPag(db, "CREOFFVISA", "IF"));
    EXPECT_EQ(ConsultaTipoPag(db, "CREOFFVISA", "IF"), "C");
    EXPECT_EQ(ConsultaTipoPag(db, "CASOFF", "IF"), "A");
    // A mapping counts only for the platform it was written for.
    EXPECT_FALSE(ExisteTipoPag(db, "CREOFFVISA", "DM")); // mapped for another platform only
    EXPECT_EQ(ConsultaTipoPag(db, "NAOEXISTE", "IF"), "");
    EXPECT_TRUE(ExisteTipoPag(db, "", "AA")); // Anota AI cash has an empty code
}

TEST(Lookups, EmptyPaymentCheckNeverTouchesTheDatabase) {
    // No server at all: the answer comes before any connection is asked for.
    db::Params nowhere;
    nowhere.host = "127.0.0.1";
    nowhere.port = 1;
    db::configure(nowhere);
    // With a default QSqlDatabase and empty arguments the answer is false.
    EXPECT_FALSE(ExisteTipoPag(QSqlDatabase(), "", ""));
}

TEST(Lookups, CalcPrecoProdSumsComplementsAndExtras) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    auto db = db::connection();
    // Inserts one detail row and returns its COD, so complement and extra rows can point at their
    // parent through CODPAI.
    auto line = [&](int codMov, int codPai, const char* tipo, double valor, double quant,
                    int cardapio, const char* calc) {
        Sql sql(db, "insert into ifooddetmovimento (CODMOV, CODPAI, TIPO, VALOR, QUANT, "
                    "CODCARDAPIO, CALCPRECOPROD) values (:m, :p, :t, :v, :q, :c, :calc);");
        sql.bind(":m", codMov).bind(":p", codPai).bind(":t", tipo).bind(":v", valor);
        sql.bind(":q", quant).bind(":c", cardapio).bind(":calc", calc).exec();
        return static_cast<int>(sql.lastInsertId());
    };
    // Worked example: complements 49.90 + 47.90 = 97.80, times the quantity 2 gives 195.60, plus
    // the extra of 12.00 gives 207.60.
    const int pizza = line(7, 0, "P", 99, 2, 100, "S");
    line(7, pizza, "C", 49.90, 2, 201, "N");
    line(7, pizza, "C", 47.90, 2, 202, "N");
    line(7, pizza, "C", 5.00, 2, 220, "N"); // NAOMEDIASUPERIOR: not counted
    line(7, pizza, "D", 12.00, 1, 301, "N");
    // A line marked S with no rows under it ends with a price of 0.
    const int bare = line(7, 0, "P", 30, 1, 102, "S"); // marked, but nothing under it
    // A line marked N keeps its price of 25.
    const int plain = line(7, 0, "P", 25, 1, 401, "N");
    // Belongs to order 8, so CalcPrecoProd(db, 7) must not touch it.
    const int otherOrder = line(8, 0, "P", 40, 1, 100, "S");
    line(8, otherOrder, "C", 49.90, 1, 201, "N");

    CalcPrecoProd(db, 7);

    auto valor = [&](int cod) {
        Sql sql(db, "select VALOR from ifooddetmovimento where COD=:cod;");
        sql.bind(":cod", cod).exec();
        sql.next();
        return sql.value(0).toDouble();
    };
    EXPECT_NEAR(valor(pizza), (49.90 + 47.90) * 2 + 12.00, 1e-9);
    EXPECT_DOUBLE_EQ(valor(bare), 0);
    EXPECT_DOUBLE_EQ(valor(plain), 25);
    EXPECT_DOUBLE_EQ(valor(otherOrder), 40); // another order is left alone
}

// The complement query runs on strict servers (ONLY_FULL_GROUP_BY rejects an aggregate beside a
// bare column) and gives the same value in every mode: the sum times the quantity of the first
// complement line, even when the lines' quantities differ.
TEST(Lookups, CalcPrecoProdGivesOneResultInEveryServerMode) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    auto db = db::connection();
    // MySQL 8's default mode, in one literal.
    constexpr const char* kMysql8 = "ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,"
                                    "NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,"
                                    "NO_ENGINE_SUBSTITUTION";
    const char* modes[] = {"", "ONLY_FULL_GROUP_BY", kMysql8};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        // Each pass sets the session mode and empties the table, so every mode starts from the
        // same rows.
        execSql(db, "SET SESSION sql_mode=:mode", {{":mode", mode}});
        execSql(db, "delete from ifooddetmovimento;", {});
        auto line = [&](int codPai, const char* tipo, double valor, double quant, int cardapio) {
            Sql sql(db, "insert into ifooddetmovimento (CODMOV, CODPAI, TIPO, VALOR, QUANT, "
                        "CODCARDAPIO, CALCPRECOPROD) values (9, :p, :t, :v, :q, :c, :calc);");
            sql.bind(":p", codPai).bind(":t", tipo).bind(":v", valor).bind(":q", quant);
            sql.bind(":c", cardapio).bind(":calc", codPai == 0 ? "S" : "N").exec();
            return static_cast<int>(sql.lastInsertId());
        };
        // Worked example: complements 10 (quantity 3) and 20 (quantity 1) sum to 30, times the
        // first line's quantity 3 gives 90, plus the extra of 4 gives 94.
        const int pizza = line(0, "P", 99, 3, 100);
        line(pizza, "C", 10, 3, 201); // the first complement line: its quantity counts
        line(pizza, "C", 20, 1, 202);
        line(pizza, "D", 4, 1, 301);
        // With no complements, only the extra of 6 counts.
        const int extrasOnly = line(0, "P", 50, 1, 102);
        line(extrasOnly, "D", 6, 1, 301);
        // A line with no rows under it still drops to 0.
        const int nothing = line(0, "P", 30, 1, 102);

        CalcPrecoProd(db, 9);

        auto valor = [&](int cod) {
            Sql sql(db, "select VALOR from ifooddetmovimento where COD=:cod;");
            sql.bind(":cod", cod).exec();
            sql.next();
            return sql.value(0).toDouble();
        };
        EXPECT_DOUBLE_EQ(valor(pizza), (10 + 20) * 3 + 4);
        EXPECT_DOUBLE_EQ(valor(extrasOnly), 6);
        EXPECT_DOUBLE_EQ(valor(nothing), 0);
    }
}
