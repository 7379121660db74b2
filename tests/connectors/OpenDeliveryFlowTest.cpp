// The Open Delivery services (Parvela Delivery, Delivery InBox, MisterCheff) against the fake
// Open Delivery API and the private MariaDB: token reuse, polling and registration, the order
// import with its pizza prices, acknowledgements, actions and bad answers.
#include "app/Engine.h"
#include "connectors/opendelivery/OpenDeliveryConnector.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeOpenDelivery.h"
#include "store/Db.h"
#include "store/Lookups.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"
#include "sync/StatusMonitor.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace vornic;
using namespace vornic::opendelivery;
using vornic::sandbox::FakeOpenDelivery;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;
using Json = nlohmann::ordered_json;

namespace {

// Reads one JSON order document from the source tree's Open Delivery fixtures folder. A file that
// cannot be opened is reported as a failed expectation that carries the fixture's name.
Json fixture(const char* name = "delivery_pizza_cash") {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/opendelivery/" + name + ".json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return Json::parse(file.readAll().toStdString());
}

// Binds the keys in list order as :k0, :k1, … and returns the first column of the first row. When
// the query yields no row it returns an invalid QVariant.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// A query that matches no row comes back from value() as an invalid QVariant, so it counts as 0
// here.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

// Maps a flavour code to its key in the [ENDPOINTS] section of Setup.ini. Any code other than GD
// or DI falls to MISTERCHEFF.
QString endpointKey(const QString& code) {
    return code == "GD" ? "PARVELADELIVERY" : code == "DI" ? "DELIVERYINBOX" : "MISTERCHEFF";
}

// One store with the three services linked to their fakes, the connectors built on an Engine
// that is not started: every call runs on the test's thread.
struct OdStore {
    // The database and the work dir are declared before the Engine, so they are built before it
    // and, in reverse order, destroyed after it.
    TestDatabase database;
    WorkDir dir;
    // Each fake is created with its flavour code. The constructor reads that code back through
    // flavour(), and fake() picks a fake by the same code.
    FakeOpenDelivery gdFake{"GD"}, diFake{"DI"}, mcFake{"MC"};
    Engine engine;
    // These pointers are filled from the references that add() returns. They stay null until the
    // constructor has run.
    OpenDeliveryConnector* gd = nullptr;
    OpenDeliveryConnector* di = nullptr;
    OpenDeliveryConnector* mc = nullptr;

    // ids is written into the merchant-id column of all three services. extraIni is placed before
    // [ENDPOINTS], so a test can add sections such as [GERAL].
    explicit OdStore(const QString& ids = "m-1", const QByteArray& extraIni = "") {
        QByteArray ini = extraIni + "[ENDPOINTS]\n";
        for (FakeOpenDelivery* f : {&gdFake, &diFake, &mcFake}) {
            // Each fake is started before its serviceUrl() is read, so the ini gets the address
            // that is actually listening.
            f->start();
            ini += endpointKey(QString::fromStdString(f->flavour())).toLatin1() + "=" +
                   QByteArray::fromStdString(f->serviceUrl()) + "\n";
        }
        // Setup.ini is written and the settings row updated before any connector is added, so both
        // are in place when the connectors are built.
        dir.write("Setup.ini", ini);
        // Row COD=1 of configplataformas gets the same ids in IDLOJAGD, IDLOJADI and IDLOJAMC, so
        // all three services ask for the same merchants.
        execSql(db::connection(),
                "update configplataformas set IDLOJAGD=:i, IDLOJADI=:i2, IDLOJAMC=:i3 where COD=1;",
                {{":i", ids}, {":i2", ids}, {":i3", ids}});
        gd = &engine.connectors().add<OpenDeliveryConnector>(descriptor("GD"));
        di = &engine.connectors().add<OpenDeliveryConnector>(descriptor("DI"));
        mc = &engine.connectors().add<OpenDeliveryConnector>(descriptor("MC"));
        // A settings row that fails to open marks the test as failed, but construction still goes
        // on.
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    // Chooses a fake by the connector's descriptor code. As in endpointKey, any code other than GD
    // or DI gives the MisterCheff fake.
    FakeOpenDelivery& fake(OpenDeliveryConnector* c) {
        const QString code = c->descriptor().code;
        return code == "GD" ? gdFake : code == "DI" ? diFake : mcFake;
    }
    // Counts only GET requests whose path ends in /orders/<id>. Polls, acknowledgements and action
    // requests to the same order are left out.
    static int fetches(const FakeOpenDelivery& f, const std::string& id) {
        const auto all = f.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == "GET" && r.path.ends_with("/orders/" + id);
        }));
    }
    // Returns the STATUS of the order's ifoodmovimento row for one service. Filtering on
    // PLATAFORMA as well keeps equal ids under different services apart.
    QString status(const std::string& id, const QString& code = "GD") {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA=:k1;",
                     {QString::fromStdString(id), code})
            .toString();
    }
    // Returns the row's COD, which is 0 when the order has no row. Detail and payment rows are
    // looked up by this value as CODMOV.
    qlonglong cod(const std::string& id, const QString& code = "GD") {
        return value("select COD from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA=:k1;",
                     {QString::fromStdString(id), code})
            .toLongLong();
    }
};

} // namespace

// --- token -----------------------------------------------------------------------------------

TEST(OpenDeliveryToken, KeptUntilNearItsExpiryOrRefused) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    // Each platformIndicator emission carries the service code first and whether the service is up
    // second.
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    // On success TokenOD stores the token with a "Bearer " prefix under the key GD.TOKEN.
    ASSERT_TRUE(store.gd->client().TokenOD());
    EXPECT_EQ(store.engine.lsToken.value("GD.TOKEN").toStdString(),
              "Bearer " + store.gdFake.accessToken());
    ASSERT_FALSE(light.isEmpty());
    EXPECT_EQ(light.last()[0].toString(), "GD");
    EXPECT_TRUE(light.last()[1].toBool());
    // With the fake's default hour-long token, the three refreshes send no request, so the count
    // stays at the single request TokenOD made.
    for (int i = 0; i < 3; ++i)
        store.gd->refreshToken(); // a token of an hour is not asked again at every tick
    EXPECT_EQ(store.gdFake.tokenRequests(), 1);

    // A call answered 401 renews it at the next tick.
    store.gdFake.expireTokens();
    store.gd->poll();
    store.gd->refreshToken();
    EXPECT_EQ(store.gdFake.tokenRequests(), 2);
    EXPECT_EQ(store.engine.lsToken.value("GD.TOKEN").toStdString(),
              "Bearer " + store.gdFake.accessToken());

    // A token of 50 s is already inside the renewal margin; without expires_in, every tick.
    for (int expiresIn : {50, 0}) {
        // In both cases each of the two refreshes sends its own token request: 50 s falls inside
        // the renewal margin, and 0 means the answer had no expires_in.
        store.diFake.setExpiresIn(expiresIn);
        const int before = store.diFake.tokenRequests();
        store.di->refreshToken();
        store.di->refreshToken();
        EXPECT_EQ(store.diFake.tokenRequests() - before, 2) << expiresIn;
    }
}

TEST(OpenDeliveryToken, ARefusedRequestKeepsTheLastGoodToken) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.mcFake.setExpiresIn(0); // asked at every tick
    ASSERT_TRUE(store.mc->client().TokenOD());
    const QString held = store.engine.lsToken.value("MC.TOKEN");
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    // A 500 and a 401 are both refused. In neither case is the stored MC.TOKEN replaced.
    for (int status : {500, 401}) {
        store.mcFake.failNext("/v1/oauth/token", status, "{}");
        EXPECT_FALSE(store.mc->client().TokenOD());
        EXPECT_EQ(store.engine.lsToken.value("MC.TOKEN"), held);
    }
    // A malformed token answer is refused in the same way and also leaves the held token in place.
    store.mcFake.malformNext("/v1/oauth/token");
    EXPECT_FALSE(store.mc->client().TokenOD());
    EXPECT_EQ(store.engine.lsToken.value("MC.TOKEN"), held);
    // The three refusals give three indicator emissions, the last one reporting the service down,
    // and three "Não foi possivel obter o token" lines in the AF log.
    ASSERT_EQ(light.size(), 3);
    EXPECT_FALSE(light.last()[1].toBool());
    EXPECT_EQ(store.engine.logs()
                  .lines(LogList::AF)
                  .filter("(MC) - Erro: Não foi possivel obter o token")
                  .size(),
              3);
}

// --- poll, registration and acknowledgement ----------------------------------------------

TEST(OpenDeliveryPoll, ImportsAcknowledgesAndAnnounces) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    // Polling needs a token, so one is fetched first. The no-token test shows that a poll without
    // one sends nothing.
    store.gd->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    // poll() imports the order and pollFinished() raises the tray balloon. Afterwards the row is
    // "P", the event is acknowledged and the raw JSON is kept once in ifoodpedidosjson.
    store.gd->poll();
    store.gd->pollFinished();
    EXPECT_EQ(store.status(id), "P");
    EXPECT_TRUE(store.gdFake.pendingEvents().empty());
    EXPECT_EQ(store.gdFake.acknowledgedEventIds().size(), 1u);
    ASSERT_EQ(tray.size(), 1);
    EXPECT_EQ(tray[0][0].toString(), "GD");
    EXPECT_EQ(tray[0][1].toString(), QString::fromUtf8("Você tem um novo pedido"));
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson where CODPEDIDO=:k0 and "
                    "PLATAFORMA='GD';",
                    {QString::fromStdString(id)}),
              1);
    // Nothing new: no balloon.
    store.gd->poll();
    store.gd->pollFinished();
    EXPECT_EQ(tray.size(), 1);
}

// The same event twice in one answer, and a poll slower than the poll interval: one row, one
// fetch, one acknowledgement.
TEST(OpenDeliveryPoll, TheSameEventTwiceRegistersOneOrder) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    // queueDuplicate puts the order's event twice into the same polling answer. The 1500 ms delay
    // makes that poll slower than the poll interval.
    store.gdFake.queueDuplicate(id);
    store.gdFake.delayNext("/merchant/v3/events:polling", std::chrono::milliseconds(1500));
    // ListarPedidosOD returns the imported orders. Here it returns one entry, and the fetch and
    // acknowledgement checks below show that the duplicate event led to no second fetch.
    const QList<qlonglong> imported = store.gd->ListarPedidosOD();
    EXPECT_EQ(imported.size(), 1);
    EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO=:k0;",
                    {QString::fromStdString(id)}),
              1);
    EXPECT_EQ(OdStore::fetches(store.gdFake, id), 1);
    EXPECT_EQ(store.gdFake.acknowledgedEventIds().size(), 1u);
}

TEST(OpenDeliveryPoll, AFailedFetchIsImportedWholeAtTheNextPoll) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    store.gdFake.failNext("/merchant/v3/orders/", 500, "{}");
    // A failed order fetch leaves only the placeholder row with status "X". The event is not
    // acknowledged and no detail lines are written.
    EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty());
    EXPECT_EQ(store.status(id), "X");
    EXPECT_TRUE(store.gdFake.acknowledgedEventIds().empty());
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where PLATAFORMA='GD';"), 0);

    // The next call fetches the order again and fills the existing placeholder with its four
    // detail lines. The order still has one row, and the event is acknowledged only now.
    EXPECT_EQ(store.gd->ListarPedidosOD().size(), 1);
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {store.cod(id)}),
              4);
    EXPECT_EQ(store.gdFake.acknowledgedEventIds().size(), 1u);
    EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO=:k0;",
                    {QString::fromStdString(id)}),
              1);
}

TEST(OpenDeliveryPoll, ALostAcknowledgementIsSentAgainWithoutASecondOrder) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    // Only the acknowledgement fails. The order is imported, its event stays pending at the fake,
    // and a "(GD) - Erro: Acknowledgment" line goes to the GD log.
    store.gdFake.failNext("/merchant/v3/events/acknowledgment", 500, "{}");
    EXPECT_EQ(store.gd->ListarPedidosOD().size(), 1);
    EXPECT_EQ(store.gdFake.pendingEvents().size(), 1u);
    EXPECT_TRUE(
        store.engine.logs().lines(LogList::GD).filter("(GD) - Erro: Acknowledgment").size() >= 1);

    // On the next call the order is already known, so its event is acknowledged without a second
    // fetch and nothing new is returned.
    EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty()); // known: acknowledged, not imported
    EXPECT_TRUE(store.gdFake.pendingEvents().empty());
    EXPECT_EQ(OdStore::fetches(store.gdFake, id), 1);
    EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO=:k0;",
                    {QString::fromStdString(id)}),
              1);
}

// An order whose event the service dropped while its row was still "X" is not lost.
TEST(OpenDeliveryPoll, APlaceholderTheFeedForgotIsFetchedByItsId) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    store.gdFake.failNext("/merchant/v3/orders/", 500, "{}");
    // This call fails on the fetch and leaves the "X" placeholder. After dropEvents the feed no
    // longer lists the order.
    store.gd->ListarPedidosOD();
    store.gdFake.dropEvents(id);
    store.gd->ListarPedidosOD();
    EXPECT_EQ(store.status(id), "X"); // too recent to be called forgotten
    // Setting DATAHORAPEDIDO 900 s into the past makes the placeholder old enough. The next call
    // then fetches the order by its id, without any event, and imports it.
    execSql(
        db::connection(), "update ifoodmovimento set DATAHORAPEDIDO=:d where CODPEDIDO=:id;",
        {{":d", QDateTime::currentDateTime().addSecs(-900)}, {":id", QString::fromStdString(id)}});
    EXPECT_EQ(store.gd->ListarPedidosOD().size(), 1);
    EXPECT_EQ(store.status(id), "P");
}

// An archived order the service still lists is acknowledged, never registered again.
TEST(OpenDeliveryPoll, AnArchivedOrderIsNotRegisteredAgain) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    Json order = fixture();
    order["id"] = "ja-arquivado";
    // A row in ifoodmovimentoam with status "F" and the same CODPEDIDO counts as archived. The
    // order is then left out of ifoodmovimento, and its event is still acknowledged.
    execSql(db::connection(),
            "insert into ifoodmovimentoam (COD, CODPEDIDO, STATUS, PLATAFORMA) values "
            "(9000, 'ja-arquivado', 'F', 'GD');");
    store.gdFake.addOrder(order);
    EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty());
    EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO='ja-arquivado';"), 0);
    EXPECT_TRUE(store.gdFake.pendingEvents().empty());
}

TEST(OpenDeliveryPoll, EachServiceSendsItsOwnHeaderForm) {
    REQUIRE_TEST_DATABASE();
    // The ids contain a comma, a newline and a space. The expected headers below show them split
    // on commas and trimmed to "m-1" and "m-2".
    OdStore store("m-1,\n m-2");
    for (OpenDeliveryConnector* c : {store.gd, store.di, store.mc})
        c->refreshToken();
    Json order = fixture();
    order["id"] = "mesmo-id";
    store.gdFake.addOrder(order);
    // The MisterCheff order is filed under merchant "m-2", so an order for the second listed id is
    // imported as well.
    store.mcFake.addOrder(order, "m-2");
    for (OpenDeliveryConnector* c : {store.gd, store.di, store.mc})
        c->ListarPedidosOD();
    // For each fake the table lists the polling path, its query string and the form of the
    // x-polling-merchants header. GD sends a comma list and eventType[]; DI and MC send a JSON
    // array and eventType.
    const struct {
        FakeOpenDelivery* fake;
        const char* path;
        const char* query;
        const char* header;
    } cases[] = {
        {&store.gdFake, "/merchant/v3/events:polling", "eventType[]=CREATED", "m-1,m-2"},
        {&store.diFake, "/open-delivery/v1/events:polling", "eventType=CREATED",
         "[\"m-1\",\"m-2\"]"},
        {&store.mcFake, "/v1/events:polling", "eventType=CREATED", "[\"m-1\",\"m-2\"]"},
    };
    for (const auto& c : cases) {
        const auto requests = c.fake->requests();
        const auto poll = std::find_if(requests.begin(), requests.end(),
                                       [&](const auto& r) { return r.path == c.path; });
        ASSERT_NE(poll, requests.end()) << c.path;
        EXPECT_EQ(poll->query, c.query) << c.path;
        EXPECT_EQ(poll->header("x-polling-merchants"), c.header) << c.path;
        EXPECT_EQ(poll->header("Accept"), "*/*");
    }
    // The same order id under two services: two rows.
    EXPECT_EQ(store.status("mesmo-id", "GD"), "P");
    EXPECT_EQ(store.status("mesmo-id", "MC"), "P");
}

TEST(OpenDeliveryPoll, AMissingMerchantIdIsLoggedAtEveryTickAndShownOnce) {
    REQUIRE_TEST_DATABASE();
    // An ids value of only blanks and a newline counts as no merchant id at all.
    OdStore store(" \n");
    store.gd->refreshToken();
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    for (int i = 0; i < 3; ++i)
        store.gd->poll();
    // Three polls write three "Id do Restaurante não definido" lines to the AF log but show the
    // operator only one box. No polling request is sent.
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(
        store.engine.logs().lines(LogList::AF).filter("Id do Restaurante não definido").size(), 3);
    const auto requests = store.gdFake.requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                             [](const auto& r) { return r.path.ends_with("events:polling"); }));
}

// --- bad answers and documents -----------------------------------------------------------

// Each bad order stays "X" with a log line (the operator's box once), never half written; the
// next poll tries again.
TEST(OpenDeliveryImport, BadDocumentsLeaveOnlyThePlaceholder) {
    REQUIRE_TEST_DATABASE();
    const struct {
        const char* name;
        std::function<void(Json&)> spoil;
        const char* log;
    } cases[] = {
        {"sem displayId", [](Json& o) { o.erase("displayId"); }, "displayId"},
        {"data ruim", [](Json& o) { o["createdAt"] = "ontem"; }, "createdAt"},
        {"sem desconto", [](Json& o) { o["total"].erase("discount"); }, "total.discount.value"},
        {"sem total", [](Json& o) { o["total"]["orderAmount"] = nullptr; }, "orderAmount"},
        {"sem pagamento", [](Json& o) { o["payments"]["methods"] = Json::array(); }, "payments"},
        {"entrega sem hora", [](Json& o) { o["delivery"].erase("estimatedDeliveryDateTime"); },
         "estimatedDeliveryDateTime"},
        {"itens não lista", [](Json& o) { o["items"] = "pizza"; }, "items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case keeps the whole-table counts below limited to that case's
        // order.
        OdStore store;
        store.gd->refreshToken();
        Json order = fixture();
        // Each spoil breaks a single field. The case's log text is the field name that the
        // expected log line must contain.
        c.spoil(order);
        const std::string id = store.gdFake.addOrder(order);
        QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
        // Both attempts fail and both are logged, while the operator's box is shown only once over
        // the two.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty());
        EXPECT_EQ(store.status(id), "X");
        // A bad document leaves no detail, payment or JSON row, so nothing beyond the "X"
        // placeholder is written.
        EXPECT_EQ(count("select count(*) from ifooddetmovimento"), 0);
        EXPECT_EQ(count("select count(*) from ifoodpagamentos"), 0);
        EXPECT_EQ(count("select count(*) from ifoodpedidosjson"), 0);
        EXPECT_TRUE(store.gdFake.acknowledgedEventIds().empty());
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_EQ(store.engine.logs().lines(LogList::AF).filter(c.log).size(), 2);
    }
}

TEST(OpenDeliveryImport, BrokenAnswersAreRetriedAtTheNextPoll) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    // A cut event list, a cut order, an order of another id, then a good run.
    store.gdFake.malformNext("/merchant/v3/events:polling");
    EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty());
    EXPECT_EQ(count("select count(*) from ifoodmovimento"), 0);
    // A cut order document leaves the placeholder at "X".
    store.gdFake.malformNext("/merchant/v3/orders/");
    EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty());
    EXPECT_EQ(store.status(id), "X");
    // A 200 answer whose document has another id is rejected like a broken one, and the row stays
    // "X".
    store.gdFake.failNext("/merchant/v3/orders/", 200, R"({"id":"outro"})");
    EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty());
    EXPECT_EQ(store.status(id), "X");
    // A fetch that hangs past the time-out.
    store.gdFake.delayNext("/merchant/v3/orders/", std::chrono::milliseconds(12000));
    EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty());
    EXPECT_EQ(store.status(id), "X");
    // The fifth call gets a good answer and imports the order. Across all five attempts only one
    // acknowledgement is sent.
    EXPECT_EQ(store.gd->ListarPedidosOD().size(), 1);
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(store.gdFake.acknowledgedEventIds().size(), 1u);
}

// --- the order's rows --------------------------------------------------------------------

QVariant column(const QString& table, const QString& name, qlonglong cod) {
    // ifoodmovimento rows are found by COD. Every other table, such as ifooddetmovimento or
    // ifoodpagamentos, is found by CODMOV, the order's COD.
    const QString key = table == "ifoodmovimento" ? "COD" : "CODMOV";
    // Table and column names are pasted into the SQL text. They only ever come from this test's
    // own case lists.
    return value("select " + name + " from " + table + " where " + key + "=:k0", {cod});
}

TEST(OpenDeliveryImport, OrderRowAndPaymentFollowTheDocument) {
    REQUIRE_TEST_DATABASE();
    using Checks = std::vector<std::tuple<QString, QString, QVariant>>; // table, column, value
    // An invalid QVariant in a check means the column must be NULL.
    const QVariant null;
    const struct {
        const char* name;
        const char* code;
        std::function<void(Json&)> change;
        Checks checks;
    } cases[] = {
        {"troco",
         "GD",
         [](Json& o) {
             // The order is paid 42.5 in cash with change for "50", given as text. The expected
             // TROCO is 50 - 42.5 = 7.5, and the payment row records 50 as both VALORPAGO and
             // TROCO.
             o["payments"]["methods"][0]["value"] = 42.5;
             o["payments"]["methods"][0]["changeFor"] = "50";
         },
         {{"ifoodmovimento", "TROCO", 7.5},
          {"ifoodpagamentos", "VALORPAGO", 50.0},
          {"ifoodpagamentos", "TROCO", 50.0},
          {"ifoodpagamentos", "CODE", "CASH"},
          {"ifoodpagamentos", "NOME", "DINHEIRO"},
          {"ifoodpagamentos", "TIPO", "A"},
          {"ifoodpagamentos", "PREPAGO", "N"},
          {"ifoodpagamentos", "VALOR", 101.0}}},
        {"cartão",
         "GD",
         [](Json& o) {
             // The part of methodInfo before '|' becomes CODE in upper case, "CREDIT". The part
             // after it is upper-cased and cut to 20 characters, "CARTAO DE CREDITO VI". A prepaid
             // payment gives PREPAGO "S" and no change.
             o["payments"] = {{"prepaid", 101},
                              {"methods",
                               {{{"value", 101},
                                 {"methodInfo", "credit|cartao de credito visa internacional"}}}}};
         },
         {{"ifoodmovimento", "TROCO", null},
          {"ifoodpagamentos", "CODE", "CREDIT"},
          {"ifoodpagamentos", "NOME", "CARTAO DE CREDITO VI"},
          {"ifoodpagamentos", "TIPO", "C"},
          {"ifoodpagamentos", "PREPAGO", "S"},
          {"ifoodpagamentos", "VALORPAGO", 101.0},
          {"ifoodpagamentos", "TROCO", 0.0}}},
        {"entrega",
         "GD",
         [](Json&) {},
         {{"ifoodmovimento", "CODPEDIDOCURTO", "4821"},
          {"ifoodmovimento", "CLIENTE", "Mariana Figueiredo"},
          {"ifoodmovimento", "CODCLIIFOOD", "c-77"},
          {"ifoodmovimento", "DDD", "19"},
          {"ifoodmovimento", "FONE", "98765-4321"},
          {"ifoodmovimento", "OBS", "Sem cebola"},
          {"ifoodmovimento", "DATAHORAPEDIDO", "2024-05-17 19:41:07"},
          {"ifoodmovimento", "DATAHORAENTREGA", "2024-05-17 20:21:07"},
          {"ifoodmovimento", "ENTREGAR", "S"},
          {"ifoodmovimento", "TIPOPEDIDO", "ENTREGAR"},
          {"ifoodmovimento", "TIPOATENDIMENTO", "E"},
          {"ifoodmovimento", "END", "Rua Maria Monteiro"},
          {"ifoodmovimento", "NUM", "845"},
          {"ifoodmovimento", "BAIRRO", "Cambui"},
          {"ifoodmovimento", "UF", "SP"},
          {"ifoodmovimento", "CEP", "13025-151"},
          {"ifoodmovimento", "SERVICO", 6.0},
          {"ifoodmovimento", "PRODUTOS", 95.0},
          {"ifoodmovimento", "VALOR", 101.0},
          {"ifoodmovimento", "VALORPAGO", 101.0},
          {"ifoodmovimento", "DESCONTO", 0.0},
          {"ifoodmovimento", "TROCO", 19.0}}},
        {"retirada",
         "GD",
         [](Json& o) {
             o["type"] = "TAKEOUT";
             // The takeout time carries a -03:00 offset. DATAHORAENTREGA holds the same clock
             // time, 20:05:00, and no address is written.
             o["takeout"] = {{"mode", "DEFAULT"}, {"takeoutDateTime", "2024-05-17T20:05:00-03:00"}};
             o.erase("delivery");
         },
         {{"ifoodmovimento", "ENTREGAR", "N"},
          {"ifoodmovimento", "TIPOPEDIDO", "RETIRAR"},
          {"ifoodmovimento", "TIPOATENDIMENTO", "E"},
          {"ifoodmovimento", "DATAHORAENTREGA", "2024-05-17 20:05:00"},
          {"ifoodmovimento", "END", null}}},
        {"no salão",
         "GD",
         [](Json& o) { o["type"] = "INDOOR"; },
         {{"ifoodmovimento", "ENTREGAR", null},
          {"ifoodmovimento", "TIPOPEDIDO", null},
          {"ifoodmovimento", "TIPOATENDIMENTO", null},
          {"ifoodmovimento", "DATAHORAENTREGA", null}}},
        {"endereço de outro serviço",
         "GD",
         [](Json& o) {
             // With the street, number and neighbourhood erased, GD leaves END, NUM and BAIRRO
             // null but still reads the city.
             for (const char* k : {"streetName", "streetNumber", "neighborhood"})
                 o["delivery"]["deliveryAddress"].erase(k);
         },
         {{"ifoodmovimento", "END", null},
          {"ifoodmovimento", "NUM", null},
          {"ifoodmovimento", "BAIRRO", null},
          {"ifoodmovimento", "CIDADE", "Campinas"}}},
        {"endereço Delivery InBox",
         "DI",
         [](Json& o) {
             // The same erasure under Delivery InBox still gives the street, number and
             // neighbourhood, so for DI they are read from another part of the document.
             for (const char* k : {"streetName", "streetNumber", "neighborhood"})
                 o["delivery"]["deliveryAddress"].erase(k);
         },
         {{"ifoodmovimento", "END", "Rua Maria Monteiro"},
          {"ifoodmovimento", "NUM", "845"},
          {"ifoodmovimento", "BAIRRO", "Cambui"}}},
        {"taxa de entrega em segundo",
         "GD",
         [](Json& o) {
             // The fees are moved to a top-level otherFees list and removed from total. SERVICO
             // then stays null, and VALOR falls from 101 to the 95 of the products.
             o["otherFees"] = {{{"name", "SERVICE_FEE"}, {"price", {{"value", 2}}}},
                               {{"name", "DELIVERY_FEE"}, {"price", {{"value", 5}}}}};
             o["total"].erase("otherFees");
         },
         {{"ifoodmovimento", "SERVICO", null}, {"ifoodmovimento", "VALOR", 95.0}}},
        {"quantidade fracionária",
         "GD",
         [](Json& o) {
             // A single item of quantity 1.5 at 24.9 gives a line VALOR of 1.5 × 24.9 = 37.35.
             o["items"] = {{{"name", "X-Burguer"},
                            {"externalCode", "401"},
                            {"quantity", 1.5},
                            {"unitPrice", {{"value", 24.9}}}}};
         },
         {{"ifooddetmovimento", "QUANT", 1.5},
          {"ifooddetmovimento", "VALOR", 37.35},
          {"ifooddetmovimento", "IFOOD", "N"},
          {"ifooddetmovimento", "PRODMODO", null}}},
        {"números em texto",
         "MC",
         [](Json& o) {
             // The MisterCheff amounts arrive as strings and are read as the numbers 101 and 3.5.
             o["total"]["orderAmount"]["value"] = "101.00";
             o["total"]["discount"]["value"] = "3.5";
         },
         {{"ifoodmovimento", "VALORPAGO", 101.0}, {"ifoodmovimento", "DESCONTO", 3.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdStore store;
        OpenDeliveryConnector* connector = QString(c.code) == "GD"   ? store.gd
                                           : QString(c.code) == "DI" ? store.di
                                                                     : store.mc;
        connector->refreshToken();
        Json order = fixture();
        c.change(order);
        // The order goes to the fake of the connector under test, so its row carries that
        // connector's code.
        const std::string id = store.fake(connector).addOrder(order);
        ASSERT_EQ(connector->ListarPedidosOD().size(), 1);
        const qlonglong cod = store.cod(id, c.code);
        // Null expectations must match NULL, doubles are compared with EXPECT_DOUBLE_EQ, and
        // anything else as text. Datetime columns are first formatted as "yyyy-MM-dd HH:mm:ss".
        for (const auto& [table, name, expected] : c.checks) {
            const QVariant got = column(table, name, cod);
            if (expected.isNull())
                EXPECT_TRUE(got.isNull())
                    << name.toStdString() << " " << got.toString().toStdString();
            else if (expected.typeId() == QMetaType::Double)
                EXPECT_DOUBLE_EQ(got.toDouble(), expected.toDouble()) << name.toStdString();
            else
                EXPECT_EQ(got.typeId() == QMetaType::QDateTime
                              ? got.toDateTime().toString("yyyy-MM-dd HH:mm:ss")
                              : got.toString(),
                          expected.toString())
                    << name.toStdString();
        }
    }
}

// Pizza-style prices: the flavours of an "M" pizza are averaged, an "S" pizza costs its dearest
// flavour, extras come on top; MisterCheff orders and orders with an unknown product keep the
// prices as received.
TEST(OpenDeliveryImport, PizzaPricesAfterTheImport) {
    REQUIRE_TEST_DATABASE();
    const struct {
        const char* name;
        const char* code;
        const char* pizza;
        bool unknownItem;
        std::vector<double> values; // pizza, flavour, flavour, crust
    } cases[] = {
        {"média", "GD", "100", false, {50, 20, 25, 5}},
        {"maior sabor", "DI", "102", false, {55, 40, 50, 5}},
        {"MisterCheff", "MC", "100", false, {45, 40, 50, 5}},
        {"produto desconhecido", "GD", "100", true, {45, 40, 50, 5}},
        {"código não numérico", "GD", "12abc", false, {0, 40, 50, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdStore store;
        OpenDeliveryConnector* connector = QString(c.code) == "GD"   ? store.gd
                                           : QString(c.code) == "DI" ? store.di
                                                                     : store.mc;
        connector->refreshToken();
        Json order = fixture();
        // The MisterCheff case shows the prices as received: pizza 45, flavours 40 and 50, crust
        // 5. With "100" each flavour is halved to 20 and 25, and the pizza becomes 20 + 25 + 5 =
        // 50. With "102" the flavours stay the same, and the pizza becomes the dearest flavour
        // plus the crust, 50 + 5 = 55.
        order["items"][0]["externalCode"] = c.pizza;
        // An item whose code "999" is not a known product leaves every price as received. Only the
        // first four lines are read, so this extra line is never compared.
        if (c.unknownItem)
            order["items"].push_back({{"name", "Item novo"},
                                      {"externalCode", "999"},
                                      {"quantity", 1},
                                      {"unitPrice", {{"value", 7}}}});
        const std::string id = store.fake(connector).addOrder(order);
        ASSERT_EQ(connector->ListarPedidosOD().size(), 1);
        Sql lines(db::connection(), "select VALOR, CODCARDAPIO, TIPO, CODPAI from "
                                    "ifooddetmovimento where CODMOV=:c order by CODITEM;");
        lines.bind(":c", store.cod(id, c.code)).exec();
        std::vector<double> got;
        std::vector<qlonglong> parents;
        QStringList types;
        // At most four lines are read: the pizza, its two flavours and the crust.
        while (lines.next() && got.size() < 4) {
            got.push_back(lines.value(0).toDouble());
            types << lines.value(2).toString();
            parents.push_back(lines.value(3).toLongLong());
        }
        EXPECT_EQ(got, c.values);
        // With a non-numeric product code the pizza line is typed "X", priced 0 and given
        // CODCARDAPIO 0. The parent check below is skipped for it.
        if (QString(c.pizza) == "12abc") {
            EXPECT_EQ(types[0], "X");
            EXPECT_EQ(value("select CODCARDAPIO from ifooddetmovimento where CODMOV=:k0 and "
                            "CODITEM=1;",
                            {store.cod(id, c.code)})
                          .toInt(),
                      0);
        } else {
            // The expected line types are "P" for the pizza, "C" for each flavour and "D" for the
            // crust.
            EXPECT_EQ(types, (QStringList{"P", "C", "C", "D"}));
        }
        // The options hang from the pizza's row.
        const qlonglong pizzaRow =
            value("select COD from ifooddetmovimento where CODMOV=:k0 and CODITEM=1;",
                  {store.cod(id, c.code)})
                .toLongLong();
        if (types[0] != "X") {
            // The pizza line has no parent (0). Each of its three options points to the pizza
            // line's COD.
            EXPECT_EQ(parents, (std::vector<qlonglong>{0, pizzaRow, pizzaRow, pizzaRow}));
        }
    }
}

// A complement flagged NAOMEDIASUPERIOR ("Massa Fina") is no flavour: it is neither counted
// nor divided. A product-type option becomes a parent of its own: the extras after it are its
// own, and its price is theirs.
TEST(OpenDeliveryImport, OnlyCountedFlavoursPriceThePizza) {
    REQUIRE_TEST_DATABASE();
    struct Option {
        const char* code;
        double price;
    };
    const struct {
        const char* name;
        const char* pizza;
        std::vector<Option> options;
        std::vector<double> values;
        std::vector<int> parents; // line position of each line's parent, 0 for none
    } cases[] = {
        {"média sem a massa",
         "100",
         {{"201", 40}, {"203", 50}, {"220", 0}, {"301", 5}},
         {50, 20, 25, 0, 5},
         {0, 1, 1, 1, 1}},
        {"lanche dentro da pizza",
         "102",
         {{"201", 40}, {"220", 0}, {"401", 24.9}, {"303", 6}},
         {40, 40, 0, 6, 6},
         {0, 1, 1, 0, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdStore store;
        store.gd->refreshToken();
        Json order = fixture();
        order["items"][0]["externalCode"] = c.pizza;
        Json options = Json::array();
        // Every option is sent with quantity 1 and its own code and price, replacing the fixture's
        // options.
        for (const Option& o : c.options)
            options.push_back({{"name", std::string("opção ") + o.code},
                               {"externalCode", o.code},
                               {"quantity", 1},
                               {"unitPrice", {{"value", o.price}}}});
        order["items"][0]["options"] = options;
        const std::string id = store.gdFake.addOrder(order);
        ASSERT_EQ(store.gd->ListarPedidosOD().size(), 1);
        Sql lines(db::connection(), "select COD, VALOR, CODPAI from ifooddetmovimento where "
                                    "CODMOV=:c order by CODITEM;");
        lines.bind(":c", store.cod(id)).exec();
        std::vector<qlonglong> keys, parentKeys;
        std::vector<double> got;
        while (lines.next() && keys.size() < 10) {
            keys.push_back(lines.value(0).toLongLong());
            got.push_back(lines.value(1).toDouble());
            parentKeys.push_back(lines.value(2).toLongLong());
        }
        // First case: 40 and 50 are halved to 20 and 25. Code 220 stays at 0 and is not counted,
        // so the divisor remains 2, and the pizza becomes 20 + 25 + 5 = 50. Second case: "102"
        // takes the dearest counted flavour, 40. Code 401 becomes a parent of its own (parent 0),
        // code 303 at 6 hangs from it at position 4, and 401's price becomes 6.
        EXPECT_EQ(got, c.values);
        ASSERT_EQ(parentKeys.size(), c.parents.size());
        // Parent positions are 1-based line numbers, turned into the COD of that line. Position 0
        // means no parent.
        for (size_t i = 0; i < c.parents.size(); ++i)
            EXPECT_EQ(parentKeys[i], c.parents[i] == 0 ? 0 : keys[size_t(c.parents[i] - 1)]) << i;
    }
}

TEST(OpenDeliveryImport, OptionsPricedByTheItemQuantityExceptAtMisterCheff) {
    REQUIRE_TEST_DATABASE();
    for (const char* code : {"GD", "MC"}) {
        SCOPED_TRACE(code);
        OdStore store;
        OpenDeliveryConnector* connector = QString(code) == "GD" ? store.gd : store.mc;
        connector->refreshToken();
        Json order = fixture();
        // Code "999" is an unknown product, so no pizza pricing runs and only the quantity rule is
        // tested.
        order["items"][0]["externalCode"] = "999"; // nothing recomputed
        order["items"][0]["quantity"] = 2;
        // options[2] is written as CODITEM 4, after the item line (1) and the two options before
        // it (2, 3).
        order["items"][0]["options"][2]["quantity"] = 3;
        // An empty externalCode on the option leaves its CODCARDAPIO at 0.
        order["items"][0]["options"][2]["externalCode"] = "";
        const std::string id = store.fake(connector).addOrder(order);
        ASSERT_EQ(connector->ListarPedidosOD().size(), 1);
        const qlonglong cod = store.cod(id, code);
        // The option's unit price is the crust's 5 from the pizza cases. GD multiplies it by the
        // item quantity, 2 × 5 = 10. MisterCheff multiplies it by the option's own quantity, 3 × 5
        // = 15. QUANT is 3 in both cases.
        EXPECT_DOUBLE_EQ(value("select VALOR from ifooddetmovimento where CODMOV=:k0 and "
                               "CODITEM=4;",
                               {cod})
                             .toDouble(),
                         QString(code) == "MC" ? 15.0 : 10.0);
        EXPECT_EQ(value("select CODCARDAPIO from ifooddetmovimento where CODMOV=:k0 and "
                        "CODITEM=4;",
                        {cod})
                      .toInt(),
                  0);
        EXPECT_DOUBLE_EQ(value("select QUANT from ifooddetmovimento where CODMOV=:k0 and "
                               "CODITEM=4;",
                               {cod})
                             .toDouble(),
                         3.0);
    }
}

// --- actions -----------------------------------------------------------------------------

TEST(OpenDeliveryActions, SuccessOnlyOnA2xxAnswer) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    store.mc->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    const std::string mcId = store.mcFake.addOrder(fixture());
    const OrderRef order{0, QString::fromStdString(id), {}, "GD"};
    const OrderRef mcOrder{0, QString::fromStdString(mcId), {}, "MC"};

    // An action answered 500 reports failure. The same action repeated right after gets a 2xx and
    // succeeds.
    store.gdFake.failNext("/merchant/v3/orders/", 500, "{}");
    EXPECT_FALSE(store.gd->confirm(order));
    EXPECT_TRUE(store.gd->confirm(order));

    store.gdFake.failNext("/merchant/v3/orders/", 500, "{}");
    EXPECT_EQ(store.gd->dispatched(order), ActionResult::Failed);
    EXPECT_EQ(store.gd->dispatched(order), ActionResult::Done);
    // An 11000 ms delay leaves the action unanswered within the time-out, so it counts as Failed.
    store.gdFake.delayNext("/merchant/v3/orders/", std::chrono::milliseconds(11000));
    EXPECT_EQ(store.gd->ready(order), ActionResult::Failed); // no answer within the time-out
    EXPECT_EQ(store.gd->ready(order), ActionResult::Done);
    // concluded sends nothing for GD, while MisterCheff sends exactly one "finished" action.
    store.gd->concluded(order); // nothing for Parvela Delivery
    store.mc->concluded(mcOrder);

    std::vector<std::string> sent;
    for (const auto& a : store.gdFake.actionsFor(id))
        sent.push_back(a.action);
    // The failed and timed-out attempts do not appear among the fake's recorded actions. Only one
    // confirm, one dispatch and one readyForPickup are recorded.
    EXPECT_EQ(sent, (std::vector<std::string>{"confirm", "dispatch", "readyForPickup"}));
    ASSERT_EQ(store.mcFake.actionsFor(mcId).size(), 1u);
    EXPECT_EQ(store.mcFake.actionsFor(mcId)[0].action, "finished");
}

TEST(OpenDeliveryActions, CancellationBodyAndMessages) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    CancelRequest request;
    request.action = "CANCEL";
    request.razao = "UNAVAILABLE_ITEM";
    // The reason contains double quotes. The expected body shows them escaped inside the JSON
    // string.
    request.motivo = QString::fromUtf8("Sem \"massa\"");
    store.gd->cancel({0, QString::fromStdString(id), {}, "GD"}, request);
    const auto actions = store.gdFake.actionsFor(id);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action, "requestCancellation");
    // The body is an array holding one object with reason, code and a fixed mode of "MANUAL".
    EXPECT_EQ(actions[0].body.dump(),
              R"([{"reason":"Sem \"massa\"","code":"UNAVAILABLE_ITEM","mode":"MANUAL"}])");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][0].toString(), "Cancelamento realizado com sucesso!");

    // A cancellation answered 500 shows the failure message in the operator's box instead of the
    // success one.
    store.gdFake.failNext("/merchant/v3/orders/", 500, "{}");
    store.gd->cancel({0, QString::fromStdString(id), {}, "GD"}, request);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1][0].toString(),
              QString::fromUtf8("Não foi possível realizar o cancelamento."));
}

// With no token nothing is sent and nothing is reported done.
TEST(OpenDeliveryActions, WithoutATokenNothingIsSentAndNothingSucceeds) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    // No refreshToken is called here, so the connector holds no token.
    const std::string id = store.gdFake.addOrder(fixture());
    const OrderRef order{0, QString::fromStdString(id), {}, "GD"};
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    EXPECT_FALSE(store.gd->confirm(order));
    EXPECT_EQ(store.gd->dispatched(order), ActionResult::Failed);
    EXPECT_EQ(store.gd->ready(order), ActionResult::Failed);
    CancelRequest request;
    request.action = "CANCEL";
    request.razao = "OTHER";
    // Even with no request sent, cancel still shows the failure box to the operator, once.
    store.gd->cancel(order, request);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][0].toString(),
              QString::fromUtf8("Não foi possível realizar o cancelamento."));
    EXPECT_TRUE(store.gdFake.requests().empty());
    // Without a token ListarPedidosOD returns nothing and does not poll, so the fake still has no
    // requests.
    EXPECT_TRUE(store.gd->ListarPedidosOD().isEmpty()); // no poll either
    EXPECT_TRUE(store.gdFake.requests().empty());
}

TEST(OpenDeliveryDescriptors, RanksAndSwitches) {
    const PlatformDescriptor gd = descriptor("GD"), di = descriptor("DI"), mc = descriptor("MC");
    // Both the poll rank and the token rank order the services GD, then DI, then MC.
    EXPECT_LT(gd.pollRank, di.pollRank);
    EXPECT_LT(di.pollRank, mc.pollRank);
    EXPECT_LT(gd.tokenRank, di.tokenRank);
    EXPECT_LT(di.tokenRank, mc.tokenRank);
    EXPECT_EQ(gd.switchKey, "HABILITARGD");
    EXPECT_EQ(di.iniSection, "DELIVERYINBOX");
    EXPECT_EQ(mc.endpointKeys, QStringList{"MISTERCHEFF"});
    EXPECT_EQ(gd.configColumns, QStringList{"IDLOJAGD"});
    // Only MisterCheff sends the concluded action, and it writes its log to the GD list.
    EXPECT_FALSE(gd.sendsConcluded);
    EXPECT_FALSE(di.sendsConcluded);
    EXPECT_TRUE(mc.sendsConcluded);
    EXPECT_EQ(mc.logList, LogList::GD);
}

// --- the desk and the monitor with the real connector ------------------------------------

TEST(OpenDeliveryFlow, AutoAcceptConfirmsOnlyWhenTheServiceAnswers2xx) {
    REQUIRE_TEST_DATABASE();
    // The extra [GERAL] section turns on automatic acceptance through ACEITARPEDIDOAUTO=S.
    OdStore store("m-1", "[GERAL]\nACEITARPEDIDOAUTO=S\n");
    store.di->refreshToken();
    Json refused = fixture(), accepted = fixture();
    refused["id"] = "recusado";
    accepted["id"] = "aceito";
    store.diFake.addOrder(refused);
    store.diFake.addOrder(accepted);
    // The first confirmation the service receives fails.
    store.diFake.failNext("/open-delivery/v1/orders/recusado/confirm", 500, "{}");
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    store.di->poll();
    store.di->pollFinished();
    // The spy waits up to 20000 ms for both acceptance runs to report that they have finished.
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 2; }, 20000));
    // The refused order stays "P" and the fake records no action for it. Only the confirmed order
    // becomes "A".
    EXPECT_EQ(store.status("recusado", "DI"), "P"); // not reported as accepted
    EXPECT_EQ(store.status("aceito", "DI"), "A");
    ASSERT_EQ(store.diFake.actionsFor("aceito").size(), 1u);
    EXPECT_EQ(store.diFake.actionsFor("aceito")[0].action, "confirm");
    EXPECT_TRUE(store.diFake.actionsFor("recusado").empty());
}

// A dispatch answered 500 is sent again at the next pass; the sale keeps its state until then.
TEST(OpenDeliveryFlow, AFailedDispatchIsSentAgainByTheMonitor) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    store.gd->refreshToken();
    const std::string id = store.gdFake.addOrder(fixture());
    ASSERT_EQ(store.gd->ListarPedidosOD().size(), 1);
    const QString code = QString::fromStdString(id);
    // The order row is set to "C" and a matching sale row with STATUSIFOOD "I" is inserted. This
    // gives the monitor a dispatch to send.
    execSql(db::connection(), "update ifoodmovimento set STATUS='C' where CODPEDIDO=:c;",
            {{":c", code}});
    Sql sale(db::connection(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, "
                               "ABERTO, TIPOATENDIMENTO) values (:c, 'T', 'I', 'S', 'E');");
    sale.bind(":c", code).exec();
    const qlonglong saleCod = sale.lastInsertId();
    // A pass runs the monitor once and waits until no monitor work is in flight and no job is
    // active. processEvents then delivers any queued signals before the checks.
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
    // The first dispatch is answered 500. The sale keeps "I" and the order keeps "C".
    store.gdFake.failNext("/merchant/v3/orders/", 500, "{}");
    pass();
    EXPECT_EQ(saleIfood(), "I");
    EXPECT_EQ(store.status(id), "C");
    // The next pass sends the dispatch again. After it succeeds both the sale and the order become
    // "T", and the fake has seen two dispatch requests.
    pass();
    EXPECT_EQ(saleIfood(), "T");
    EXPECT_EQ(store.status(id), "T");
    const auto requests = store.gdFake.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.path.ends_with("/dispatch"); }),
              2);
}
// Each service tells its own cancellation with a CANCELLED event, asked for by its type in the
// service's own form: a confirmation refused for that reason is told apart from any other, and an
// order the service did not cancel is never taken for a cancelled one.
TEST(OpenDeliveryActions, AnOrderTheServiceCancelledIsFoundByItsEvent) {
    REQUIRE_TEST_DATABASE();
    OdStore store;
    for (OpenDeliveryConnector* c : {store.gd, store.di, store.mc}) {
        const QString code = c->descriptor().code;
        SCOPED_TRACE(code.toStdString());
        FakeOpenDelivery& fake = store.fake(c);
        c->refreshToken();
        Json kept = fixture();
        kept["id"] = "mantido";
        Json gone = fixture();
        gone["id"] = "desistido";
        fake.addOrder(kept);
        fake.addOrder(gone);
        const OrderRef keptRef{0, "mantido", {}, code};
        const OrderRef goneRef{0, "desistido", {}, code};
        // Before the marketplace cancels, no CANCELLED event exists, so the order is not reported
        // as cancelled.
        EXPECT_FALSE(c->cancelledThere(goneRef)); // no CANCELLED event yet
        // The fake cancels "desistido" before any confirm. The confirm that follows is refused.
        ASSERT_EQ(fake.cancelByMarketplace("desistido"),
                  FakeOpenDelivery::MarketplaceCancel::BeforeConfirm);
        EXPECT_FALSE(c->confirm(goneRef));
        // cancelledThere finds the CANCELLED event. Asking twice gives true both times, so reading
        // the event does not use it up.
        EXPECT_TRUE(c->cancelledThere(goneRef));
        EXPECT_TRUE(c->cancelledThere(goneRef)); // left for a later attempt
        // The order that was not cancelled is never reported as cancelled, and its confirm still
        // succeeds.
        EXPECT_FALSE(c->cancelledThere(keptRef));
        EXPECT_TRUE(c->confirm(keptRef));
    }
}
