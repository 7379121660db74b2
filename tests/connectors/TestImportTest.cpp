// The support re-import of a document at hand (importTest), for every marketplace built so far:
// iFood in its current and its legacy format, Delivery Direto, Open Delivery and Meu Pedido.
// Nothing is asked of a marketplace; importing twice gives one order; a bad document writes
// nothing.
#include "app/Engine.h"
#include "connectors/deliverydireto/DeliveryDiretoConnector.h"
#include "connectors/ifood/IfoodConnector.h"
#include "connectors/meupedido/MeuPedidoConnector.h"
#include "connectors/opendelivery/OpenDeliveryConnector.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

namespace {

// Opens a document under the source tree's tests/fixtures folder; a file that cannot be opened
// records a test failure but still returns whatever readAll gives, so the calling test goes on
// with empty text.
QString fixture(const QString& path) {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/" + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Runs one query and returns the first column of its first row, or a null QVariant when there is
// no row; each key is bound to a placeholder named by its position, so the SQL must use :k0, :k1
// and so on in that order, e.g. {cod, 1} fills :k0 and :k1.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// Counting queries always return a row; a null value from an empty result would also read as 0
// here.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

// Every row the imports may write, as text: equal before and after means nothing was written.
QString dump() {
    // Rows are taken in COD order, so two dumps of unchanged tables give identical text and any
    // insert, update or delete in these tables changes it.
    QString out;
    // Only these four tables are compared; a write to any other table, such as the archive, does
    // not show in the dump.
    for (const char* table :
         {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos", "ifoodpedidosjson"}) {
        Sql sql(db::connection(), QString("select * from %1 order by COD;").arg(table));
        sql.exec();
        while (sql.next()) {
            out += table;
            // Each row becomes the table name followed by every column value separated by "|", one
            // row per line.
            for (int i = 0; i < sql.query().record().count(); ++i)
                out += "|" + sql.value(i).toString();
            out += "\n";
        }
    }
    return out;
}

// Every marketplace of this build on an Engine that is not started: calls run on the test's
// thread, as they would on a pool thread.
struct Store {
    // Members are built in declaration order, so the database and the work directory exist before
    // the Engine is constructed and are destroyed after it.
    TestDatabase database;
    WorkDir dir;
    Engine engine;

    Store() {
        // FUSO -03:00 is the offset the legacy delivery test relies on: createdAt 15:30 UTC is
        // stored as 12:30; every endpoint points at port 1 on the local host.
        dir.write("Setup.ini", "[CONFIG]\nFUSO=-03:00\n[ENDPOINTS]\nIFOOD=http://127.0.0.1:1\n"
                               "IFOODLEGADO=http://127.0.0.1:1\nDELIVERYDIRETO=http://127.0.0.1:1"
                               "\nMEUPEDIDO=http://127.0.0.1:1\n");
        engine.connectors().add<ifood::IfoodConnector>(ifood::descriptor());
        engine.connectors().add<deliverydireto::DeliveryDiretoConnector>(
            deliverydireto::descriptor());
        engine.connectors().add<meupedido::MeuPedidoConnector>(meupedido::descriptor());
        // One Open Delivery connector class is registered three times under the codes GD, DI and
        // MC; run() later finds each by that code.
        for (const char* code : {"GD", "DI", "MC"})
            engine.connectors().add<opendelivery::OpenDeliveryConnector>(
                opendelivery::descriptor(code));
        // A false result is recorded as a test failure; the Store is still used afterwards.
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    // Looks the connector up by its code; an unknown code fails the test and hands back a
    // default-constructed result instead of calling a null pointer.
    TestImportResult run(const QString& code, const QString& variant, const QString& json,
                         const QString& items = {}) {
        Connector* c = engine.connectors().find(code);
        EXPECT_NE(c, nullptr) << code.toStdString();
        return c ? c->importTest(variant, json, items) : TestImportResult{};
    }
    // Legacy documents live under ifood-legacy/<name>.json and are always imported through
    // connector IF with variant TESTE.
    QString legacy(const char* name) { return fixture(QString("ifood-legacy/") + name + ".json"); }
    TestImportResult importLegacy(const char* name) { return run("IF", "TESTE", legacy(name)); }
    // Reads one column of one order line, keyed by the order's COD and the line's CODITEM; the
    // column name is pasted into the SQL text, so it must be a real column, and a missing line
    // gives empty text.
    QString line(qlonglong cod, int codItem, const char* column) {
        return value(QString("select %1 from ifooddetmovimento where CODMOV=:k0 and CODITEM=:k1;")
                         .arg(column),
                     {cod, codItem})
            .toString();
    }
    // Same as line() but for the order header row in ifoodmovimento.
    QString order(qlonglong cod, const char* column) {
        return value(QString("select %1 from ifoodmovimento where COD=:k0;").arg(column), {cod})
            .toString();
    }
};

} // namespace

// --- iFood, legacy format ----------------------------------------------------------------

TEST(IfoodLegacyImport, DeliveryWithCashChangeFillsHeaderPaymentAndChange) {
    REQUIRE_TEST_DATABASE();
    Store s;
    const TestImportResult r = s.importLegacy("delivery_cash_change");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Expected header values are kept as text because order() returns strings, so accented names
    // are compared character by character.
    const struct {
        const char* column;
        QString expected;
    } header[] = {
        {"CODPEDIDO", "LEG-1001"},
        {"PLATAFORMA", "IF"},
        {"CODPEDIDOCURTO", "1001"},
        {"IDPEDIDO", "1001"},
        {"STATUSIFOOD", "PLACED"},
        {"STATUS", "P"},
        {"ENTREGAR", "S"},
        {"TIPOATENDIMENTO", "E"},
        {"CLIENTE", "Conceição Ávila"},
        {"NDOC", "12345678909"},
        {"FONE", "11987654321"},
        {"IDPEDIDOTMP", "55667788"},
        {"CODCLIIFOOD", "cli-77"},
        {"END", "Rua das Acácias"},
        {"NUM", "120"},
        {"COMPL", "Casa 2"},
        {"BAIRRO", "Vila Mariana"},
        {"CIDADE", "São Paulo"},
        {"UF", "SP"},
        {"CEP", "04101000"},
        {"REFERENCIA", "Portão verde"},
    };
    for (const auto& h : header)
        EXPECT_EQ(s.order(r.cod, h.column), h.expected) << h.column;
    const struct {
        const char* column;
        double expected;
    } amounts[] = {{"PRODUTOS", 50}, {"SERVICO", 5},     {"DESCONTO", 0},
                   {"VALOR", 55},    {"VALORPAGO", 100}, {"TROCO", 45}};
    for (const auto& a : amounts)
        EXPECT_DOUBLE_EQ(s.order(r.cod, a.column).toDouble(), a.expected) << a.column;
    // createdAt 15:30 UTC, FUSO -03:00.
    EXPECT_EQ(value("select DATAHORAPEDIDO from ifoodmovimento where COD=:k0;", {r.cod})
                  .toDateTime()
                  .toString("yyyy-MM-dd HH:mm:ss"),
              "2022-08-24 12:30:00");
    // The cash document yields exactly one payment row for the order.
    EXPECT_EQ(count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {r.cod}), 1);
    const auto pay = [&](const char* column) {
        return value(QString("select %1 from ifoodpagamentos where CODMOV=:k0;").arg(column),
                     {r.cod})
            .toString();
    };
    // The payment carries the order total 55 and the 100 handed over.
    EXPECT_EQ(pay("VALOR").toDouble(), 55);
    EXPECT_EQ(pay("VALORPAGO").toDouble(), 100);
    EXPECT_EQ(pay("TROCO").toDouble(), 100);
    EXPECT_EQ(pay("PREPAGO"), "N");
    // The single order line holds the whole product value, matching PRODUTOS 50.
    EXPECT_EQ(s.line(r.cod, 1, "VALOR").toDouble(), 50);
    // A test import leaves no raw-document row.
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson;"), 0);
}

TEST(IfoodLegacyImport, DiscountPaymentAndPrepaidTrueAndComposedItem) {
    REQUIRE_TEST_DATABASE();
    Store s;
    const TestImportResult r = s.importLegacy("pickup_discount_prepaid");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_DOUBLE_EQ(s.order(r.cod, "DESCONTO").toDouble(), 10);
    EXPECT_DOUBLE_EQ(s.order(r.cod, "VALORPAGO").toDouble(), 45);
    EXPECT_EQ(s.order(r.cod, "ENTREGAR"), "N");
    // Both payments of the order are read in COD order and joined, so "N,S" means the first one is
    // not prepaid and the second one is.
    EXPECT_EQ(value("select group_concat(PREPAGO order by COD) from ifoodpagamentos where "
                    "CODMOV=:k0;",
                    {r.cod})
                  .toString(),
              "N,S");
    // Mode "M": subItemsPrice x quantity; options totalPrice x quantity; no price recomputation.
    EXPECT_EQ(s.line(r.cod, 1, "VALOR").toDouble(), 90);
    // The main line is marked as coming from iFood and leaves PRODMODO null.
    EXPECT_EQ(s.line(r.cod, 1, "IFOOD"), "S");
    EXPECT_TRUE(
        value("select PRODMODO from ifooddetmovimento where CODMOV=:k0 and CODITEM=1;", {r.cod})
            .isNull());
    // The main line's COD is what items 2 and 3 must name as their CODPAI, and both carry the
    // quantity 2.
    const QString main = s.line(r.cod, 1, "COD");
    for (int item : {2, 3}) {
        EXPECT_EQ(s.line(r.cod, item, "CODPAI"), main) << item;
        EXPECT_EQ(s.line(r.cod, item, "QUANT").toDouble(), 2) << item;
    }
    // The two child lines, 40 and 50, add up to the 90 stored on the main line.
    EXPECT_EQ(s.line(r.cod, 2, "VALOR").toDouble(), 40);
    EXPECT_EQ(s.line(r.cod, 3, "VALOR").toDouble(), 50);
    // Three lines in all: the main item and its two children, with nothing extra.
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {r.cod}), 3);
}

TEST(IfoodLegacyImport, FreeItemParentsAndACodeThatIsNotANumber) {
    REQUIRE_TEST_DATABASE();
    Store s;
    const TestImportResult r = s.importLegacy("free_item_subitems");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(s.line(r.cod, 1, "TIPO"), "F");
    EXPECT_EQ(s.line(r.cod, 1, "VALOR").toDouble(), 0);
    EXPECT_EQ(s.line(r.cod, 2, "CODPAI"), s.line(r.cod, 1, "COD")); // "P" under the free item
    EXPECT_EQ(s.line(r.cod, 2, "VALOR").toDouble(), 30);
    EXPECT_EQ(s.line(r.cod, 3, "CODPAI"), s.line(r.cod, 2, "COD")); // then under the "P"
    // "A12": an unknown product, never looked up as product 12.
    EXPECT_EQ(s.line(r.cod, 4, "CODCARDAPIO"), "0");
    EXPECT_EQ(s.line(r.cod, 4, "TIPO"), "X");
    EXPECT_EQ(s.line(r.cod, 4, "VALOR").toDouble(), 12);
    // "prepaid": "TRUE" as text counts too.
    EXPECT_EQ(value("select PREPAGO from ifoodpagamentos where CODMOV=:k0;", {r.cod}).toString(),
              "S");
    // The unknown code "A12" must also appear at least once in the IF log.
    EXPECT_GE(s.engine.logs().lines(LogList::IF).filter("A12").size(), 1);
}

TEST(IfoodLegacyImport, ComboUsesTheItemPriceAndTheOptionsTotalPrice) {
    REQUIRE_TEST_DATABASE();
    Store s;
    const TestImportResult r = s.importLegacy("combo_legacy");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Each combo line keeps its own menu code, priced from the item price and the options' total
    // price.
    EXPECT_EQ(s.line(r.cod, 1, "CODCARDAPIO"), "401");
    EXPECT_EQ(s.line(r.cod, 1, "VALOR").toDouble(), 30);
    EXPECT_EQ(s.line(r.cod, 2, "CODCARDAPIO"), "404");
    EXPECT_EQ(s.line(r.cod, 2, "VALOR").toDouble(), 8);
}

// Imported twice: one order row, its lines and payments once, nothing with CODMOV 0, and a
// Delivery Direto order with the same id untouched.
TEST(IfoodLegacyImport, ImportedTwiceGivesOneOrderAndLeavesOtherPlatformsAlone) {
    REQUIRE_TEST_DATABASE();
    Store s;
    // A Delivery Direto row with the same CODPEDIDO the legacy document carries; the import must
    // match on platform too, or it would overwrite this row.
    execSql(db::connection(),
            "insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, CLIENTE) values "
            "('LEG-1002', 'DD', 'P', 'Cliente DD');");
    const TestImportResult first = s.importLegacy("pickup_discount_prepaid");
    const TestImportResult second = s.importLegacy("pickup_discount_prepaid");
    ASSERT_TRUE(first.ok && second.ok) << second.error.toStdString();
    // The second import returns the same COD, so the order is updated in place rather than added
    // again.
    EXPECT_EQ(first.cod, second.cod);
    EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO='LEG-1002' and "
                    "PLATAFORMA='IF';"),
              1);
    // Lines and payments are the same three and two a single import gives, so re-importing
    // replaces them instead of appending.
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {first.cod}), 3);
    EXPECT_EQ(count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {first.cod}), 2);
    // No line or payment may be left without an order (CODMOV 0) after the replacement.
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=0;") +
                  count("select count(*) from ifoodpagamentos where CODMOV=0;"),
              0);
    EXPECT_EQ(value("select CLIENTE from ifoodmovimento where CODPEDIDO='LEG-1002' and "
                    "PLATAFORMA='DD';")
                  .toString(),
              "Cliente DD");
}

TEST(IfoodLegacyImport, IncompleteDocumentsWriteNothing) {
    REQUIRE_TEST_DATABASE();
    Store s;
    QString complete = s.legacy("delivery_cash_change");
    // Each broken case is the complete document with one member erased; ordered_json keeps member
    // order, so nothing else differs.
    const auto without = [&](const char* member) {
        auto doc = nlohmann::ordered_json::parse(complete.toStdString());
        doc.erase(member);
        return QString::fromStdString(doc.dump());
    };
    auto noCustomerId = nlohmann::ordered_json::parse(complete.toStdString());
    noCustomerId["customer"].erase("id");
    // Messages are checked with contains, so only a fragment needs to match; the last two cases, a
    // cut-off text and empty text, must both be refused as JSON errors.
    const struct {
        QString json;
        QString message;
    } cases[] = {
        {s.legacy("missing_payments"), "falta \"payments\""},
        {without("deliveryAddress"), "falta \"deliveryAddress\""},
        {without("items"), "falta \"items\""},
        {QString::fromStdString(noCustomerId.dump()), "ID do cliente não localizado"},
        {"{\"reference\": \"LEG-9\", ", "JSON"},
        {"", "JSON"},
    };
    // Taken once before all six refusals, so together they must leave the four tables exactly as
    // they were.
    const QString before = dump();
    for (const auto& c : cases) {
        const TestImportResult r = s.run("IF", "TESTE", c.json);
        EXPECT_FALSE(r.ok) << c.json.left(40).toStdString();
        EXPECT_TRUE(r.error.contains(c.message)) << r.error.toStdString();
    }
    EXPECT_EQ(dump(), before);
}

// --- iFood, current format -----------------------------------------------------------------

TEST(IfoodTestImport, CurrentFormatKeepsAccentsAndImportsOnce) {
    REQUIRE_TEST_DATABASE();
    Store s;
    const QString json = fixture("ifood/takeout_cash_change.json");
    const TestImportResult first = s.run("IF", "TESTE", json);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    // The same text imported again must succeed and point to the same order.
    const TestImportResult second = s.run("IF", "TESTE", json);
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(first.cod, second.cod);
    const QString id = s.order(first.cod, "CODPEDIDO");
    EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO=:k0;", {id}), 1);
    EXPECT_EQ(s.order(first.cod, "CLIENTE"), "Ana D'Ávila");
    EXPECT_EQ(s.order(first.cod, "STATUSIFOOD"), "PLACED");
    EXPECT_EQ(s.order(first.cod, "STATUS"), "P");
    const int lines =
        count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {first.cod});
    EXPECT_GT(lines, 0);
    // The count over the whole table equals this order's count, so no line in the table belongs to
    // any other order.
    EXPECT_EQ(count("select count(*) from ifooddetmovimento;"), lines);
    // Test imports never write the raw document row.
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson;"), 0);
}

// --- the other marketplaces ------------------------------------------------------------------

TEST(TestImport, EachMarketplaceImportsItsDocumentOnceAndRefusesABrokenOne) {
    REQUIRE_TEST_DATABASE();
    // Delivery Direto receives the order and its items as two separate documents, each wrapped in
    // the wspdv-response / response-body envelope, the items under "item".
    const QString ddOrder =
        "{\"wspdv-response\": {\"response-body\": " + fixture("deliverydireto/pedido.json") + "}}";
    const QString ddItems = "{\"wspdv-response\": {\"response-body\": {\"item\": " +
                            fixture("deliverydireto/itens.json") + "}}}";
    // GD and MC import the same Open Delivery document under different variants; they get separate
    // rows because the count below filters on PLATAFORMA as well as CODPEDIDO.
    const struct {
        QString code, variant, json, items, codPedido;
    } cases[] = {
        {"DD", "TESTE", ddOrder, ddItems, "5001"},
        {"GD", "TESTE2", fixture("opendelivery/delivery_pizza_cash.json"), "", "od-pedido-1"},
        {"MC", "TESTE1", fixture("opendelivery/delivery_pizza_cash.json"), "", "od-pedido-1"},
        {"MP", "TESTE", fixture("meupedido/order.json"), "", "mp-1001"},
    };
    // One Store serves every case, so each marketplace runs with the earlier marketplaces' orders
    // already in the tables.
    Store s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const QString before = dump();
        // The broken text is unterminated JSON and is tried before the good import, so the dump
        // shows it wrote nothing for this marketplace.
        const TestImportResult broken = s.run(c.code, c.variant, "{\"id\": ", c.items);
        EXPECT_FALSE(broken.ok);
        EXPECT_FALSE(broken.error.isEmpty());
        EXPECT_EQ(dump(), before);

        const TestImportResult first = s.run(c.code, c.variant, c.json, c.items);
        ASSERT_TRUE(first.ok) << first.error.toStdString();
        // Recounts this order's lines and payments; comparing after the second import shows
        // re-importing did not add any.
        const auto rows = [&] {
            return std::pair(
                count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {first.cod}),
                count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {first.cod}));
        };
        const auto once = rows();
        const TestImportResult second = s.run(c.code, c.variant, c.json, c.items);
        ASSERT_TRUE(second.ok) << second.error.toStdString();
        EXPECT_EQ(first.cod, second.cod);
        EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO=:k0 and "
                        "PLATAFORMA=:k1;",
                        {c.codPedido, c.code}),
                  1);
        EXPECT_EQ(s.order(first.cod, "STATUS"), "P");
        EXPECT_GT(once.first, 0);
        EXPECT_EQ(rows(), once);
    }
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson;"), 0);
    // Across all marketplaces, no line may point to an order that does not exist.
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV not in (select COD "
                    "from ifoodmovimento);"),
              0);
}

TEST(TestImport, AnOrderOnlyInTheArchiveIsNotMadeLiveAgain) {
    REQUIRE_TEST_DATABASE();
    Store s;
    // The order exists only in the archive table, with status F and the same CODPEDIDO and
    // platform the Meu Pedido document uses.
    execSql(db::connection(),
            "insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
            "(9000, 'mp-1001', 'MP', 'F');");
    // The dump covers only the live tables, so it shows the refused import added nothing there.
    const QString before = dump();
    const TestImportResult r = s.run("MP", "TESTE", fixture("meupedido/order.json"));
    EXPECT_FALSE(r.ok);
    // The error must say the order is archived ("arquivado") rather than just fail.
    EXPECT_TRUE(r.error.contains("arquivado")) << r.error.toStdString();
    EXPECT_EQ(dump(), before);
}
