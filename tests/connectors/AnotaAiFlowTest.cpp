// Anota AI against its fake API and the private MariaDB: the partner token, the polled list and
// its "check" marks, registration and the whole-order import with its worked examples (amounts,
// change, pizzas, table orders, combos and flexible items), the accept with its retries, the
// status actions through the desk and the monitor, the support re-import, and bad answers.
#include "app/Engine.h"
#include "connectors/anotaai/AnotaAiConnector.h"
#include "connectors/anotaai/AnotaAiImport.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeAnotaAi.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"
#include "sync/StatusMonitor.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace vornic;
using namespace vornic::anotaai;
using vornic::sandbox::FakeAnotaAi;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

namespace {

Json fixture(const char* name = "order.json") {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/anotaai/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Json::parse(file.readAll().toStdString());
}

// The order object of a fixture, with another id.
Json order(const std::string& id, const char* name = "order.json") {
    // Fixture files hold the whole fetch answer, with the order under "info" (the same envelope
    // the bad-answer test builds by hand). Replacing "_id" lets one fixture stand for several
    // distinct orders in the same store.
    Json info = fixture(name)["info"];
    info["_id"] = id;
    return info;
}

// Returns the first column of the first row, or an invalid QVariant when the query yields no row.
// Each key is bound as ":k0", ":k1", … in list order, so the SQL must name its placeholders that
// way.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// A query with no row gives an invalid QVariant, which toInt turns into 0.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Returns the first value with that name, or an invalid QVariant when the name is absent. That
// cannot be told apart from a present null through isNull, which is why hasColumn exists (TROCO
// and TIPOPEDIDO are checked both ways).
QVariant column(const Columns& columns, const char* name) {
    for (const auto& [n, v] : columns)
        if (n == name)
            return v;
    return QVariant();
}

bool hasColumn(const Columns& columns, const char* name) {
    return std::any_of(columns.begin(), columns.end(),
                       [&](const auto& c) { return c.first == name; });
}

// One detail row as lines() reads it, with the parent given by CODITEM rather than by database key
// so expectations do not depend on generated keys.
struct Line {
    int item;
    QString code, tipo;
    double valor, quant;
    int parentItem; // CODITEM of the parent line, 0 at the top level
    QString ifood, calc;
};

// One store linked to the fake; the connector is built on an Engine that is not started, so
// every call runs on the test's thread.
struct AaStore {
    TestDatabase database;
    WorkDir dir;
    FakeAnotaAi fake;
    Engine engine;
    // Refers to the connector held by engine's connector list, so it is only usable while engine
    // lives.
    AnotaAiConnector* aa = nullptr;

    // With start false the fake is never started and the endpoint points at port 1 of the loopback
    // address, which the refused-connection tests rely on. extraIni is prepended so a test can add
    // whole sections such as [GERAL].
    explicit AaStore(const QByteArray& extraIni = "", bool start = true) {
        if (start)
            fake.start();
        const QByteArray base =
            start ? QByteArray::fromStdString(fake.baseUrl()) : QByteArray("http://127.0.0.1:1");
        dir.write("Setup.ini", extraIni +
                                   "[CONFIG]\nFUSO=-03:00\n[ANOTAAI]\nHABILITARAA=S\n"
                                   "[ENDPOINTS]\nANOTAAI=" +
                                   base + "\n");
        // The token goes into the settings row before the connector is added and before
        // OpenSettingsRow reads the settings. A later change to the row needs another
        // OpenSettingsRow call to take effect.
        setToken(QString::fromUtf8(FakeAnotaAi::kToken));
        aa = &engine.connectors().add<AnotaAiConnector>(descriptor());
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    void setToken(const QString& token) {
        execSql(db::connection(), "update configplataformas set TOKENAA=:t where COD=1;",
                {{":t", token}});
    }
    // Gives an empty string when the order has no row, so a comparison with "P" simply fails.
    QString status(const std::string& id) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='AA';",
                     {q(id)})
            .toString();
    }
    int rows(const std::string& id) {
        return count("select count(*) from ifoodmovimento where CODPEDIDO=:k0 and "
                     "PLATAFORMA='AA';",
                     {q(id)});
    }
    // Gives 0 when the order has no row, so lineCount then counts detail rows whose CODMOV is 0.
    qlonglong cod(const std::string& id) {
        return value("select COD from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='AA';",
                     {q(id)})
            .toLongLong();
    }
    int lineCount(const std::string& id) {
        return count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {cod(id)});
    }
    // Counts the marketplace log lines that contain text anywhere (QStringList::filter matches
    // substrings).
    int logLines(const QString& text) {
        return int(engine.logs().lines(LogList::AA).filter(text).size());
    }
    int requests(const std::string& method, const std::string& prefix) {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            // rfind with position 0 is a starts-with test, so the prefix "/partnerauth/ping/get/"
            // counts every order fetch.
            return r.method == method && r.path.rfind(prefix, 0) == 0;
        }));
    }
    int fetches(const std::string& id) { return requests("GET", "/partnerauth/ping/get/" + id); }

    // The lines of the order, in CODITEM order, with the parent given by its CODITEM.
    std::vector<Line> lines(const std::string& id) {
        // The self-join turns CODPAI, which holds the parent's COD, back into the parent's
        // CODITEM. coalesce gives 0 for a top-level line.
        Sql sql(db::connection(),
                "select d.CODITEM, d.CODCARDAPIO, d.TIPO, d.VALOR, d.QUANT, d.IFOOD, "
                "d.CALCPRECOPROD, coalesce(p.CODITEM, 0) as PAI from ifooddetmovimento d left "
                "join ifooddetmovimento p on p.COD = d.CODPAI where d.CODMOV=:c order by "
                "d.CODITEM;");
        sql.bind(":c", cod(id)).exec();
        std::vector<Line> out;
        while (sql.next())
            out.push_back({sql.value("CODITEM").toInt(), sql.text("CODCARDAPIO"), sql.text("TIPO"),
                           sql.value("VALOR").toDouble(), sql.value("QUANT").toDouble(),
                           sql.value("PAI").toInt(), sql.text("IFOOD"), sql.text("CALCPRECOPROD")});
        return out;
    }
};

// The size check is fatal so the loop never reads past either vector. The trace numbers lines from
// 1 to match CODITEM. VALOR gets a tolerance because values such as a flavour's 30 are derived by
// splitting 60.
void expectLines(const std::vector<Line>& got, const std::vector<Line>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(got[i].item, want[i].item);
        EXPECT_EQ(got[i].code, want[i].code);
        EXPECT_EQ(got[i].tipo, want[i].tipo);
        EXPECT_NEAR(got[i].valor, want[i].valor, 1e-9);
        EXPECT_DOUBLE_EQ(got[i].quant, want[i].quant);
        EXPECT_EQ(got[i].parentItem, want[i].parentItem);
        EXPECT_EQ(got[i].ifood, want[i].ifood);
        EXPECT_EQ(got[i].calc, want[i].calc);
    }
}

// Maps an order straight from the import, without the fake.
OrderDocument map(const Json& info, QStringList* logs = nullptr, const QString& fuso = "-03:00") {
    // Calls the import directly with "{}" as the raw document text. Log lines are collected only
    // when a list is passed. The default offset matches FUSO in the store's Setup.ini.
    return GetPedidoNovoAA(db::connection(), info, "{}", fuso, [logs](const QString& line) {
        if (logs)
            *logs << line;
    });
}

} // namespace

// --- poll and import -------------------------------------------------------------------------

TEST(AnotaAiPoll, ImportsTheWorkedExampleWhole) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    // The fake lists the order and returns its id, which every later lookup uses as CODPEDIDO.
    const std::string id = store.fake.addOrder(fixture()["info"]);
    // Both spies are created before the poll so that any emission during poll or pollFinished is
    // recorded.
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    store.aa->poll();
    store.aa->pollFinished();
    ASSERT_EQ(store.status(id), "P");
    ASSERT_EQ(tray.size(), 1);
    EXPECT_EQ(tray[0][0].toString(), "Anota Ai");
    EXPECT_EQ(tray[0][1].toString(), QString::fromUtf8("Você tem um novo pedido"));
    ASSERT_FALSE(light.isEmpty());
    EXPECT_EQ(light.last()[0].toString(), "AA");
    EXPECT_TRUE(light.last()[1].toBool());
    // Exactly one log line of the form "<id> | 0" is written for the imported order.
    EXPECT_EQ(store.logLines(q(id) + " | 0"), 1);
    EXPECT_EQ(store.engine.lsToken.value("aa_access_token"),
              QString::fromUtf8(FakeAnotaAi::kToken));

    // Every request: the bare token and the header named "ContentType".
    for (const auto& r : store.fake.requests()) {
        // The token is sent bare, with no scheme word, and the content type travels under a header
        // literally named "ContentType".
        EXPECT_EQ(r.header("Authorization"), FakeAnotaAi::kToken) << r.path;
        EXPECT_EQ(r.header("ContentType"), "application/x-www-form-urlencoded") << r.path;
    }

    Sql h(db::connection(), "select * from ifoodmovimento where COD=:c;");
    h.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.text("CODPEDIDOCURTO"), "4521");
    EXPECT_EQ(h.value("DATAHORAPEDIDO").toDateTime().toString("yyyy-MM-dd HH:mm:ss"),
              "2022-08-24 12:30:00");
    EXPECT_EQ(h.value("DATAHORAENTREGA").toDateTime().toString("yyyy-MM-dd HH:mm:ss"),
              "2022-08-24 13:10:00");
    // The amounts add up as 50 for products plus 5 for service gives VALOR 55, and 55 less the
    // discount of 3 gives VALORPAGO 52.
    EXPECT_DOUBLE_EQ(h.value("PRODUTOS").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(h.value("SERVICO").toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(h.value("VALOR").toDouble(), 55.0);
    EXPECT_DOUBLE_EQ(h.value("VALORPAGO").toDouble(), 52.0);
    EXPECT_DOUBLE_EQ(h.value("DESCONTO").toDouble(), 3.0);
    // The only payment is a card, so no change is recorded.
    EXPECT_TRUE(h.value("TROCO").isNull());
    EXPECT_EQ(h.text("TIPOATENDIMENTO"), "E");
    EXPECT_EQ(h.text("ENTREGAR"), "S");
    EXPECT_TRUE(h.value("TIPOPEDIDO").isNull());
    EXPECT_EQ(h.text("CLIENTE"), QString::fromUtf8("Ana D'Ávila"));
    EXPECT_EQ(h.text("CODCLIIFOOD"), "cli-889");
    EXPECT_EQ(h.text("NDOC"), "529.982.247-25");
    EXPECT_EQ(h.text("DDD"), "19");
    EXPECT_EQ(h.text("FONE"), "987654321");
    EXPECT_EQ(h.text("END"), QString::fromUtf8("Rua Barão de Jaguara"));
    EXPECT_EQ(h.text("NUM"), "1250");
    EXPECT_EQ(h.text("COMPL"), "apto 12");
    EXPECT_EQ(h.text("BAIRRO"), QString::fromUtf8("Cambuí"));
    EXPECT_EQ(h.text("UF"), "SP");
    EXPECT_EQ(h.text("CEP"), "13015-001");
    EXPECT_EQ(h.text("REFERENCIA"), QString::fromUtf8("perto da praça"));

    // The pizza keeps 60 after the recomputation; each flavour is half of it.
    expectLines(store.lines(id), {{1, "100", "P", 60, 1, 0, "S", "S"},
                                  {2, "201", "C", 30, 1, 1, "N", ""},
                                  {3, "202", "C", 30, 1, 1, "N", ""}});
    EXPECT_EQ(
        value("select OBS from ifooddetmovimento where CODMOV=:k0 and CODITEM=1;", {store.cod(id)})
            .toString(),
        "sem azeitona");

    // Exactly one payment row exists, and its 52 equals the header's VALORPAGO. A "Visa" card maps
    // to TIPO "C", as in the payment-code cases below.
    Sql pay(db::connection(), "select * from ifoodpagamentos where CODMOV=:c;");
    pay.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(pay.next());
    EXPECT_EQ(pay.text("CODE"), "Visa");
    EXPECT_EQ(pay.text("TIPO"), "C");
    EXPECT_DOUBLE_EQ(pay.value("VALOR").toDouble(), 52.0);
    EXPECT_DOUBLE_EQ(pay.value("VALORPAGO").toDouble(), 52.0);
    EXPECT_EQ(pay.text("PREPAGO"), "N");
    EXPECT_EQ(pay.value("CODPAGPARVELA").toInt(), 1);
    EXPECT_FALSE(pay.next());
    // The raw document is kept once per order and platform.
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson where CODPEDIDO=:k0 and "
                    "PLATAFORMA='AA';",
                    {q(id)}),
              1);

    // Still listed with check 0 at the next poll: known, never fetched again.
    store.aa->poll();
    store.aa->pollFinished();
    EXPECT_EQ(tray.size(), 1);
    EXPECT_EQ(store.fetches(id), 1);
    EXPECT_EQ(store.rows(id), 1);
}

// Combo: an unknown group product writes nothing and leaves the group open; each group's product
// is written before its parts. Flexible item: the product priced by its parts ("P.401.S") gets
// the value of its extra. Forms out of the rules write nothing.
TEST(AnotaAiPoll, CombosAndFlexibleItemsExpandIntoProductsAndParts) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    const std::string id = store.fake.addOrder(fixture("bundles.json")["info"]);
    // Only poll is called here; the lines are written without pollFinished.
    store.aa->poll();
    ASSERT_EQ(store.status(id), "P");
    expectLines(store.lines(id), {{1, "100", "P", 49.90, 1, 0, "", ""},
                                  {2, "201", "C", 0, 1, 1, "", ""},
                                  {3, "202", "C", 0, 1, 1, "", ""},
                                  {4, "401", "P", 24.90, 1, 0, "", ""},
                                  {5, "303", "D", 6, 1, 4, "", ""},
                                  {6, "401", "P", 6, 1, 0, "N", "S"},
                                  {7, "303", "D", 6, 1, 6, "", ""}});
    // The pizza of the combo carries PRODMODO "M".
    EXPECT_EQ(value("select PRODMODO from ifooddetmovimento where CODMOV=:k0 and CODITEM=1;",
                    {store.cod(id)})
                  .toString(),
              "M");
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0 and OBS='capricha';",
                    {store.cod(id)}),
              5);
    // The codes that write nothing still leave a log line naming each of them.
    EXPECT_GE(store.logLines("999"), 1);
    EXPECT_GE(store.logLines("\"1.2.3.4\""), 1);
    EXPECT_GE(store.logLines("\"7\""), 1);

    Sql h(db::connection(), "select ENTREGAR, TROCO, VALORPAGO from ifoodmovimento where COD=:c;");
    h.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.text("ENTREGAR"), "N");
    EXPECT_TRUE(h.value("TROCO").isNull()); // "Não precisa": no change
    // With "Não precisa" as the change, the paid amount is the order total.
    EXPECT_DOUBLE_EQ(h.value("VALORPAGO").toDouble(), 120.7);
}

// A part that comes before its product hangs at the top level, never under the previous item.
TEST(AnotaAiImport, APartBeforeItsProductHasNoParent) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    // The order starts as a top-level X-Burguer followed by two group items whose only sub-items
    // are the parts under test.
    Json info = order("sem-pai", "bundles.json");
    info["items"] = Json::array(
        {{{"name", "X-Burguer"},
          {"externalId", "401"},
          {"quantity", 1},
          {"price", 24.9},
          {"total", 24.9}},
         {{"name", "Combo"},
          {"externalId", "PROMO"},
          {"quantity", 2},
          {"subItems",
           Json::array(
               {{{"name", "Bacon"}, {"externalId", "2.401.303"}, {"quantity", 1}, {"total", 6}}})}},
         {{"name", "Flex"},
          {"externalId", "flex"},
          {"quantity", 1},
          {"subItems",
           Json::array(
               {{{"name", "Bacon"}, {"externalId", "C.303"}, {"quantity", 1}, {"total", 6}}})}}});
    QStringList logs;
    const OrderDocument doc = map(info, &logs);
    ASSERT_EQ(doc.lines.size(), 3u);
    // Neither part is hung under the X-Burguer line, although it precedes them in the document.
    // The group items themselves write no line, which is why only three lines come out.
    EXPECT_EQ(column(doc.lines[1], "CODPAI").toLongLong(), 0);
    EXPECT_EQ(column(doc.lines[2], "CODPAI").toLongLong(), 0);
    EXPECT_DOUBLE_EQ(column(doc.lines[1], "QUANT").toDouble(), 2.0); // quantity × X
    // The part's total of 6 times the item quantity of 2 gives 12.
    EXPECT_DOUBLE_EQ(column(doc.lines[1], "VALOR").toDouble(), 12.0);
    // Each orphaned part logs once, so two lines are expected.
    EXPECT_EQ(logs.filter("antes do seu produto").size(), 2);
}

// Menu version 2: a product among the choices takes its own mode and the choices after it.
TEST(AnotaAiImport, VersionTwoProductChoicesBecomeParents) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    // The item is a builder priced 10 with quantity 2, and its sub-items are a whole pizza product
    // followed by a flavour.
    Json info = order("v2", "bundles.json");
    info["items"] = Json::array({{{"name", "Monte sua pizza"},
                                  {"externalId", "401"},
                                  {"quantity", 2},
                                  {"price", 10},
                                  {"total", 20},
                                  {"subItems", Json::array({{{"name", "Pizza"},
                                                             {"externalId", "100"},
                                                             {"quantity", 1},
                                                             {"price", 49.9},
                                                             {"total", 49.9}},
                                                            {{"name", "Calabresa"},
                                                             {"externalId", "201"},
                                                             {"externalCode", "flavor"},
                                                             {"quantity", 1},
                                                             {"price", 5},
                                                             {"total", 5}}})}}});
    const OrderDocument doc = map(info);
    ASSERT_EQ(doc.lines.size(), 3u);
    EXPECT_DOUBLE_EQ(column(doc.lines[0], "VALOR").toDouble(), 20.0); // price × quantity
    EXPECT_EQ(column(doc.lines[1], "CODPAI").toLongLong(), 1);
    EXPECT_EQ(column(doc.lines[1], "PRODMODO").toString(), "M");
    EXPECT_EQ(column(doc.lines[1], "CALCPRECOPROD").toString(), "S");
    // The pizza's own price of 49.9 is multiplied by the outer quantity of 2.
    EXPECT_DOUBLE_EQ(column(doc.lines[1], "VALOR").toDouble(), 49.9 * 2);
    EXPECT_EQ(column(doc.lines[2], "CODPAI").toLongLong(), 2); // under the pizza
    // The flavour's quantity of 1 is multiplied by the outer quantity of 2.
    EXPECT_DOUBLE_EQ(column(doc.lines[2], "QUANT").toDouble(), 2.0);
}

// The change, read from free text too: the payment and the order row.
TEST(AnotaAiImport, ChangeForIsReadAsChangeOrAsNone) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    // Each case gives the raw changeFor, the paid amount expected on both the payment and the
    // header, the change kept on the payment, and whether a log line mentioning change is
    // expected.
    struct Case {
        Json changeFor; // null: absent
        double paid, paymentChange;
        bool logged;
    };
    // Worked through with a total of 42: "50", "50,00" and the number 50 all give paid 50, payment
    // change 50 and header change 8 (50 minus 42). "30" is below the total, so it counts as no
    // change. Unaccented "nao precisa" in either case is silent, while the accented form and "R$
    // 50" log a line. "null", an empty string and an absent member all count as no change.
    const std::vector<Case> cases = {
        {"50", 50, 50, false},         {"50,00", 50, 50, false},     {"Nao Precisa", 42, 0, false},
        {"nao precisa", 42, 0, false}, {"Não precisa", 42, 0, true}, {"R$ 50", 42, 0, true},
        {"null", 42, 0, false},        {"", 42, 0, false},           {nullptr, 42, 0, false},
        {"30", 42, 0, false},          {50, 50, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changeFor.dump());
        Json info = order("troco");
        info["total"] = "42";
        info["payments"] = Json::array({{{"name", "Dinheiro"}, {"prepaid", false}}});
        // A null case leaves the member out entirely rather than sending JSON null.
        if (!c.changeFor.is_null())
            info["payments"][0]["changeFor"] = c.changeFor;
        QStringList logs;
        const OrderDocument doc = map(info, &logs);
        ASSERT_EQ(doc.payments.size(), 1u);
        const Columns& p = doc.payments[0];
        EXPECT_DOUBLE_EQ(column(p, "VALOR").toDouble(), 42.0);
        EXPECT_DOUBLE_EQ(column(p, "VALORPAGO").toDouble(), c.paid);
        EXPECT_DOUBLE_EQ(column(p, "TROCO").toDouble(), c.paymentChange);
        // A cash payment has no CODE at all.
        EXPECT_TRUE(column(p, "CODE").isNull());
        EXPECT_DOUBLE_EQ(column(doc.header, "VALORPAGO").toDouble(), c.paid);
        if (c.paymentChange > 0) {
            EXPECT_DOUBLE_EQ(column(doc.header, "TROCO").toDouble(), 8.0);
        } else {
            // Without change, the header has no TROCO column, not a null one.
            EXPECT_FALSE(hasColumn(doc.header, "TROCO"));
        }
        EXPECT_EQ(!logs.filter("troco").isEmpty(), c.logged);
    }
}

TEST(AnotaAiImport, PaymentCodesTypesAndPrepaid) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    struct Case {
        Json payment;
        QVariant code, tipo; // null: no value
        const char* prepago;
    };
    // A null string QVariant reports isNull and converts to an empty string. Checking isNull and
    // toString together separates a null CODE or TIPO from the empty TIPO of the unknown code.
    const QVariant none = QVariant(QMetaType(QMetaType::QString));
    // The cases show that a non-empty cardSelected becomes CODE ("Visa", "Elo"), while an empty
    // one falls back to the code ("pix"). credit, pix and debit map to "C", "P" and "B", and an
    // unknown code gives an empty TIPO. prepaid is accepted as a boolean or as text in either
    // case, and a missing prepaid reads as "N".
    const std::vector<Case> cases = {
        {{{"name", "Dinheiro"}, {"prepaid", false}}, none, none, "N"},
        {{{"name", "Crédito"}, {"code", "credit"}, {"cardSelected", "Visa"}, {"prepaid", "True"}},
         "Visa",
         "C",
         "S"},
        {{{"name", "Pix"}, {"code", "pix"}, {"cardSelected", ""}, {"prepaid", true}},
         "pix",
         "P",
         "S"},
        {{{"name", "Pix"}, {"code", "pix"}, {"cardSelected", ""}, {"prepaid", "true"}},
         "pix",
         "P",
         "S"},
        {{{"name", "Débito"}, {"code", "debit"}, {"cardSelected", "Elo"}, {"prepaid", "False"}},
         "Elo",
         "B",
         "N"},
        {{{"name", "Outro"}, {"code", "desconhecido"}, {"cardSelected", ""}},
         "desconhecido",
         "",
         "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payment.dump());
        Json info = order("pagamento");
        info["payments"] = Json::array({c.payment});
        const OrderDocument doc = map(info);
        ASSERT_EQ(doc.payments.size(), 1u);
        const Columns& p = doc.payments[0];
        EXPECT_EQ(column(p, "CODE").isNull(), c.code.isNull());
        EXPECT_EQ(column(p, "CODE").toString(), c.code.toString());
        EXPECT_EQ(column(p, "TIPO").isNull(), c.tipo.isNull());
        EXPECT_EQ(column(p, "TIPO").toString(), c.tipo.toString());
        EXPECT_EQ(column(p, "PREPAGO").toString(), c.prepago);
    }
}

TEST(AnotaAiImport, OrderTypesTablesFractionsAndOddCodes) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    // A default QVariant is invalid, so isValid on the expectation tells whether the ENTREGAR
    // column should exist at all.
    struct Type {
        const char* type;
        Json qr; // null: absent
        QVariant entregar, tipoPedido;
    };
    const QVariant none;
    // LOCAL with a table text gives TIPOPEDIDO in upper case, LOCAL without one gives "LOCAL", and
    // an empty text gives a TIPOPEDIDO column with no value. PICKUP and TAKE never deliver,
    // DELIVERY does, and an unknown type writes no ENTREGAR.
    for (const Type& t :
         {Type{"LOCAL", "mesa 4", "N", "MESA 4"}, Type{"LOCAL", nullptr, "N", "LOCAL"},
          Type{"LOCAL", "", "N", none}, Type{"PICKUP", "mesa 4", "N", none},
          Type{"TAKE", nullptr, "N", none}, Type{"DELIVERY", nullptr, "S", none},
          Type{"OUTRO", nullptr, none, none}}) {
        SCOPED_TRACE(std::string(t.type) + " " + t.qr.dump());
        Json info = order("tipo");
        info["type"] = t.type;
        if (!t.qr.is_null())
            info["qr_description"] = t.qr;
        const OrderDocument doc = map(info);
        EXPECT_EQ(column(doc.header, "ENTREGAR").toString(), t.entregar.toString());
        EXPECT_EQ(hasColumn(doc.header, "ENTREGAR"), t.entregar.isValid());
        EXPECT_EQ(column(doc.header, "TIPOPEDIDO").toString(), t.tipoPedido.toString());
        // TIPOPEDIDO is written exactly when the type is LOCAL, whatever the table text is.
        EXPECT_EQ(hasColumn(doc.header, "TIPOPEDIDO"), std::string(t.type) == "LOCAL");
    }

    // A fraction item; a code that is not a number; a deleted product.
    Json info = order("codigos");
    // The order has no address at all, which the import accepts, unlike an address without its
    // city (see the required-members test).
    info.erase("deliveryAddress");
    // The quantities and prices of the first item come as text, the second item's code is not a
    // number, and the third names product 409.
    info["items"] = Json::array(
        {{{"name", "Meia"},
          {"externalId", "f"},
          {"quantity", "1"},
          {"totalPrice", "9"},
          {"new_unitPrice", "9"},
          {"observation", "sem sal"}},
         {{"name", "Estranho"}, {"externalId", "abc"}, {"quantity", 2}, {"new_unitPrice", 3}},
         {{"name", "Suco"}, {"externalId", "409"}, {"quantity", 1}, {"new_unitPrice", 9}}});
    QStringList logs;
    const OrderDocument doc = map(info, &logs);
    ASSERT_EQ(doc.lines.size(), 3u);
    EXPECT_EQ(column(doc.lines[0], "CODCARDAPIO").toLongLong(), 0);
    // The fraction item keeps no value even though its prices are given.
    EXPECT_DOUBLE_EQ(column(doc.lines[0], "VALOR").toDouble(), 0.0);
    EXPECT_EQ(column(doc.lines[0], "TIPO").toString(), "F");
    EXPECT_EQ(column(doc.lines[0], "OBS").toString(), ""); // code "0": no observation
    EXPECT_EQ(column(doc.lines[1], "CODCARDAPIO").toLongLong(), 0);
    EXPECT_EQ(column(doc.lines[1], "TIPO").toString(), "X");
    // The new unit price of 3 times the quantity of 2 gives 6.
    EXPECT_DOUBLE_EQ(column(doc.lines[1], "VALOR").toDouble(), 6.0);
    EXPECT_EQ(column(doc.lines[2], "TIPO").toString(), "X");
    // The code that is not a number is logged once, in quotes.
    EXPECT_EQ(logs.filter("\"abc\"").size(), 1);
    EXPECT_FALSE(hasColumn(doc.header, "END"));
    EXPECT_FALSE(hasColumn(doc.header, "BAIRRO"));

    // An offset with minutes moves the times by its whole hours only.
    EXPECT_EQ(column(map(order("fuso"), nullptr, "-03:30").header, "DATAHORAPEDIDO").toString(),
              "2022-08-24 12:30:00");

    // An unknown menu version: items without a value, no sub-items.
    Json v9 = order("v9");
    v9["menu_version"] = "9";
    const OrderDocument unknown = map(v9);
    ASSERT_EQ(unknown.lines.size(), 1u);
    // Under an unknown menu version, the one item keeps no value.
    EXPECT_TRUE(column(unknown.lines[0], "VALOR").isNull());
}

// A document missing what an order needs is refused whole.
TEST(AnotaAiImport, MissingRequiredMembersRefuseTheOrder) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    // Each member in turn is removed from a complete order. The last path shows that an address,
    // when present, must carry its city.
    for (const char* path :
         {"/_id", "/createdAt", "/time_max", "/total", "/deliveryFee", "/discounts", "/type",
          "/customer/name", "/customer/id", "/items", "/payments", "/items/0/quantity",
          "/items/0/name", "/deliveryAddress/city"}) {
        SCOPED_TRACE(path);
        Json info = order("falta");
        const Json::json_pointer pointer(path);
        // The parent pointer reaches the object that holds the member, and back() names the member
        // to erase from it.
        info[pointer.parent_pointer()].erase(pointer.back());
        EXPECT_THROW(map(info), ImportError);
    }
    Json bad = order("ruim");
    // A total that is not a number and a date in another format are refused like missing members.
    bad["total"] = "quarenta";
    EXPECT_THROW(map(bad), ImportError);
    bad = order("ruim");
    bad["createdAt"] = "24/08/2022";
    EXPECT_THROW(map(bad), ImportError);
}

// A sub-item that cannot be read ends that item's sub-items with a log line; the order stays.
TEST(AnotaAiImport, ABadSubItemSkipsTheRestOfItsItem) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    Json info = order("sub");
    // Removing totalPrice from the first sub-item of the first item makes that sub-item
    // unreadable.
    info["items"][0]["subItems"][0].erase("totalPrice");
    QStringList logs;
    const OrderDocument doc = map(info, &logs);
    // Only the item's own line remains, because everything from the bad sub-item on is dropped.
    EXPECT_EQ(doc.lines.size(), 1u);
    // The log counts sub-items from 1 and names the item.
    EXPECT_EQ(logs.filter("complemento 1 do item Pizza Grande").size(), 1);
}

// --- failures and retries --------------------------------------------------------------------

// Without "time_max" nothing is written at all; once the marketplace sends it, the next poll
// imports the order.
TEST(AnotaAiPoll, AnOrderThatCannotBeReadLeavesNoRowAndIsImportedOnceFixed) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    Json broken = order("sem-prazo");
    broken.erase("time_max");
    const std::string id = store.fake.addOrder(broken);
    store.aa->poll();
    // Unlike a failed write, a document that cannot be read leaves not even a placeholder row.
    EXPECT_EQ(store.rows(id), 0);
    EXPECT_GE(store.logLines("time_max"), 1);
    // The complete order is added again under the same id, standing for the marketplace now
    // sending time_max.
    store.fake.addOrder(order("sem-prazo"));
    store.aa->poll();
    EXPECT_EQ(store.status(id), "P");
    // The fixture's three lines are the pizza and its two flavours.
    EXPECT_EQ(store.lineCount(id), 3);
}

// The write fails half way (the database refuses the payment): the transaction leaves only the
// "X" row, which the next poll fetches and imports again.
TEST(AnotaAiPoll, AFailedWriteLeavesOnlyThePlaceholderAndIsRetried) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    // The trigger makes the database raise an error for any payment named 'recusado', partway
    // through the order's write.
    execSql(db::connection(),
            "create trigger aa_recusa before insert on ifoodpagamentos for each row begin if "
            "NEW.NOME = 'recusado' then signal sqlstate '45000' set message_text = 'recusado'; "
            "end if; end");
    Json info = order("recusa");
    info["payments"][0]["name"] = "recusado";
    const std::string id = store.fake.addOrder(info);
    // ChecarListaPedidosAA returns the CODs it imported, so an empty list means nothing was
    // imported.
    EXPECT_TRUE(store.aa->ChecarListaPedidosAA().isEmpty());
    EXPECT_EQ(store.status(id), "X");
    EXPECT_EQ(store.lineCount(id), 0);
    // The raw document is rolled back with the lines, so only the "X" row survives.
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson where CODPEDIDO=:k0;", {q(id)}), 0);
    store.fake.addOrder(order("recusa"));
    // The same order, now with a normal payment name, is imported into the existing row rather
    // than a new one.
    EXPECT_EQ(store.aa->ChecarListaPedidosAA().size(), 1);
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.lineCount(id), 3);
}

// Order A's fetch fails while B is fine: B now, A whole at the next poll.
TEST(AnotaAiPoll, AFailedFetchIsRetriedAndTheOthersGoOn) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    const std::string a = store.fake.addOrder(order("pedido-a"));
    const std::string b = store.fake.addOrder(order("pedido-b"));
    // Only A's next fetch answers 500; the listing and B's fetch are untouched.
    store.fake.failNext("/partnerauth/ping/get/pedido-a", 500, "{}");
    EXPECT_EQ(store.aa->ChecarListaPedidosAA().size(), 1);
    EXPECT_EQ(store.rows(a), 0);
    EXPECT_EQ(store.status(b), "P");
    EXPECT_EQ(store.aa->ChecarListaPedidosAA().size(), 1);
    EXPECT_EQ(store.status(a), "P");
    // B was imported at the first poll and is not fetched again at the second.
    EXPECT_EQ(store.fetches(b), 1);
}

TEST(AnotaAiPoll, BadOrderAnswersAreRetriedAtTheNextPoll) {
    REQUIRE_TEST_DATABASE();
    struct Case {
        const char* name;
        std::function<void(FakeAnotaAi&, const std::string&)> spoil;
    };
    // Builds a spoiler that makes the order's next fetch answer with the given status and body.
    const auto answer = [](int status, const std::string& body) {
        return [status, body](FakeAnotaAi& f, const std::string& id) {
            f.failNext("/partnerauth/ping/get/" + id, status, body);
        };
    };
    // Every case spoils only the next fetch, so the second poll gets the good document. A 200
    // answer whose success is the text "false", or is missing, or whose order has another id, is
    // not taken.
    const std::vector<Case> cases = {
        {"truncated", [](FakeAnotaAi& f,
                         const std::string& id) { f.malformNext("/partnerauth/ping/get/" + id); }},
        {"not found", answer(404, R"({"success":false})")},
        {"success false", answer(200, R"({"success":false,"info":{}})")},
        {"success text false", answer(200, R"({"success":"false"})")},
        {"no success", answer(200, R"({"info":{"_id":"x"}})")},
        {"another order", answer(200, R"({"success":true,"info":{"_id":"outro"}})")},
        {"items not a list",
         [](FakeAnotaAi& f, const std::string& id) {
             // A complete order under the same id, with only items of the wrong shape.
             Json info = order(id);
             info["items"] = 7;
             f.failNext("/partnerauth/ping/get/" + id, 200,
                        Json{{"success", true}, {"info", info}}.dump());
         }},
        {"not an object", answer(200, "[1,2]")},
    };
    // One store serves every case, and the counter gives each case its own order id.
    AaStore store;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = store.fake.addOrder(order("ruim-" + std::to_string(++n)));
        c.spoil(store.fake, id);
        store.aa->ChecarListaPedidosAA();
        // After the spoiled fetch the order may have a placeholder row or none, but never status
        // "P".
        EXPECT_NE(store.status(id), "P");
        EXPECT_EQ(store.lineCount(id), 0);
        store.aa->ChecarListaPedidosAA();
        EXPECT_EQ(store.status(id), "P");
        EXPECT_EQ(store.rows(id), 1);
    }
}

// An order that keeps failing: its log line at every poll, its box once.
TEST(AnotaAiPoll, AFailingImportIsLoggedEachTimeAndBoxedOnce) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    Json broken = order("teimoso");
    // A total written with a currency sign is not a number, so every import attempt throws.
    broken["total"] = "R$ 42";
    const std::string id = store.fake.addOrder(broken);
    for (int i = 0; i < 3; ++i)
        store.aa->ChecarListaPedidosAA();
    // Lets any queued emission reach the spy before the boxes are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(store.rows(id), 0);
    // One log line per poll: three polls give three lines, against a single box.
    EXPECT_EQ(store.logLines(QString::fromUtf8("Não foi possivel importar o pedido teimoso")), 3);
    EXPECT_EQ(boxes.size(), 1);
}

// A list that cannot be read turns the light red with a "Desconectado" line; nothing is
// registered; the next good list turns it green.
TEST(AnotaAiPoll, BadListAnswersTurnTheLightRed) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    const std::string id = store.fake.addOrder(order("lista"));
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    const auto list = "/partnerauth/ping/list";
    // The cases are a server error, a truncated body, a listing that still turns the light red, an
    // HTML page, and a token the fake no longer accepts.
    const std::vector<std::function<void()>> spoils = {
        [&] { store.fake.failNext(list, 500, "{}"); },
        [&] { store.fake.malformNext(list); },
        [&] { store.fake.failNext(list, 200, R"({"success":true,"info":{"docs":[]}})"); },
        [&] { store.fake.failNext(list, 200, "<html>manutenção</html>"); },
        [&] { store.fake.setToken("outro"); },
    };
    for (size_t i = 0; i < spoils.size(); ++i) {
        SCOPED_TRACE(i);
        spoils[i]();
        EXPECT_TRUE(store.aa->ChecarListaPedidosAA().isEmpty());
        EXPECT_EQ(store.rows(id), 0);
        ASSERT_FALSE(light.isEmpty());
        EXPECT_FALSE(light.last()[1].toBool());
    }
    // Each bad listing writes one "Desconectado" line, five in all.
    EXPECT_EQ(store.logLines("(ANOTA AI) - Desconectado"), int(spoils.size()));
    store.fake.setToken(FakeAnotaAi::kToken);
    // Once the token matches again, the listing works, the waiting order is imported and the light
    // turns green.
    EXPECT_EQ(store.aa->ChecarListaPedidosAA().size(), 1);
    EXPECT_TRUE(light.last()[1].toBool());
}

TEST(AnotaAiPoll, ARefusedConnectionTurnsTheLightRed) {
    REQUIRE_TEST_DATABASE();
    AaStore store("", false);
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    EXPECT_TRUE(store.aa->ChecarListaPedidosAA().isEmpty());
    // The refused connection gives exactly one indicator emission, and it is off.
    ASSERT_EQ(light.size(), 1);
    EXPECT_FALSE(light[0][1].toBool());
    EXPECT_EQ(store.logLines("(ANOTA AI) - Desconectado"), 1);
}

// Marks as numbers or as text; a checked order is never fetched; an empty list does nothing.
TEST(AnotaAiPoll, OnlyUncheckedOrdersAreFetched) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    // An empty listing returns nothing and makes no fetch at all.
    EXPECT_TRUE(store.aa->ChecarListaPedidosAA().isEmpty());
    EXPECT_EQ(store.requests("GET", "/partnerauth/ping/get/"), 0);
    const std::string checked = store.fake.addOrder(order("ja-visto"));
    store.fake.setCheck(checked, 1);
    const std::string fresh = store.fake.addOrder(order("novo"));
    // From here the fake sends the check marks as text instead of numbers.
    store.fake.setChecksAsText(true);
    EXPECT_EQ(store.aa->ChecarListaPedidosAA().size(), 1);
    EXPECT_EQ(store.status(fresh), "P");
    // The order marked 1 is never fetched, so it never gets a row.
    EXPECT_EQ(store.fetches(checked), 0);
    EXPECT_EQ(store.rows(checked), 0);
}

// Two polls overlapping on a slow list: one row, one fetch. An archived order still listed is
// never registered again.
TEST(AnotaAiPoll, TheSameOrderIsRegisteredOnce) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    const std::string id = store.fake.addOrder(order("unico"));
    // Only the first listing is held back by one second, so the second poll, started 200 ms later,
    // overlaps it.
    store.fake.delayNext("/partnerauth/ping/list", std::chrono::milliseconds(1000));
    QList<qlonglong> first, second;
    // The first poll runs on another thread while the second runs on the test's thread.
    std::thread other([&] { first = store.aa->ChecarListaPedidosAA(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second = store.aa->ChecarListaPedidosAA();
    other.join();
    // Between both polls exactly one import happens, with one row and one fetch.
    EXPECT_EQ(first.size() + second.size(), 1);
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.fetches(id), 1);

    const std::string archived = store.fake.addOrder(order("arquivado"));
    // A row in the archive table ifoodmovimentoam with status F stands for an order already
    // finished and moved out.
    execSql(db::connection(),
            "insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
            "(9000, :c, 'AA', 'F');",
            {{":c", q(archived)}});
    // The archived order is neither fetched nor registered, although the fake still lists it
    // unchecked.
    EXPECT_TRUE(store.aa->ChecarListaPedidosAA().isEmpty());
    EXPECT_EQ(store.rows(archived), 0);
    EXPECT_EQ(store.fetches(archived), 0);
}

// The token is the setting: no login, and a new token saved is used from the next request.
TEST(AnotaAiPoll, TheConfiguredTokenIsUsedUntilTheSettingsChange) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    for (int i = 0; i < 3; ++i)
        store.aa->ChecarListaPedidosAA();
    // Both the fake and the settings row change, but the connector still holds the token read by
    // the last OpenSettingsRow.
    store.fake.setToken("novo-token");
    store.setToken("novo-token");
    EXPECT_TRUE(store.aa->ChecarListaPedidosAA().isEmpty()); // refused: old snapshot
    // Reloading the settings makes the connector send the new token from the next request on.
    ASSERT_TRUE(store.engine.OpenSettingsRow());
    store.fake.addOrder(order("depois"));
    EXPECT_EQ(store.aa->ChecarListaPedidosAA().size(), 1);
    EXPECT_EQ(store.engine.lsToken.value("aa_access_token"), "novo-token");
    EXPECT_EQ(store.fake.requests().back().header("Authorization"), "novo-token");
}

// --- actions ---------------------------------------------------------------------------------

// An accept answered with an HTTP error is sent again at once, six requests at most; the last
// answer decides; a 200 without success is not sent again.
TEST(AnotaAiActions, AcceptRetriesOnlyHttpErrorsAndReturnsTheLastAnswer) {
    REQUIRE_TEST_DATABASE();
    struct Case {
        const char* name;
        // The 500 answers are queued in order, each consumed by one request.
        int failures;         // 500 answers before the real one
        const char* lastBody; // non-null: a 200 answer with this body after the failures
        bool ok;
        int requests;
    };
    // Six requests is the cap. Six 500s end false after six requests, and five 500s followed by a
    // success need all six. A 200 answer decides at once, and success given as the text "true"
    // counts as accepted.
    const std::vector<Case> cases = {
        {"first answer", 0, nullptr, true, 1},
        {"two errors then accepted", 2, nullptr, true, 3},
        {"five errors then accepted", 5, nullptr, true, 6},
        {"six errors", 6, nullptr, false, 6},
        {"not processed", 0, R"({"success":false})", false, 1},
        {"success as text", 0, R"({"success":"true"})", true, 1},
    };
    AaStore store;
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = store.fake.addOrder(order("aceite-" + std::to_string(++n)));
        const std::string path = "/partnerauth/order/accept/" + id;
        for (int i = 0; i < c.failures; ++i)
            store.fake.failNext(path, 500, R"({"success":false})");
        if (c.lastBody)
            store.fake.failNext(path, 200, c.lastBody);
        // Only the order code and the platform code are filled. No local row exists, since these
        // orders were never polled.
        OrderRef ref{0, q(id), {}, "AA"};
        EXPECT_EQ(store.aa->confirm(ref), c.ok);
        EXPECT_EQ(store.requests("POST", path), c.requests);
    }
    // Lets any queued box emission reach the spy before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.size(), 3); // one per order refused at least once
    EXPECT_EQ(boxes[0][0].toString(),
              QString::fromUtf8("Anota ai não processou o aceite do pedido, selecione o pedido e "
                                "clique em aceitar!"));
}

TEST(AnotaAiActions, ATransportErrorIsNotSentAgainAtOnce) {
    REQUIRE_TEST_DATABASE();
    AaStore store("", false);
    OrderRef ref{0, "pedido", {}, "AA"};
    // A refused connection fails the accept after a single attempt, as the single log line shows.
    EXPECT_FALSE(store.aa->confirm(ref));
    EXPECT_EQ(store.logLines(QString::fromUtf8("Ação: A do pedido pedido Erro")), 1);
    // ready fails the same way on a refused connection.
    EXPECT_EQ(store.aa->ready(ref), ActionResult::Failed);
}

TEST(AnotaAiFlow, AutoAcceptConfirmsOnAnotaAi) {
    REQUIRE_TEST_DATABASE();
    // ACEITARPEDIDOAUTO=S makes the desk accept each new order by itself.
    AaStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    const std::string accepted = store.fake.addOrder(order("aceito"));
    Json cash = order("dinheiro");
    // A cash payment without a code, with a change value, checks that auto-accept also works when
    // the payment code is empty.
    cash["payments"] = Json::array({{{"name", "Dinheiro"}, {"changeFor", "100"}}});
    const std::string money = store.fake.addOrder(cash);
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    store.aa->poll();
    store.aa->pollFinished();
    // Up to 20 seconds for both accepts to finish, since they complete asynchronously through the
    // desk.
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 2; }, 20000));
    EXPECT_EQ(store.status(accepted), "A");
    EXPECT_EQ(store.status(money), "A"); // cash maps through the empty payment code
    // After the accept the fake marks the order with check 1, and records only the accept action
    // for it.
    EXPECT_EQ(store.fake.check(accepted), 1);
    EXPECT_EQ(store.fake.actionsFor(accepted), std::vector<std::string>{"accept"});
}

TEST(AnotaAiFlow, AFailedReadyIsSentAgainByTheMonitor) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    const std::string id = store.fake.addOrder(order("pronto"));
    ASSERT_EQ(store.aa->ChecarListaPedidosAA().size(), 1);
    const QString code = q(id);
    // The order is moved to "C" locally, and a sale row linked by CODPEDIDOIFOOD waits with
    // STATUSIFOOD "I".
    execSql(db::connection(), "update ifoodmovimento set STATUS='C' where CODPEDIDO=:c;",
            {{":c", code}});
    Sql sale(db::connection(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, "
                               "ABERTO, TIPOATENDIMENTO) values (:c, 'T', 'I', 'S', 'E');");
    sale.bind(":c", code).exec();
    const qlonglong saleCod = sale.lastInsertId();
    // One monitor pass, then waiting until neither the monitor nor the job queue has work in
    // flight. The result of the wait is not checked; the assertions after each pass are.
    const auto pass = [&] {
        store.engine.monitor().MonitorPedidos();
        vornic::test::waitUntil([&] {
            return store.engine.monitor().inFlight() == 0 && store.engine.jobs().active() == 0;
        });
        QCoreApplication::processEvents();
    };
    const auto saleIfood = [&] {
        return value("select STATUSIFOOD from movimento where COD=:k0;", {saleCod}).toString();
    };
    // Only the next order action answers 500, so the first pass fails and the second succeeds.
    store.fake.failNext("/partnerauth/order/", 500, R"({"success":false})");
    pass();
    // After the failed pass both the sale and the order keep their states, leaving the action for
    // the next pass.
    EXPECT_EQ(saleIfood(), "I");
    EXPECT_EQ(store.status(id), "C");
    pass();
    EXPECT_EQ(saleIfood(), "T");
    EXPECT_EQ(store.status(id), "T");
    // The fake records only the ready that succeeded.
    EXPECT_EQ(store.fake.actionsFor(id), std::vector<std::string>{"ready"});
}

TEST(AnotaAiFlow, DescriptorAndCompiledAddress) {
    // The descriptor is checked without any database.
    const PlatformDescriptor d = descriptor();
    EXPECT_EQ(d.code, "AA");
    EXPECT_EQ(d.logList, LogList::AA);
    EXPECT_FALSE(d.hasToken);
    EXPECT_TRUE(d.manualActionTabs.isEmpty()); // its tab sends iFood's actions
    EXPECT_TRUE(d.sendsConcluded);
    EXPECT_FALSE(d.readyWithoutAction);
}

// --- support re-import -----------------------------------------------------------------------

TEST(AnotaAiSupport, ReimportsAPastedDocumentAsOneOrder) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    // A truncated document fails with an error message.
    const auto result = store.aa->importTest("TESTE", "{\"success\":true,\"info\":", {});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    Json incomplete = fixture();
    incomplete["info"].erase("payments");
    // A document that lacks its payments is refused too, and neither refusal leaves a row.
    EXPECT_FALSE(store.aa->importTest("TESTE", q(incomplete.dump()), {}).ok);
    const std::string id = fixture()["info"]["_id"];
    EXPECT_EQ(store.rows(id), 0);

    // The full envelope is imported, and the returned cod is the order's row.
    const auto first = store.aa->importTest("TESTE", q(fixture().dump()), {});
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.cod, store.cod(id));
    EXPECT_EQ(store.status(id), "P");
    // The bare order object is taken too; the same order again replaces its lines.
    const auto second = store.aa->importTest("TESTE", q(fixture()["info"].dump()), {});
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.cod, first.cod);
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.lineCount(id), 3);
    EXPECT_EQ(count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {first.cod}), 1);

    // An accepted order keeps its status.
    execSql(db::connection(), "update ifoodmovimento set STATUS='A' where COD=:c;",
            {{":c", first.cod}});
    // A re-import of an order already at "A" leaves the status unchanged.
    ASSERT_TRUE(store.aa->importTest("TESTE", q(fixture().dump()), {}).ok);
    EXPECT_EQ(store.status(id), "A");
    // A first argument other than "TESTE" is refused.
    EXPECT_FALSE(store.aa->importTest("TESTE2", q(fixture().dump()), {}).ok);
}

// Anota AI lists an order it cancelled with the check 4: a confirmation it refuses for that reason
// is told apart from any other refusal, and an order it did not cancel, or does not know, is never
// taken for a cancelled one.
TEST(AnotaAiActions, AnOrderTheMarketplaceCancelledIsToldApart) {
    REQUIRE_TEST_DATABASE();
    AaStore store;
    const std::string kept = store.fake.addOrder(order("mantido"));
    const std::string gone = store.fake.addOrder(order("desistido"));
    // The fake cancels the second order before any confirmation.
    ASSERT_EQ(store.fake.cancelByMarketplace(gone), FakeAnotaAi::MarketplaceCancel::BeforeConfirm);
    const OrderRef keptRef{0, q(kept), {}, "AA"};
    const OrderRef goneRef{0, q(gone), {}, "AA"};
    // The cancelled order's confirmation is refused, and cancelledThere then reports it.
    EXPECT_FALSE(store.aa->confirm(goneRef));
    EXPECT_TRUE(store.aa->cancelledThere(goneRef));
    EXPECT_FALSE(store.aa->cancelledThere(keptRef));
    // An order the fake does not know is not taken for a cancelled one.
    EXPECT_FALSE(store.aa->cancelledThere(OrderRef{0, "desconhecido", {}, "AA"}));
    EXPECT_TRUE(store.aa->confirm(keptRef));
    // A confirmed order still reads as not cancelled afterwards.
    EXPECT_FALSE(store.aa->cancelledThere(keptRef));
}
