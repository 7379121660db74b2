// AiqFome against its fake API and the private MariaDB: the token and its reuse, the list and
// the "X" registration, the one-per-tick re-fetch of incomplete orders and its rounds, the
// worked examples of the mapping, orders read or cancelled elsewhere, READ through the desk,
// READY through the monitor, the support re-import, and bad answers.
#include "app/Engine.h"
#include "connectors/aiqfome/AiqFomeConnector.h"
#include "connectors/aiqfome/AiqFomeImport.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeAiqFome.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"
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
using namespace vornic::aiqfome;
using vornic::sandbox::FakeAiqFome;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;
using Json = nlohmann::ordered_json;

namespace {

// Loads the shared order document that every test starts from. Each call parses the file again, so
// tests edit their own copy and never the shared one.
Json fixture() {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/aiqfome/order.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Json::parse(file.readAll().toStdString());
}

// Takes the order by value, so the caller's document is untouched. The fake serves the order under
// the new id, e.g. 801 is fetched at /alfredo/orders/801.
Json withId(Json order, long long id) {
    order["id"] = id;
    return order;
}

// Returns the first column of the first row, or a null QVariant when the query yields no row.
// Placeholders are named by position, so keys {cod} bind :k0 and a second key would bind :k1.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// A missing row gives a null QVariant, and toInt() turns that into 0, so "no row" counts as zero.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// One store linked to the fake; the connector is built on an Engine that is not started, so
// every call runs on the test's thread.
struct AfStore {
    // Members are built in declaration order, so the database, the working directory and the fake
    // exist before the Engine. The constructor body then writes the settings and calls
    // OpenSettingsRow() last.
    TestDatabase database;
    WorkDir dir;
    FakeAiqFome fake;
    Engine engine;
    // Points into the engine's connector list, so it is valid only while engine lives.
    AiqFomeConnector* af = nullptr;

    // The fake is started first because its URL goes into the endpoint setting. extraIni lands
    // before the [AIQFOME] section, so a test can add its own section such as [GERAL]. The fake's
    // credentials go into settings row COD=1, which lets the token request succeed.
    explicit AfStore(const QByteArray& extraIni = "") {
        fake.start();
        dir.write("Setup.ini", extraIni + "[AIQFOME]\nHABILITARAF=S\n[ENDPOINTS]\nAIQFOME=" +
                                   QByteArray::fromStdString(fake.apiUrl()) + "\n");
        execSql(db::connection(),
                "update configplataformas set LOGINAF=:l, SENHAAF=:s where COD=1;",
                {{":l", QString(FakeAiqFome::kEmail)},
                 {":s", AdicionaDados("C", QString::fromUtf8(FakeAiqFome::kPassword))}});
        af = &engine.connectors().add<AiqFomeConnector>(descriptor());
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    // Every lookup here is limited to PLATAFORMA 'AF', so rows from other platforms with the same
    // order code are ignored.
    QString status(const std::string& id) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='AF';",
                     {q(id)})
            .toString();
    }
    int rows(const std::string& id) {
        return count("select count(*) from ifoodmovimento where CODPEDIDO=:k0 and "
                     "PLATAFORMA='AF';",
                     {q(id)});
    }
    qlonglong cod(const std::string& id) {
        return value("select COD from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='AF';",
                     {q(id)})
            .toLongLong();
    }
    // Goes through cod(id). With no header row, cod() gives 0 and the count looks for CODMOV=0.
    int lines(const std::string& id) {
        return count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {cod(id)});
    }
    int payments(const std::string& id) {
        return count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {cod(id)});
    }
    // Counts the lines of one log list that contain the text. The AF list is the default, and the
    // general list has to be asked for.
    int logLines(const QString& text, LogList list = LogList::AF) {
        return int(engine.logs().lines(list).filter(text).size());
    }
    // Only GETs of this one order's path count, so list calls to /alfredo/orders and action POSTs
    // are left out.
    int fetches(const std::string& id) {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == "GET" && r.path == "/alfredo/orders/" + id;
        }));
    }
    // Follow-up ticks until the round ends (bounded).
    int rounds() {
        int ticks = 0;
        while (af->followUpWanted() && ticks < 50) {
            af->followUp();
            ++ticks;
        }
        af->followUpFinished();
        return ticks;
    }
};

} // namespace

// --- token -----------------------------------------------------------------------------------

// The password holds a quote, a backslash and an accent: the body stays JSON and logs in.
TEST(AiqFomeToken, AskedOnceAndKeptUntilRefusedOrNearItsExpiry) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    // The indicator carries the platform code and a flag. The flag is true after a good token and
    // false after a failure.
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    // Ten refreshes ask the fake only once, because the held token is reused while it is valid and
    // far from expiry.
    for (int i = 0; i < 10; ++i)
        store.af->refreshToken();
    EXPECT_EQ(store.fake.tokenRequests(), 1);
    EXPECT_EQ(store.engine.lsToken.value("af_token").toStdString(), "Bearer " + store.fake.token());
    ASSERT_FALSE(light.isEmpty());
    EXPECT_EQ(light.last()[0].toString(), "AF");
    EXPECT_TRUE(light.last()[1].toBool());
    EXPECT_EQ(store.logLines("(AiqFome) - Token: " + q(store.fake.token()) + ")"), 1);
    const auto requests = store.fake.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].header("Aiq-User-Agent"), "integracao@vornic.com.br");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

    // A list answered 401 makes the next tick ask again.
    store.fake.expireToken();
    // The list is answered 401, which drops the token. The first refresh then asks again (count 2)
    // and the second reuses the new token.
    store.af->poll();
    store.af->refreshToken();
    store.af->refreshToken();
    EXPECT_EQ(store.fake.tokenRequests(), 2);

    // A token living less than the margin is renewed at every tick.
    store.fake.setTokenLife(60);
    store.fake.expireToken();
    store.af->poll();
    store.af->refreshToken(); // gets the short one
    store.af->refreshToken();
    store.af->refreshToken();
    EXPECT_EQ(store.fake.tokenRequests(), 5);
}

// Refusals and bad answers: logged, red light, the last good token kept and used.
TEST(AiqFomeToken, ABadAnswerKeepsTheLastGoodToken) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    // A 10 s life makes every TokenAF() call reach the fake, so each failure queued below is
    // actually consumed.
    store.fake.setTokenLife(10); // asked at every tick
    ASSERT_TRUE(store.af->client().TokenAF());
    const QString held = store.engine.lsToken.value("af_token");
    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    for (const Case& c : {Case{"server error", 500, "{}"}, Case{"no token", 200, R"({"data":{}})"},
                          Case{"empty token", 200, R"({"data":{"access_token":""}})"},
                          Case{"not json", 200, "<html>manutenção</html>"},
                          Case{"refused", 401, R"({"message":"x"})"}}) {
        store.fake.failNext("/alfredo/auth/token", c.status, c.body);
        QSignalSpy light(&store.engine, &Engine::platformIndicator);
        EXPECT_FALSE(store.af->client().TokenAF()) << c.name;
        EXPECT_EQ(store.engine.lsToken.value("af_token"), held) << c.name;
        ASSERT_FALSE(light.isEmpty()) << c.name;
        EXPECT_FALSE(light.last()[1].toBool()) << c.name;
    }
    EXPECT_EQ(store.logLines("(AiqFome) - Erro ao obter o token: HTTP"), 5);
    EXPECT_EQ(store.logLines("(AiqFome) - Token: )"), 0);

    // No server at all: the general log says so.
    store.fake.stop();
    EXPECT_FALSE(store.af->client().TokenAF());
    EXPECT_EQ(store.logLines("(AiqFome) - Desconectado ", LogList::Geral), 1);
    EXPECT_EQ(store.engine.lsToken.value("af_token"), held);
}

// tokenBody escapes the quote and the backslash. actionBody writes an all-digit id as a JSON
// number and anything else, the empty id included, as a string.
TEST(AiqFomeToken, BodiesAreWrittenAsJson) {
    EXPECT_EQ(AiqFomeClient::tokenBody("a@b.c", "p\"w\\d"),
              R"({"username":"a@b.c","password":"p\"w\\d"})");
    EXPECT_EQ(AiqFomeClient::actionBody("124"), R"({"order_id":124})");
    EXPECT_EQ(AiqFomeClient::actionBody("12a\"4"), R"({"order_id":"12a\"4"})");
    EXPECT_EQ(AiqFomeClient::actionBody(""), R"({"order_id":""})");
}

// --- list, registration and the re-fetch -------------------------------------------------------

// The first worked example: 123 is known, 124 is new and listed twice; one "X" row, the tick
// fetches it, it becomes pending with its balloon, and the automatic accept sends READ.
TEST(AiqFomeFlow, ListedOrderIsRegisteredFetchedImportedAndRead) {
    REQUIRE_TEST_DATABASE();
    // Automatic accept is switched on, so importing the order leads to the READ action checked
    // below.
    AfStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    store.af->refreshToken();
    store.fake.addOrder(withId(fixture(), 123));
    const std::string id = store.fake.addOrder(withId(fixture(), 124));
    // 124 is listed twice yet registered once. 123 is already known from the inserted row, so the
    // list call returns 1.
    store.fake.setListTwice(true);
    execSql(db::connection(),
            "insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) values ('123','AF','A');");
    // There is no "X" row yet, so no follow-up round is wanted.
    EXPECT_FALSE(store.af->followUpWanted());

    QSignalSpy json(&store.engine, &Engine::jsonShown);
    EXPECT_EQ(store.af->ListarPedidosAF(), 1);
    // Events are processed before the spy is read, so jsonShown has arrived by then.
    QCoreApplication::processEvents();
    ASSERT_FALSE(json.isEmpty());
    EXPECT_EQ(json.last()[0].value<JsonPane>(), JsonPane::AF);
    EXPECT_EQ(store.rows("123"), 1);
    EXPECT_EQ(store.status(id), "X");
    EXPECT_TRUE(store.af->followUpWanted());
    EXPECT_EQ(store.fetches(id), 0); // the list fetches nothing itself

    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    // One tick fetches and imports 124, which becomes "P". The round stays open until a tick finds
    // no "X" row left.
    store.af->followUp();
    EXPECT_EQ(store.status(id), "P");
    EXPECT_TRUE(store.af->followUpWanted()); // the next tick ends the round
    store.af->followUpFinished();
    ASSERT_EQ(tray.size(), 1);
    EXPECT_EQ(tray[0][0].toString(), "AiqFome");
    EXPECT_EQ(tray[0][1].toString(), QString::fromUtf8("Você tem um novo pedido"));
    // The accept finishes off the test's call path, so the test waits up to 20 s for
    // acceptFinished before checking the "A" status and the READ action.
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 1; }, 20000));
    EXPECT_EQ(store.status(id), "A");
    EXPECT_EQ(store.fake.actionsFor(id), std::vector<std::string>{"read"});
    const auto all = store.fake.requests();
    const auto read = std::find_if(all.begin(), all.end(), [](const auto& r) {
        return r.path == "/alfredo/orders/mark-as-read";
    });
    ASSERT_NE(read, all.end());
    // The body is parsed before comparing, so key order and spacing don't matter, while the id
    // must still be the number 124.
    EXPECT_EQ(Json::parse(read->body), Json::parse(R"({"order_id": 124})"));
    EXPECT_EQ(read->header("Authorization"), "Bearer " + store.fake.token());

    // The round ends with no request; the order is known from now on.
    const size_t before = store.fake.requests().size();
    store.af->followUp();
    EXPECT_FALSE(store.af->followUpWanted());
    EXPECT_EQ(store.fake.requests().size(), before);
    EXPECT_EQ(store.af->ListarPedidosAF(), 0);
    EXPECT_FALSE(store.af->followUpWanted());
    EXPECT_EQ(store.fetches(id), 1);
}

// Worked examples two to four, stored: the lines, the payment, the customer.
TEST(AiqFomeImport, TheFixtureIsStoredAsTheWorkedExamplesSay) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    store.af->ListarPedidosAF();
    // The fixture's own id is 124, and one round fetches and imports it.
    store.rounds();
    ASSERT_EQ(store.status(id), "P");

    Sql h(db::connection(), "select * from ifoodmovimento where COD=:c;");
    h.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.text("CODPEDIDOCURTO"), "124");
    EXPECT_EQ(h.text("CLIENTE"), QString::fromUtf8("Ana D'Ávila"));
    EXPECT_EQ(h.text("DDD"), "44");
    EXPECT_EQ(h.text("FONE"), "998765432");
    EXPECT_EQ(h.text("CODCLIIFOOD"), "ana.davila@example.com");
    EXPECT_TRUE(h.value("EMAIL").isNull());
    EXPECT_TRUE(h.value("CEP").isNull());
    EXPECT_EQ(h.text("UF"), "PR");
    EXPECT_EQ(h.text("CIDADE"), QString::fromUtf8("Maringá"));
    EXPECT_EQ(h.text("OBS"), "Tocar a campainha");
    EXPECT_EQ(h.value("DATAHORAPEDIDO").toDateTime().toString("yyyy-MM-dd HH:mm:ss"),
              "2024-05-10 19:32:11");
    EXPECT_EQ(h.text("ENTREGAR"), "S");
    EXPECT_EQ(h.text("TIPOPEDIDO"), "ENTREGAR");
    EXPECT_EQ(h.text("TIPOATENDIMENTO"), "E");
    // Worked totals: VALOR 42.5 = PRODUTOS 37.5 + SERVICO 5.0 − DESCONTO 0, and TROCO 7.5 = 50
    // handed over − 42.5.
    EXPECT_DOUBLE_EQ(h.value("VALOR").toDouble(), 42.5);
    EXPECT_DOUBLE_EQ(h.value("VALORPAGO").toDouble(), 42.5);
    EXPECT_DOUBLE_EQ(h.value("TROCO").toDouble(), 7.5);
    EXPECT_DOUBLE_EQ(h.value("PRODUTOS").toDouble(), 37.5);
    EXPECT_DOUBLE_EQ(h.value("SERVICO").toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(h.value("DESCONTO").toDouble(), 0.0);

    struct Line {
        int codCardapio;
        double valor;
        const char* tipo;
        bool child;
    };
    // In CODITEM order: the product line, then three children that point to it through CODPAI. Two
    // children are unknown ("X", menu 0, value 0) and one is "D" for menu 303 worth 12. Every line
    // carries the item's quantity of 2.
    const Line expected[] = {
        {401, 49.8, "P", false}, {0, 0, "X", true}, {303, 12, "D", true}, {0, 0, "X", true}};
    Sql l(db::connection(), "select * from ifooddetmovimento where CODMOV=:c order by CODITEM;");
    l.bind(":c", store.cod(id)).exec();
    // Holds the COD of the last non-child row, and each child row is checked against it.
    qlonglong parent = 0;
    int n = 0;
    for (const Line& e : expected) {
        ASSERT_TRUE(l.next()) << n;
        EXPECT_EQ(l.value("CODITEM").toInt(), ++n);
        EXPECT_EQ(l.value("CODCARDAPIO").toInt(), e.codCardapio) << n;
        EXPECT_NEAR(l.value("VALOR").toDouble(), e.valor, 1e-9) << n;
        EXPECT_DOUBLE_EQ(l.value("QUANT").toDouble(), 2.0) << n; // the item's, always
        EXPECT_EQ(l.text("TIPO"), e.tipo) << n;
        EXPECT_EQ(l.text("PLATAFORMA"), "AF") << n;
        if (e.child) {
            EXPECT_EQ(l.value("CODPAI").toLongLong(), parent) << n;
            EXPECT_TRUE(l.value("IFOOD").isNull()) << n;
        } else {
            parent = l.value("COD").toLongLong();
            EXPECT_EQ(l.text("IFOOD"), "N");
            EXPECT_EQ(l.text("OBS"), "sem cebola");
        }
    }
    EXPECT_FALSE(l.next());

    Sql p(db::connection(), "select * from ifoodpagamentos where CODMOV=:c;");
    p.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(p.next());
    EXPECT_EQ(p.text("NOME"), "DINHEIRO");
    EXPECT_EQ(p.text("CODE"), "DINHEIRO");
    EXPECT_DOUBLE_EQ(p.value("VALOR").toDouble(), 42.5);
    // The payment row keeps the 50 note in both VALORPAGO and TROCO, while the header carries the
    // 7.5 change worked out above.
    EXPECT_DOUBLE_EQ(p.value("VALORPAGO").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(p.value("TROCO").toDouble(), 50.0);
    EXPECT_EQ(p.text("PREPAGO"), "N");
    EXPECT_EQ(p.value("CODPAGPARVELA").toInt(), 1);
    EXPECT_FALSE(p.next());
    // Exactly one raw copy of the order document is kept per order.
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson where CODPEDIDO=:k0 and "
                    "PLATAFORMA='AF';",
                    {q(id)}),
              1);
}

// The mapping's cases, read straight from the import.
TEST(AiqFomeImport, ServiceTypeTimesChangeAndNames) {
    REQUIRE_TEST_DATABASE();
    // GetPedidoAF is called directly, with no connector or fake. The fixed "now" of 2024-05-10
    // 19:40 is the day that a bare clock time such as "20:15" takes.
    TestDatabase database;
    const QSqlDatabase db = db::connection();
    const QDateTime now(QDate(2024, 5, 10), QTime(19, 40));
    QStringList logged;
    const auto map = [&](const Json& order) {
        return GetPedidoAF(db, order, "{}", now, [&](const QString& l) { logged << l; });
    };
    // Returns a null QVariant when the column is absent, so an absent column and a NULL one
    // compare alike.
    const auto column = [](const Columns& cols, const char* name) {
        for (const auto& [n, v] : cols)
            if (n == name)
                return v;
        return QVariant();
    };

    struct Service {
        Json pickup, courier, pickupAt;
        const char *entregar, *tipoPedido, *tipoAtendimento, *entrega; // nullptr: NULL
    };
    // "20:15" and "20:15:30" take now's date, and a full timestamp is kept as given. An empty time
    // and an unparsable one both leave NULL, but only the unparsable one is logged (one line,
    // checked below). A text "true" counts as pickup. A courier delivery leaves TIPOATENDIMENTO
    // NULL, while a courier flag of 0 gives "E".
    const std::vector<Service> services = {
        {true, false, "", "N", "RETIRAR", "E", nullptr},
        {true, false, "20:15", "N", "RETIRAR", "E", "2024-05-10 20:15:00"},
        {"true", false, "20:15:30", "N", "RETIRAR", "E", "2024-05-10 20:15:30"},
        {true, false, "2024-05-11 09:00:00", "N", "RETIRAR", "E", "2024-05-11 09:00:00"},
        {true, false, "daqui a pouco", "N", "RETIRAR", "E", nullptr},
        {false, true, "", "S", "ENTREGAR", nullptr, nullptr},
        {false, 0, "", "S", "ENTREGAR", "E", nullptr},
    };
    for (const Service& s : services) {
        Json order = fixture();
        order["is_pickup"] = s.pickup;
        order["is_aiqentrega_delivery"] = s.courier;
        order["pickup_at"] = s.pickupAt;
        const OrderDocument doc = map(order);
        // The dumped inputs name the failing case in the assertion output.
        const std::string name = s.pickup.dump() + s.courier.dump() + s.pickupAt.dump();
        EXPECT_EQ(column(doc.header, "ENTREGAR").toString(), s.entregar) << name;
        EXPECT_EQ(column(doc.header, "TIPOPEDIDO").toString(), s.tipoPedido) << name;
        const QVariant tipo = column(doc.header, "TIPOATENDIMENTO");
        EXPECT_EQ(tipo.isNull(), s.tipoAtendimento == nullptr) << name;
        if (s.tipoAtendimento) {
            EXPECT_EQ(tipo.toString(), s.tipoAtendimento) << name;
        }
        const QVariant entrega = column(doc.header, "DATAHORAENTREGA");
        EXPECT_EQ(entrega.isNull(), s.entrega == nullptr) << name;
        if (s.entrega) {
            EXPECT_EQ(entrega.toString(), s.entrega) << name;
        }
    }
    EXPECT_EQ(logged.filter(QString::fromUtf8("Horário de retirada não reconhecido")).size(), 1);

    // Change: the note the customer pays with; none, or below the total, is no change.
    struct Change {
        Json change;
        double orderTroco, paidWith, paymentTroco;
    };
    // A 50 note, as a number or as "50.00", gives 7.5 change on the header and 50 on the payment.
    // Zero means no change: the payment gets the 42.5 total and 0 change. A 20 note is below 42.5,
    // so it is also treated as no change, and that is the single "menor que o total" log line.
    for (const Change& c : {Change{50, 7.5, 50, 50}, Change{"50.00", 7.5, 50, 50},
                            Change{0, 0, 42.5, 0}, Change{20, 0, 42.5, 0}}) {
        Json order = fixture();
        order["payment_method"]["change"] = c.change;
        const OrderDocument doc = map(order);
        EXPECT_DOUBLE_EQ(column(doc.header, "TROCO").toDouble(), c.orderTroco) << c.change;
        EXPECT_DOUBLE_EQ(column(doc.header, "VALORPAGO").toDouble(), 42.5) << c.change;
        EXPECT_DOUBLE_EQ(column(doc.payments[0], "VALORPAGO").toDouble(), c.paidWith) << c.change;
        EXPECT_DOUBLE_EQ(column(doc.payments[0], "TROCO").toDouble(), c.paymentTroco) << c.change;
    }
    EXPECT_EQ(logged.filter(QString::fromUtf8("menor que o total")).size(), 1);

    // Names: cut to 44 characters (not bytes); a surname is optional.
    Json longName = fixture();
    longName["user"]["name"] = std::string(30, 'A');
    longName["user"]["surname"] = "Ávila" + std::string(25, 'b');
    EXPECT_EQ(column(map(longName).header, "CLIENTE").toString(),
              QString(30, 'A') + " " + QString::fromUtf8("Ávila") + QString(8, 'b'));
    Json noSurname = fixture();
    noSurname["user"].erase("surname");
    // Without a surname, the name stands alone with no trailing space.
    EXPECT_EQ(column(map(noSurname).header, "CLIENTE").toString(), "Ana");

    // A sku that is not a whole number is an unknown product; numbers may come as text.
    Json odd = fixture();
    // The sku "40A" is not a whole number, so the line becomes an unknown product (menu 0, "X").
    // The quantity "3" and the unit value "10.5" arrive as text and still give 3 × 10.5 = 31.5.
    // The child line takes the new quantity of 3.
    odd["items"][0]["sku"] = "40A";
    odd["items"][0]["quantity"] = "3";
    odd["items"][0]["unit_value"] = "10.5";
    const OrderDocument doc = map(odd);
    EXPECT_EQ(column(doc.lines[0], "CODCARDAPIO").toLongLong(), 0);
    EXPECT_EQ(column(doc.lines[0], "TIPO").toString(), "X");
    EXPECT_DOUBLE_EQ(column(doc.lines[0], "VALOR").toDouble(), 31.5);
    EXPECT_DOUBLE_EQ(column(doc.lines[2], "VALOR").toDouble(), 18.0);
    EXPECT_DOUBLE_EQ(column(doc.lines[2], "QUANT").toDouble(), 3.0);
}

// Read or cancelled on AiqFome before the import: kept as known with "R", nothing else.
TEST(AiqFomeFlow, AnOrderReadOrCancelledElsewhereIsKeptAsRefused) {
    REQUIRE_TEST_DATABASE();
    AfStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    store.af->refreshToken();
    // One order is cancelled on the fake and the other arrives already read. Both end as "R" with
    // no lines, no payments, no action sent and no tray alert, and each is logged once.
    const std::string cancelled = store.fake.addOrder(withId(fixture(), 701));
    store.fake.cancelOrder(cancelled);
    Json read = withId(fixture(), 702);
    read["is_read"] = true;
    const std::string readId = store.fake.addOrder(read);
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    store.af->ListarPedidosAF();
    store.rounds();
    QCoreApplication::processEvents();
    for (const std::string& id : {cancelled, readId}) {
        EXPECT_EQ(store.status(id), "R") << id;
        EXPECT_EQ(store.lines(id), 0) << id;
        EXPECT_EQ(store.payments(id), 0) << id;
        EXPECT_TRUE(store.fake.actionsFor(id).empty()) << id;
    }
    EXPECT_EQ(tray.size(), 0);
    EXPECT_EQ(store.logLines(QString::fromUtf8("já lido ou cancelado")), 2);
    // Known from now on: neither registered nor fetched again.
    store.af->ListarPedidosAF();
    EXPECT_FALSE(store.af->followUpWanted());
    EXPECT_EQ(store.fetches(cancelled), 1);
}

// A round walks the "X" rows: A fails and B is imported at the next tick; the round ends; the
// next poll starts another and A is imported then, whole.
TEST(AiqFomeFlow, AFailedFetchMovesOnAndIsRetriedAtTheNextRound) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    const std::string a = store.fake.addOrder(withId(fixture(), 801));
    const std::string b = store.fake.addOrder(withId(fixture(), 802));
    store.af->ListarPedidosAF();
    // The failure is queued after the list call, so only the fetch of 801 fails. The retry in the
    // later round gets a normal answer.
    store.fake.failNext("/alfredo/orders/801", 500, "{}");
    EXPECT_EQ(store.rounds(), 3); // A, B, then the end of the round
    EXPECT_EQ(store.status(a), "X");
    EXPECT_EQ(store.lines(a), 0);
    EXPECT_EQ(store.status(b), "P");
    EXPECT_FALSE(store.af->followUpWanted());

    // Nothing new is listed, but the remaining "X" row makes a follow-up wanted. Two ticks import
    // A and end the round, and B is not fetched again.
    store.af->ListarPedidosAF(); // registers nothing new, but "X" rows wait
    EXPECT_TRUE(store.af->followUpWanted());
    EXPECT_EQ(store.rounds(), 2);
    EXPECT_EQ(store.status(a), "P");
    EXPECT_EQ(store.lines(a), 4);
    EXPECT_EQ(store.fetches(b), 1);
}

// Bad order answers: nothing beyond the "X" row, logged, and imported at a later round.
TEST(AiqFomeFlow, BadOrderAnswersLeaveThePlaceholderForTheNextRound) {
    REQUIRE_TEST_DATABASE();
    struct Case {
        const char* name;
        std::function<void(FakeAiqFome&, const std::string&)> spoil;
    };
    // Replaces the fetch answer with a 200 and the given body.
    const auto answer = [](const std::string& body) {
        return [body](FakeAiqFome& f, const std::string& id) {
            f.failNext("/alfredo/orders/" + id, 200, body);
        };
    };
    // The order as listed, spoiled.
    const auto spoiled = [](const std::function<void(Json&)>& spoil) {
        return [spoil](FakeAiqFome& f, const std::string& id) {
            Json order = withId(fixture(), std::stoll(id));
            spoil(order);
            f.failNext("/alfredo/orders/" + id, 200, Json{{"data", order}}.dump());
        };
    };
    const std::vector<Case> cases = {
        {"truncated",
         [](FakeAiqFome& f, const std::string& id) { f.malformNext("/alfredo/orders/" + id); }},
        {"not found",
         [](FakeAiqFome& f, const std::string& id) {
             f.failNext("/alfredo/orders/" + id, 404, "{}");
         }},
        {"another order", answer(R"({"data":{"id":1}})")},
        {"data not an object", answer(R"({"data":[1,2]})")},
        {"no data", answer(R"({"id":1})")},
        {"no created_at", spoiled([](Json& o) { o.erase("created_at"); })},
        {"bad created_at", spoiled([](Json& o) { o["created_at"] = "ontem"; })},
        {"no total", spoiled([](Json& o) { o["payment_method"].erase("total"); })},
        {"no payment name", spoiled([](Json& o) { o["payment_method"]["name"] = ""; })},
        {"no is_pickup", spoiled([](Json& o) { o.erase("is_pickup"); })},
        {"items not a list", spoiled([](Json& o) { o["items"] = 7; })},
        {"item without quantity", spoiled([](Json& o) { o["items"][0].erase("quantity"); })},
    };
    AfStore store;
    store.af->refreshToken();
    // Each case gets a fresh id from 901 upwards, so rows left by earlier cases cannot affect it.
    long long n = 900;
    for (const Case& c : cases) {
        const std::string id = store.fake.addOrder(withId(fixture(), ++n));
        store.af->ListarPedidosAF();
        // The answer is spoiled only after the list call, so the list stays intact and only the
        // fetch gets the bad answer.
        c.spoil(store.fake, id);
        store.rounds();
        EXPECT_EQ(store.status(id), "X") << c.name;
        EXPECT_EQ(store.lines(id), 0) << c.name;
        EXPECT_EQ(store.payments(id), 0) << c.name;
        // The next round gets a normal answer, and the order is imported whole into the same
        // single row.
        store.af->ListarPedidosAF();
        store.rounds();
        EXPECT_EQ(store.status(id), "P") << c.name;
        EXPECT_EQ(store.rows(id), 1) << c.name;
        EXPECT_EQ(store.lines(id), 4) << c.name;
    }
}

// An order that keeps failing: its log line every round, its box once.
TEST(AiqFomeFlow, AFailingImportIsLoggedEachTimeAndBoxedOnce) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    // Without created_at every import fails. Three rounds give three log lines, but the operator
    // sees only one box.
    Json order = withId(fixture(), 555);
    order.erase("created_at");
    const std::string id = store.fake.addOrder(order);
    for (int i = 0; i < 3; ++i) {
        store.af->ListarPedidosAF();
        store.rounds();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(store.status(id), "X");
    EXPECT_EQ(store.logLines(QString::fromUtf8("Não foi possivel importar o pedido 555")), 3);
    EXPECT_EQ(boxes.size(), 1);
}

TEST(AiqFomeFlow, BadListAnswersRegisterNothing) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    for (const std::pair<int, std::string>& answer : std::vector<std::pair<int, std::string>>{
             {200, R"({"data":{"order_id":1}})"},
             {200, "não é json"},
             {500, R"({"data":[{"order_id":124}]})"},
             {200, R"([{"order_id":124}])"},
             {200, R"({"data":[{"id":124},{"order_id":""}]})"}}) {
        store.fake.failNext("/alfredo/orders", answer.first, answer.second);
        EXPECT_EQ(store.af->ListarPedidosAF(), 0) << answer.second;
        EXPECT_EQ(store.rows(id), 0) << answer.second;
        EXPECT_FALSE(store.af->followUpWanted()) << answer.second;
    }
    EXPECT_GE(store.logLines(QString::fromUtf8("pedido sem \"order_id\" ignorado")), 1);
    EXPECT_EQ(store.logLines("(AiqFome) - Erro ao listar pedidos: HTTP 500"), 1);
    EXPECT_EQ(store.af->ListarPedidosAF(), 1);
}

// Two polls overlapping on a slow list, each listing the order twice: one row.
TEST(AiqFomeFlow, OverlappingPollsRegisterAnOrderOnce) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    store.fake.setListTwice(true);
    // The first list call is held for 1 s. The second starts 200 ms later and runs while the first
    // waits, so one call registers the order and the other must see it as known: the returns sum
    // to 1.
    store.fake.delayNext("/alfredo/orders", std::chrono::milliseconds(1000));
    int first = 0;
    std::thread other([&] { first = store.af->ListarPedidosAF(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int second = store.af->ListarPedidosAF();
    other.join();
    EXPECT_EQ(first + second, 1);
    EXPECT_EQ(store.rows(id), 1);
}

TEST(AiqFomeFlow, AnArchivedOrderStillListedIsNotRegisteredAgain) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    // A row in the archive table with the same order code and platform is enough for the listed
    // order to count as known.
    execSql(db::connection(),
            "insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
            "(9000, :c, 'AF', 'F');",
            {{":c", q(id)}});
    EXPECT_EQ(store.af->ListarPedidosAF(), 0);
    EXPECT_EQ(store.rows(id), 0);
    EXPECT_FALSE(store.af->followUpWanted());
}

// --- actions -------------------------------------------------------------------------------

// READ not answered 2xx: the order stays pending and AiqFome is not told it was accepted.
TEST(AiqFomeFlow, ConfirmIsTrueOnlyOn2xx) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    const OrderRef order{1, q(id), {}, "AF"};
    // A 500 leaves the fake's order unread and confirm() returns false. The next attempt gets a
    // normal 2xx and returns true.
    store.fake.failNext("/alfredo/orders/mark-as-read", 500, "{}");
    EXPECT_FALSE(store.af->confirm(order));
    EXPECT_FALSE(store.fake.isRead(id));
    EXPECT_TRUE(store.af->confirm(order));
    EXPECT_TRUE(store.fake.isRead(id));
    store.fake.cancelOrder(id);
    EXPECT_FALSE(store.af->confirm(order));                           // 409
    EXPECT_FALSE(store.af->confirm(OrderRef{2, "999999", {}, "AF"})); // 404
}

// READY through the monitor on a dispatched sale: 500 is sent again at the next pass, 200 is
// recorded with its log line, 409 closes the sale and the order as refused; the close sends
// READY once more and archives.
TEST(AiqFomeFlow, TheMonitorSendsReadyAndRecordsItsAnswer) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    const std::string cancelled = store.fake.addOrder(withId(fixture(), 125));
    store.af->ListarPedidosAF();
    store.rounds();
    ASSERT_EQ(store.status(id), "P");
    ASSERT_EQ(store.status(cancelled), "P");
    store.fake.cancelOrder(cancelled);
    // Moves the order to "C" and inserts an open sale linked to it through CODPEDIDOIFOOD with
    // STATUSIFOOD 'I', then returns the new sale's COD.
    const auto sale = [&](const std::string& code) {
        execSql(db::connection(), "update ifoodmovimento set STATUS='C' where CODPEDIDO=:c;",
                {{":c", q(code)}});
        Sql s(db::connection(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, "
                                "ABERTO, TIPOATENDIMENTO) values (:c, 'T', 'I', 'S', 'E');");
        s.bind(":c", q(code)).exec();
        return s.lastInsertId();
    };
    const qlonglong saleCod = sale(id);
    const qlonglong refusedSale = sale(cancelled);
    // Runs one monitor pass, waits until no request is in flight and no job is active, then
    // processes events so that signals and log lines have landed.
    const auto pass = [&] {
        store.engine.monitor().MonitorPedidos();
        vornic::test::waitUntil([&] {
            return store.engine.monitor().inFlight() == 0 && store.engine.jobs().active() == 0;
        });
        QCoreApplication::processEvents();
    };
    const auto saleIfood = [&](qlonglong cod) {
        return value("select STATUSIFOOD from movimento where COD=:k0;", {cod}).toString();
    };
    // Two 500s are queued for mark-as-ready. After the first pass the sale is still "I" and the
    // order "C", because a 500 changes nothing and is tried again at the next pass.
    store.fake.failNext("/alfredo/orders/mark-as-ready", 500, "{}");
    store.fake.failNext("/alfredo/orders/mark-as-ready", 500, "{}");
    pass();
    EXPECT_EQ(saleIfood(saleCod), "I");
    EXPECT_EQ(store.status(id), "C");
    // At the second pass a 200 moves the sale and the order to "T" with its log line. The
    // cancelled order's 409 moves its sale and order to "R".
    pass();
    EXPECT_EQ(saleIfood(saleCod), "T");
    EXPECT_EQ(store.status(id), "T");
    EXPECT_EQ(saleIfood(refusedSale), "R");
    EXPECT_EQ(store.status(cancelled), "R");
    EXPECT_EQ(store.logLines("(AiqFome)(Saiu para Transito) Destruiu o valor do lsGeral: "
                             "af.retorno.acoes.ready." +
                             q(id)),
              1);
    // The fake records only the accepted READY, not the two refused with 500.
    EXPECT_EQ(store.fake.actionsFor(id), (std::vector<std::string>{"ready"}));

    // Closing the sale lets the next passes send READY once more and move the order out of
    // ifoodmovimento into the archive table.
    execSql(db::connection(), "update movimento set ABERTO='N' where COD=:c;", {{":c", saleCod}});
    pass();
    pass();
    EXPECT_EQ(store.rows(id), 0);
    EXPECT_EQ(count("select count(*) from ifoodmovimentoam where CODPEDIDO=:k0;", {q(id)}), 1);
    EXPECT_EQ(store.fake.actionsFor(id), (std::vector<std::string>{"ready", "ready"}));
}

// --- support re-import ---------------------------------------------------------------------

TEST(AiqFomeSupport, ImportTestStoresAPastedDocumentOnce) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    // Each bad paste is refused with an error: truncated JSON, an array, data without an id, and
    // data holding only an id. None of them leaves a row.
    for (const char* bad :
         {"{\"data\":", "[]", R"({"data":{"name":"sem id"}})", R"({"data":{"id":77}})"}) {
        const TestImportResult r = store.af->importTest("TESTE", bad, {});
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_FALSE(r.error.isEmpty()) << bad;
    }
    EXPECT_EQ(count("select count(*) from ifoodmovimento;"), 0);

    const QString document = QString::fromStdString(Json{{"data", fixture()}}.dump());
    const TestImportResult first = store.af->importTest("TESTE", document, {});
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.cod, store.cod("124"));
    EXPECT_EQ(store.status("124"), "P");
    // The status is moved on before the re-import to show that a second paste updates the same row
    // without resetting its progress or duplicating lines or payments.
    execSql(db::connection(), "update ifoodmovimento set STATUS='A' where COD=:c;",
            {{":c", first.cod}});
    const TestImportResult again = store.af->importTest("TESTE", document, {});
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.cod, first.cod);
    EXPECT_EQ(store.rows("124"), 1);
    EXPECT_EQ(store.lines("124"), 4);
    EXPECT_EQ(store.payments("124"), 1);
    EXPECT_EQ(store.status("124"), "A"); // its progress is kept
    // The same document with "OUTRO" instead of "TESTE" is refused.
    EXPECT_FALSE(store.af->importTest("OUTRO", document, {}).ok);
}

TEST(AiqFomeFlow, DescriptorRoutesTheLogsWindowPanelsAndTheFollowUp) {
    // Reads the platform descriptor alone, with no database or fake needed.
    const PlatformDescriptor d = descriptor();
    EXPECT_EQ(d.code, "AF");
    EXPECT_EQ(d.manualActionTabs, (QList<LogList>{LogList::AF, LogList::GD}));
    EXPECT_TRUE(d.hasToken);
    EXPECT_TRUE(d.sendsConcluded);
    EXPECT_EQ(d.followUpMs, 2000);
}

// AiqFome marks an order it cancelled is_cancelled: a confirmation it refuses for that reason is
// told apart from any other refusal, and an order it did not cancel, or does not know, is never
// taken for a cancelled one.
TEST(AiqFomeActions, AnOrderTheMarketplaceCancelledIsToldApart) {
    REQUIRE_TEST_DATABASE();
    AfStore store;
    store.af->refreshToken();
    const std::string kept = store.fake.addOrder(withId(fixture(), 881));
    const std::string gone = store.fake.addOrder(withId(fixture(), 882));
    // Only 882 is cancelled by the marketplace, before any confirmation.
    ASSERT_EQ(store.fake.cancelByMarketplace(gone), FakeAiqFome::MarketplaceCancel::BeforeConfirm);
    const OrderRef keptRef{0, q(kept), {}, "AF"};
    const OrderRef goneRef{0, q(gone), {}, "AF"};
    // The refused confirm of 882 is attributed to the marketplace's cancel. An order that was
    // never cancelled and an unknown id both report false, and 881 still reports false after it is
    // confirmed.
    EXPECT_FALSE(store.af->confirm(goneRef));
    EXPECT_TRUE(store.af->cancelledThere(goneRef));
    EXPECT_FALSE(store.af->cancelledThere(keptRef));
    EXPECT_FALSE(store.af->cancelledThere(OrderRef{0, "desconhecido", {}, "AF"}));
    EXPECT_TRUE(store.af->confirm(keptRef));
    EXPECT_FALSE(store.af->cancelledThere(keptRef));
}
