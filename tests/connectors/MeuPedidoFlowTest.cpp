// Meu Pedido against its fake API and the private MariaDB: the login token and its reuse, the
// polled list, registration and the whole-order import, the worked examples of the mapping, the
// status actions through the desk and the monitor, and bad answers.
#include "app/Engine.h"
#include "connectors/meupedido/MeuPedidoConnector.h"
#include "connectors/meupedido/MeuPedidoImport.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeMeuPedido.h"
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
using namespace vornic::meupedido;
using vornic::sandbox::FakeMeuPedido;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;
using Json = nlohmann::ordered_json;

namespace {

// `EXPECT_TRUE` does not stop the test; if the file cannot be opened, `Json::parse` gets empty
// input and throws.
Json fixture() {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/meupedido/order.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Json::parse(file.readAll().toStdString());
}

// Keys bind positionally as :k0, :k1 and so on. A query without rows gives a null `QVariant`,
// which `count` turns into 0.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// One store linked to the fake; the connector is built on an Engine that is not started, so
// every call runs on the test's thread.
struct MpStore {
    // Members are built in declaration order, so the test database exists before the constructor
    // body runs SQL on `db::connection()`.
    TestDatabase database;
    WorkDir dir;
    FakeMeuPedido fake;
    Engine engine;
    MeuPedidoConnector* mp = nullptr;

    // `extraIni` is placed in front of the fixed sections, so a test can add its own section such
    // as [GERAL]. FUSO is fixed at -03:00, and the endpoint points at the fake's URL. The password
    // is stored after `AdicionaDados("C", …)`.
    explicit MpStore(const QByteArray& extraIni = "",
                     const QString& password = QString::fromUtf8(FakeMeuPedido::kPassword)) {
        fake.start();
        dir.write("Setup.ini", extraIni +
                                   "[CONFIG]\nFUSO=-03:00\n[MEUPEDIDO]\nHABILITARMP=S\n"
                                   "[ENDPOINTS]\nMEUPEDIDO=" +
                                   QByteArray::fromStdString(fake.apiUrl()) + "\n");
        execSql(db::connection(),
                "update configplataformas set EMAILMP=:e, SENHAMP=:s where COD=1;",
                {{":e", QString(FakeMeuPedido::kEmail)}, {":s", AdicionaDados("C", password)}});
        // `mp` points into the engine's connector list and is valid only while `engine` lives.
        mp = &engine.connectors().add<MeuPedidoConnector>(descriptor());
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    QString status(const std::string& id) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='MP';",
                     {q(id)})
            .toString();
    }
    int rows(const std::string& id) {
        return count("select count(*) from ifoodmovimento where CODPEDIDO=:k0 and "
                     "PLATAFORMA='MP';",
                     {q(id)});
    }
    qlonglong cod(const std::string& id) {
        return value("select COD from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='MP';",
                     {q(id)})
            .toLongLong();
    }
    int logLines(const QString& text) {
        return int(engine.logs().lines(LogList::MP).filter(text).size());
    }
    // Counts only the GET requests for this one order in the fake's request log; the list endpoint
    // is not included.
    int fetches(const std::string& id) {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == "GET" && r.path == "/orders/" + id;
        }));
    }
};

// Takes the order by value, so the fixture passed in is left unchanged.
Json withId(Json order, const std::string& id) {
    order["id"] = id;
    return order;
}

} // namespace

// --- token -----------------------------------------------------------------------------------

// The password holds a quote, a backslash and an accent: the body stays valid JSON and the
// scrambled password round-trips.
TEST(MeuPedidoToken, LogsInOnceAndKeepsTheTokenUntilRefusedOrNearItsExpiry) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    // Each emission carries the platform code and an on/off flag; the last one after a good login
    // must be ("MP", true).
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    ASSERT_TRUE(store.mp->client().TokenMP());
    EXPECT_EQ(store.engine.lsToken.value("mp_token").toStdString(), store.fake.token());
    EXPECT_FALSE(store.engine.lsToken.value("mp_user").isEmpty()); // nested member kept as text
    ASSERT_FALSE(light.isEmpty());
    EXPECT_EQ(light.last()[0].toString(), "MP");
    EXPECT_TRUE(light.last()[1].toBool());
    // Three ticks with a fresh token must not log in again: `logins()` stays at 1.
    for (int i = 0; i < 3; ++i)
        store.mp->refreshToken();
    EXPECT_EQ(store.fake.logins(), 1);

    // A list answered 401 makes the next tick log in again.
    store.fake.expireToken();
    store.mp->poll();
    store.mp->refreshToken();
    EXPECT_EQ(store.fake.logins(), 2);
    EXPECT_EQ(store.engine.lsToken.value("mp_token").toStdString(), store.fake.token());

    // A token that expires within five minutes is renewed at every tick.
    store.fake.setTokenLife(200);
    store.fake.expireToken();
    store.mp->poll();
    store.mp->refreshToken(); // gets a short token
    store.mp->refreshToken();
    store.mp->refreshToken();
    // Traced: the expiry, poll and refresh make the third login. That token lives 200 s, which is
    // under five minutes, so each of the next two refreshes logs in again, giving 4 and then 5.
    EXPECT_EQ(store.fake.logins(), 5);
}

TEST(MeuPedidoToken, ABadLoginAnswerKeepsTheLastGoodToken) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    // A ten-second life keeps the held token near expiry, so each `TokenMP` call goes to the
    // server.
    store.fake.setTokenLife(10); // asked at every tick
    ASSERT_TRUE(store.mp->client().TokenMP());
    const QString held = store.engine.lsToken.value("mp_token");
    store.fake.garbleNextLogin();
    EXPECT_FALSE(store.mp->client().TokenMP());
    EXPECT_EQ(store.engine.lsToken.value("mp_token"), held);
    store.fake.failNext("/session/auth", 500, "{}");
    EXPECT_FALSE(store.mp->client().TokenMP());
    EXPECT_EQ(store.engine.lsToken.value("mp_token"), held);
    store.fake.setCredentials(FakeMeuPedido::kEmail, "outra");
    EXPECT_FALSE(store.mp->client().TokenMP());
    EXPECT_EQ(store.engine.lsToken.value("mp_token"), held);
    // Each of the three failures (garbled, 500, wrong credentials) writes the generic line; only
    // the refused credentials add "Credenciais inválidas".
    EXPECT_EQ(store.logLines("(MeuPedido) - Erro no login"), 3);
    EXPECT_EQ(store.logLines(QString::fromUtf8("Credenciais inválidas")), 1);
}

TEST(MeuPedidoToken, TheLoginBodyIsCompactJsonInItsOrder) {
    // The quote and the backslash are escaped and no spaces are added, with email before password.
    EXPECT_EQ(MeuPedidoClient::loginBody("a@b.c", "p\"w\\d"),
              R"({"email":"a@b.c","password":"p\"w\\d"})");
    EXPECT_EQ(MeuPedidoClient::jwtExpiry("x.eyJleHAiOjE3MDAwMDAwMDB9.y"), 1700000000);
    // Text that is not a JWT gives an expiry of 0.
    EXPECT_EQ(MeuPedidoClient::jwtExpiry("not-a-jwt"), 0);
    const QString accented = QString::fromUtf8("sênha\"Á");
    // Scrambling with "C" and reading back with "D" must return the accented text with its quote
    // unchanged.
    EXPECT_EQ(AdicionaDados("D", AdicionaDados("C", accented)), accented);
}

// --- poll and import -------------------------------------------------------------------------

TEST(MeuPedidoPoll, ImportsTheWorkedExampleWhole) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    store.mp->poll();
    // The new-order tray alert is counted once `pollFinished` has run.
    store.mp->pollFinished();
    ASSERT_EQ(store.status(id), "P");
    ASSERT_EQ(tray.size(), 1);
    EXPECT_EQ(tray[0][0].toString(), "MeuPedido Online");
    EXPECT_EQ(tray[0][1].toString(), QString::fromUtf8("Você tem um novo pedido"));

    Sql h(db::connection(), "select * from ifoodmovimento where COD=:c;");
    h.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.text("CLIENTE"), QString::fromUtf8("Ana D'Ávila"));
    EXPECT_EQ(h.text("CODPEDIDOCURTO"), "1001");
    EXPECT_EQ(h.text("CODCLIIFOOD"), "c-77");
    EXPECT_EQ(h.text("DDD"), "11");
    EXPECT_EQ(h.text("FONE"), "987654321");
    EXPECT_EQ(h.text("ENTREGAR"), "S");
    EXPECT_TRUE(h.value("TIPOPEDIDO").isNull());
    EXPECT_EQ(h.text("TIPOATENDIMENTO"), "E");
    EXPECT_EQ(h.value("DATAHORAPEDIDO").toDateTime().toString("yyyy-MM-dd HH:mm:ss"),
              "2022-08-24 12:00:00");
    // The delivery time must be about one hour after now, within a window of 3500–3700 seconds.
    const qint64 ahead =
        QDateTime::currentDateTime().secsTo(h.value("DATAHORAENTREGA").toDateTime());
    EXPECT_GT(ahead, 3500);
    EXPECT_LT(ahead, 3700);
    EXPECT_EQ(h.text("UF"), "SP");
    EXPECT_EQ(h.text("CIDADE"), QString::fromUtf8("São Paulo"));
    EXPECT_EQ(h.text("CEP"), "01001-000");
    // 80 of products + 5 of service − 10 of discount = 75.
    EXPECT_DOUBLE_EQ(h.value("VALOR").toDouble(), 75.0); // the discount already taken off
    EXPECT_DOUBLE_EQ(h.value("VALORPAGO").toDouble(), 100.0);
    // The change is 100 paid − 75 owed = 25.
    EXPECT_DOUBLE_EQ(h.value("TROCO").toDouble(), 25.0);
    EXPECT_DOUBLE_EQ(h.value("SERVICO").toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(h.value("PRODUTOS").toDouble(), 80.0);
    EXPECT_DOUBLE_EQ(h.value("DESCONTO").toDouble(), 10.0);
    EXPECT_TRUE(h.value("OBS").isNull());

    Sql lines(db::connection(),
              "select * from ifooddetmovimento where CODMOV=:c order by CODITEM;");
    lines.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(lines.next());
    const qlonglong itemCod = lines.value("COD").toLongLong();
    EXPECT_EQ(lines.value("CODITEM").toInt(), 1);
    EXPECT_DOUBLE_EQ(lines.value("VALOR").toDouble(), 30.0);
    // The item line is worth 30 with quantity 3; the complement below it has quantity 6 and points
    // at this line's COD.
    EXPECT_DOUBLE_EQ(lines.value("QUANT").toDouble(), 3.0);
    EXPECT_EQ(lines.text("IFOOD"), "N");
    EXPECT_EQ(lines.text("CODCARDAPIO"), "401");
    EXPECT_EQ(lines.text("OBS"), "sem cebola");
    EXPECT_EQ(lines.text("PLATAFORMA"), "MP");
    ASSERT_TRUE(lines.next());
    EXPECT_EQ(lines.value("CODITEM").toInt(), 2);
    EXPECT_DOUBLE_EQ(lines.value("VALOR").toDouble(), 9.0);
    EXPECT_DOUBLE_EQ(lines.value("QUANT").toDouble(), 6.0);
    EXPECT_EQ(lines.value("CODPAI").toLongLong(), itemCod);
    EXPECT_EQ(lines.text("TIPO"), "D");
    EXPECT_EQ(lines.text("CODCARDAPIO"), "303");
    EXPECT_FALSE(lines.next());

    Sql pay(db::connection(), "select * from ifoodpagamentos where CODMOV=:c;");
    pay.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(pay.next());
    EXPECT_EQ(pay.text("NOME"), "Dinheiro");
    EXPECT_EQ(pay.text("CODE"), "DINHEIRO");
    EXPECT_DOUBLE_EQ(pay.value("VALOR").toDouble(), 75.0);
    EXPECT_DOUBLE_EQ(pay.value("VALORPAGO").toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(pay.value("TROCO").toDouble(), 100.0);
    EXPECT_EQ(pay.text("PREPAGO"), "N");
    EXPECT_FALSE(pay.next());
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson where CODPEDIDO=:k0 and "
                    "PLATAFORMA='MP';",
                    {q(id)}),
              1);

    // Nothing new at the next poll: no second fetch, no balloon.
    store.mp->poll();
    store.mp->pollFinished();
    EXPECT_EQ(tray.size(), 1);
    EXPECT_EQ(store.fetches(id), 1);
}

// The mapping's tables of cases, read straight from the import.
TEST(MeuPedidoImport, DeliveryTypeDatesQuantitiesAndPayment) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    const QSqlDatabase db = db::connection();
    const QDateTime now = QDateTime::currentDateTime();
    // Calls the mapping directly with a no-op logger and a fixed `now`; nothing is written to the
    // database.
    const auto map = [&](const Json& order, const QString& fuso = "-03:00") {
        return GetPedidoMP(db, order, "{}", fuso, now, [](const QString&) {});
    };
    // Returns the first column with that name, or a null `QVariant`, which reads as "" in the
    // checks below.
    const auto column = [](const Columns& cols, const char* name) {
        for (const auto& [n, v] : cols)
            if (n == name)
                return v;
        return QVariant();
    };

    struct Type {
        const char* value;
        const char* entregar; // nullptr: not set
        const char* tipoPedido;
    };
    // E sets ENTREGAR to S, R sets it to N, L sets N plus TIPOPEDIDO LOCAL, and an unknown type
    // sets neither column.
    for (const Type& t : {Type{"E", "S", nullptr}, Type{"R", "N", nullptr}, Type{"L", "N", "LOCAL"},
                          Type{"X", nullptr, nullptr}}) {
        Json order = fixture();
        order["deliveryType"] = t.value;
        const OrderDocument doc = map(order);
        EXPECT_EQ(column(doc.header, "ENTREGAR").toString(), QString(t.entregar ? t.entregar : ""))
            << t.value;
        EXPECT_EQ(column(doc.header, "TIPOPEDIDO").toString(),
                  QString(t.tipoPedido ? t.tipoPedido : ""))
            << t.value;
    }

    // Only whole hours of the fuso count, so both values give the same 12:00 local time.
    for (const char* fuso : {"-03:00", "-03:30"})
        EXPECT_EQ(column(map(fixture(), fuso).header, "DATAHORAPEDIDO").toString(),
                  "2022-08-24 12:00:00")
            << fuso;
    // An unreadable `createdDate` falls back to the `now` passed in.
    Json undated = fixture();
    undated["createdDate"] = "ontem";
    EXPECT_EQ(column(map(undated).header, "DATAHORAPEDIDO").toString(),
              now.toString("yyyy-MM-dd HH:mm:ss"));

    // "prodMode" other than "N" (or absent): the complement keeps the item's quantity.
    for (const char* mode : {"S", ""}) {
        Json order = fixture();
        if (*mode)
            order["items"][0]["prodMode"] = mode;
        else
            order["items"][0].erase("prodMode");
        const OrderDocument doc = map(order);
        ASSERT_EQ(doc.lines.size(), 2u);
        EXPECT_DOUBLE_EQ(column(doc.lines[1], "QUANT").toDouble(), 3.0) << mode;
        EXPECT_DOUBLE_EQ(column(doc.lines[1], "VALOR").toDouble(), 9.0) << mode;
    }

    // Without changeFor and change_for the order is paid with its cash value.
    Json cash = fixture();
    cash["payment"].erase("changeFor");
    cash.erase("change_for");
    const OrderDocument doc = map(cash);
    EXPECT_DOUBLE_EQ(column(doc.header, "VALORPAGO").toDouble(), 75.0);
    EXPECT_DOUBLE_EQ(column(doc.payments[0], "VALORPAGO").toDouble(), 75.0);
    EXPECT_DOUBLE_EQ(column(doc.payments[0], "TROCO").toDouble(), 0.0);

    // Numbers sent as text are read the same.
    Json texts = fixture();
    texts["subtotal"] = "80";
    texts["deliveryFee"] = "5.00";
    texts["discount"] = "10";
    EXPECT_DOUBLE_EQ(column(map(texts).header, "VALOR").toDouble(), 75.0);
}

// Missing optional members give their defaults and a log line; the order is still imported.
TEST(MeuPedidoImport, MissingMembersGetTheirDefaults) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    Json order = fixture();
    order.erase("total");
    order.erase("change_for");
    order.erase("createdDate");
    order["payment"].erase("paymentForm");
    order["items"][0].erase("comment");
    order["items"][0].erase("externalCode");
    // A sub-item with no name is dropped, so the order still has two lines.
    order["items"][0]["SubItems"][0]["items"].push_back({{"price", 1}}); // no name: skipped
    const std::string id = store.fake.addOrder(order);
    store.mp->poll();
    ASSERT_EQ(store.status(id), "P");
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {store.cod(id)}),
              2);
    // An item without `externalCode` gets the menu code "0".
    EXPECT_EQ(value("select CODCARDAPIO from ifooddetmovimento where CODMOV=:k0 and CODITEM=1;",
                    {store.cod(id)})
                  .toString(),
              "0");
    EXPECT_DOUBLE_EQ(
        value("select VALORPAGO from ifoodpagamentos where CODMOV=:k0;", {store.cod(id)})
            .toDouble(),
        0.0);
    // Each missing member is named, in quotes, in at least one log line.
    for (const char* member : {"\"total\"", "\"createdDate\"", "\"comment\"", "\"externalCode\"",
                               "\"payment.paymentForm\""})
        EXPECT_GE(store.logLines(member), 1) << member;
}

// The same order twice in one list, and two polls overlapping on a slow list: one row, one
// fetch. An order no longer RECEIVED is never registered.
TEST(MeuPedidoPoll, TheSameOrderIsRegisteredOnce) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    const std::string approved = store.fake.addOrder(withId(fixture(), "ja-aprovado"));
    store.fake.setStatus(approved, "APPROVED");
    // The fake lists each order twice, and the first list call is held back for a second. The main
    // thread starts its own list 200 ms later, so the two calls overlap.
    store.fake.setListTwice(true);
    store.fake.delayNext("/orders/pooling", std::chrono::milliseconds(1000));
    QList<qlonglong> first, second;
    std::thread other([&] { first = store.mp->ListarPedidosMP(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second = store.mp->ListarPedidosMP();
    other.join();
    // Between the two overlapping calls only one registration is returned, with one row and one
    // fetch. The APPROVED order is never fetched.
    EXPECT_EQ(first.size() + second.size(), 1);
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.fetches(id), 1);
    EXPECT_EQ(store.rows(approved), 0);
    EXPECT_EQ(store.fetches(approved), 0);
}

TEST(MeuPedidoPoll, AnArchivedOrderStillListedIsNotRegisteredAgain) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    // A row for the same order in the archive table ifoodmovimentoam blocks both registration and
    // fetching.
    const std::string id = store.fake.addOrder(fixture());
    execSql(db::connection(),
            "insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
            "(9000, :c, 'MP', 'F');",
            {{":c", q(id)}});
    store.mp->poll();
    EXPECT_EQ(store.rows(id), 0);
    EXPECT_EQ(store.fetches(id), 0);
}

// Order A's fetch fails once while B is fine: B now, A whole at the next poll, never a "P" row
// without its lines; the box about a failing import is shown once, its log line every time.
TEST(MeuPedidoPoll, AFailedFetchIsRetriedAndTheOthersGoOn) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    const std::string a = store.fake.addOrder(withId(fixture(), "pedido-a"));
    const std::string b = store.fake.addOrder(withId(fixture(), "pedido-b"));
    store.fake.failNext("/orders/pedido-a", 500, "{}");
    // A's fetch fails with a 500: A is left as "X" with no lines, and B is imported as "P".
    EXPECT_EQ(store.mp->ListarPedidosMP().size(), 1);
    EXPECT_EQ(store.status(a), "X");
    EXPECT_EQ(store.status(b), "P");
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {store.cod(a)}), 0);
    // The next list imports A whole, reusing its single row, and gives it its two lines.
    EXPECT_EQ(store.mp->ListarPedidosMP().size(), 1);
    EXPECT_EQ(store.status(a), "P");
    EXPECT_EQ(store.rows(a), 1);
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {store.cod(a)}), 2);
}

// Bad order documents: nothing is stored beyond the "X" row, the poll logs it and retries.
TEST(MeuPedidoPoll, BadOrderAnswersAreRetriedAtTheNextPoll) {
    REQUIRE_TEST_DATABASE();
    struct Case {
        const char* name;
        std::function<void(FakeMeuPedido&, const std::string&)> spoil;
    };
    // Each case spoils only the next answer for that order's document, so the second list call
    // gets the real order.
    const std::vector<Case> cases = {
        {"truncated",
         [](FakeMeuPedido& f, const std::string& id) { f.malformNext("/orders/" + id); }},
        {"not found",
         [](FakeMeuPedido& f, const std::string& id) { f.failNext("/orders/" + id, 404, "{}"); }},
        {"another order",
         [](FakeMeuPedido& f, const std::string& id) {
             f.failNext("/orders/" + id, 200, R"({"id":"outro"})");
         }},
        {"items not a list",
         [](FakeMeuPedido& f, const std::string& id) {
             f.failNext("/orders/" + id, 200, R"({"id":")" + id + R"(","items":7})");
         }},
        {"not an object", [](FakeMeuPedido& f,
                             const std::string& id) { f.failNext("/orders/" + id, 200, "[1,2]"); }},
    };
    MpStore store;
    store.mp->refreshToken();
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    int n = 0;
    for (const Case& c : cases) {
        const std::string id =
            store.fake.addOrder(withId(fixture(), "ruim-" + std::to_string(++n)));
        c.spoil(store.fake, id);
        store.mp->ListarPedidosMP();
        // After the spoiled answer the order must not be "P" and must have no lines; after the
        // second call it must be "P" with a single row.
        EXPECT_NE(store.status(id), "P") << c.name;
        EXPECT_EQ(
            count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {store.cod(id)}), 0)
            << c.name;
        store.mp->ListarPedidosMP();
        EXPECT_EQ(store.status(id), "P") << c.name;
        EXPECT_EQ(store.rows(id), 1) << c.name;
    }
    // Pending events are processed before the spy is read.
    QCoreApplication::processEvents();
    // One box per case at most, since each case's order fails only once.
    EXPECT_LE(boxes.size(), int(cases.size()));
}

// An order that keeps failing: its log line at every poll, its box once.
TEST(MeuPedidoPoll, AFailingImportIsLoggedEachTimeAndBoxedOnce) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    const std::string id = store.fake.addOrder(withId(fixture(), "teimoso"));
    // The same bad document is served three times: three log lines, one box, and the row stays
    // "X".
    for (int i = 0; i < 3; ++i) {
        store.fake.failNext("/orders/" + id, 200, R"({"id":")" + id + R"(","items":7})");
        store.mp->ListarPedidosMP();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(store.status(id), "X");
    EXPECT_EQ(store.logLines(QString::fromUtf8("Não foi possivel importar o pedido teimoso")), 3);
    EXPECT_EQ(boxes.size(), 1);
}

TEST(MeuPedidoPoll, BadListAnswersImportNothing) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    store.fake.addOrder(withId(fixture(), "segundo"));
    // The answers are an object, non-JSON text, a 500 and an entry without an id. Each one must
    // give an empty result with no rows.
    for (const std::pair<int, std::string>& answer :
         std::vector<std::pair<int, std::string>>{{200, "{\"id\":1}"},
                                                  {200, "não é json"},
                                                  {500, "[]"},
                                                  {200, R"([{"status":"RECEIVED"}])"}}) {
        store.fake.failNext("/orders/pooling", answer.first, answer.second);
        EXPECT_TRUE(store.mp->ListarPedidosMP().isEmpty()) << answer.second;
        EXPECT_EQ(store.rows(id), 0) << answer.second;
    }
    EXPECT_GE(store.logLines(QString::fromUtf8("pedido sem \"id\" ignorado")), 1);
    // With the bad answers used up, the real list registers both orders.
    EXPECT_EQ(store.mp->ListarPedidosMP().size(), 2);
}

// --- actions through the desk and the monitor ----------------------------------------------

TEST(MeuPedidoFlow, AutoAcceptApprovesOnlyWhenAnswered2xx) {
    REQUIRE_TEST_DATABASE();
    // The extra [GERAL] section turns on automatic acceptance.
    MpStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    store.mp->refreshToken();
    const std::string refused = store.fake.addOrder(withId(fixture(), "recusado"));
    const std::string accepted = store.fake.addOrder(withId(fixture(), "aceito"));
    store.fake.failNext("/orders/status/recusado", 500, "{}");
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    store.mp->poll();
    store.mp->pollFinished();
    // Waits up to 20 s until both accept attempts have reported back.
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 2; }, 20000));
    // Status 500 on the approve call leaves the order at "P" locally and RECEIVED at the fake,
    // with no action recorded.
    EXPECT_EQ(store.status(refused), "P");
    EXPECT_EQ(store.status(accepted), "A");
    EXPECT_EQ(store.fake.actionsFor(accepted), std::vector<std::string>{"approve"});
    EXPECT_TRUE(store.fake.actionsFor(refused).empty());
    EXPECT_EQ(store.fake.status(refused), "RECEIVED");
    EXPECT_GE(store.logLines(QString::fromUtf8("(MeuPedido) - Ação: APPROVE Erro: 500")), 1);
}

TEST(MeuPedidoFlow, AFailedDispatchIsSentAgainByTheMonitor) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    ASSERT_EQ(store.mp->ListarPedidosMP().size(), 1);
    const QString code = q(id);
    // Marks the order "C" and adds a sale for it whose STATUSIFOOD is "I"; the monitor acts on
    // that state.
    execSql(db::connection(), "update ifoodmovimento set STATUS='C' where CODPEDIDO=:c;",
            {{":c", code}});
    Sql sale(db::connection(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, "
                               "ABERTO, TIPOATENDIMENTO) values (:c, 'T', 'I', 'S', 'E');");
    sale.bind(":c", code).exec();
    const qlonglong saleCod = sale.lastInsertId();
    // Each pass runs the monitor and waits until it has no requests in flight and no jobs running,
    // then processes pending events.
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
    // The first status call fails with a 500, so the sale stays "I" and the order "C".
    store.fake.failNext("/orders/status/", 500, "{}");
    pass();
    EXPECT_EQ(saleIfood(), "I");
    EXPECT_EQ(store.status(id), "C");
    // The second pass sends the dispatch again: both become "T", and the fake records one
    // "traffic" action.
    pass();
    EXPECT_EQ(saleIfood(), "T");
    EXPECT_EQ(store.status(id), "T");
    EXPECT_EQ(store.fake.actionsFor(id), std::vector<std::string>{"traffic"});
}

TEST(MeuPedidoFlow, DescriptorRoutesTheLogsWindowPanels) {
    // The descriptor routes manual actions to the MP and AD tabs; it has a token, does not fetch
    // orders again, and sends concluded orders.
    const PlatformDescriptor d = descriptor();
    EXPECT_EQ(d.code, "MP");
    EXPECT_EQ(d.manualActionTabs, (QList<LogList>{LogList::MP, LogList::AD}));
    EXPECT_TRUE(d.hasToken);
    EXPECT_FALSE(d.fetchesOrderAgain);
    EXPECT_TRUE(d.sendsConcluded);
}

// Meu Pedido lists an order it cancelled as CANCELED: a confirmation it refuses for that reason is
// told apart from any other refusal, and an order it did not cancel, or does not know, is never
// taken for a cancelled one.
TEST(MeuPedidoActions, AnOrderTheMarketplaceCancelledIsToldApart) {
    REQUIRE_TEST_DATABASE();
    MpStore store;
    store.mp->refreshToken();
    const std::string kept = store.fake.addOrder(withId(fixture(), "mantido"));
    const std::string gone = store.fake.addOrder(withId(fixture(), "desistido"));
    // Only "desistido" is cancelled by the marketplace, and before it was confirmed.
    ASSERT_EQ(store.fake.cancelByMarketplace(gone),
              FakeMeuPedido::MarketplaceCancel::BeforeConfirm);
    const OrderRef keptRef{0, q(kept), {}, "MP"};
    const OrderRef goneRef{0, q(gone), {}, "MP"};
    // Confirming the cancelled order fails and `cancelledThere` reports it. The kept order and an
    // unknown id both report false, and the kept order still reports false after a successful
    // confirm.
    EXPECT_FALSE(store.mp->confirm(goneRef));
    EXPECT_TRUE(store.mp->cancelledThere(goneRef));
    EXPECT_FALSE(store.mp->cancelledThere(keptRef));
    EXPECT_FALSE(store.mp->cancelledThere(OrderRef{0, "desconhecido", {}, "MP"}));
    EXPECT_TRUE(store.mp->confirm(keptRef));
    EXPECT_FALSE(store.mp->cancelledThere(keptRef));
}
