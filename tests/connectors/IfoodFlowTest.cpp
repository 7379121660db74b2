// The iFood road against the fake merchant API and the private MariaDB: token, poll, import,
// acknowledgements, actions and store status.
#include "app/Engine.h"
#include "connectors/ifood/IfoodConnector.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeIfood.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vornic;
using namespace vornic::ifood;
using vornic::sandbox::FakeIfood;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;
using Json = nlohmann::ordered_json;

namespace {

// Reads one order document from the source tree's iFood fixtures by base name. A file that cannot
// be opened is reported as a failure naming the fixture, but parsing still runs on the empty
// content and throws, so the test stops there.
Json fixture(const char* name) {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/ifood/" + name + ".json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return Json::parse(file.readAll().toStdString());
}

// Runs one query on the shared connection and returns the first column of the first row, or an
// invalid QVariant when there is no row. The optional key is bound as ":k", so any query written
// with :k must be given a valid key.
QVariant value(const QString& sql, const QVariant& key = QVariant()) {
    Sql query(db::connection(), sql);
    if (key.isValid())
        query.bind(":k", key);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// One store linked to the fake, with the connector built on an Engine that is not started:
// every call runs on the test's thread.
struct IfoodStore {
    // Members are built top to bottom and destroyed in reverse order. The database and work
    // directory therefore exist before the fake and the engine are built, and outlive them.
    TestDatabase database;
    WorkDir dir;
    FakeIfood fake;
    Engine engine;
    // Points into the engine's connector list. The engine owns the connector, so the pointer is
    // valid only while the engine lives.
    IfoodConnector* ifood = nullptr;

    // The fake is started first because its base URL is written into Setup.ini as both iFood
    // endpoints. Extra ini text goes after the ENDPOINTS section, so it can open sections of its
    // own. The merchant id and the connector are both in place before OpenSettingsRow reads the
    // settings.
    explicit IfoodStore(const QByteArray& ini = "") {
        fake.start();
        const QByteArray url = QByteArray::fromStdString(fake.baseUrl());
        dir.write("Setup.ini", "[CONFIG]\nFUSO=-03:00\n[ENDPOINTS]\nIFOOD=" + url +
                                   "\nIFOODLEGADO=" + url + "\n" + ini);
        execSql(db::connection(), "update configplataformas set IDLOJAIF=:id where COD=1;",
                {{":id", FakeIfood::kMerchantId}});
        ifood = &engine.connectors().add<IfoodConnector>(ifood::descriptor());
        EXPECT_TRUE(engine.OpenSettingsRow());
        link();
    }

    // Gives row COD=1 a fresh authorization code and verifier from a new link at the fake, and
    // clears the token, refresh token and expiry. The next token call must therefore exchange the
    // code rather than refresh.
    void link() {
        const auto l = fake.createLink();
        execSql(
            db::connection(),
            "update configplataformas set AUTHORIZATIONCODEIF=:a, AUTHORIZATIONCODEVERIFIERIF=:v,"
            " TOKENIF=NULL, REFRESHTOKENIF=NULL, DATAEXPIRATOKENIF=NULL where COD=1;",
            {{":a", QString::fromStdString(fake.authorizationCodeFor(l.userCode))},
             {":v", QString::fromStdString(l.authorizationCodeVerifier)}});
    }

    void token() { ifood->client().TokenIF30(); }
    EventOutcome poll() { return ifood->GetJsonPollingIF30(); }
    // Counts every recorded request to the OAuth token path, code exchanges and refreshes alike.
    // Tests take the difference before and after a call to tell whether that call reached the
    // server.
    int tokenRequests() const {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(), [](const auto& r) {
            return r.path == "/authentication/v1.0/oauth/token";
        }));
    }
    // True once the fake has recorded an acknowledgement for that event id, whichever call sent
    // it.
    bool acked(const std::string& eventId) const {
        const auto ids = fake.acknowledgedEventIds();
        return std::find(ids.begin(), ids.end(), eventId) != ids.end();
    }
    // Returns the id of the order's PLACED event while it is still pending, or an empty string.
    // Call it before the poll that acknowledges the event, since that removes it from the pending
    // list.
    std::string placedEvent(const std::string& orderId) const {
        for (const auto& e : fake.pendingEvents())
            if (e.orderId == orderId && e.fullCode == "PLACED")
                return e.id;
        return {};
    }
};

// Expiry stored for row COD=1. A NULL column converts to an invalid QDateTime.
QDateTime storedExpiry() {
    return value("select DATAEXPIRATOKENIF from configplataformas where COD=1;").toDateTime();
}

} // namespace

TEST(IfoodToken, AuthorizationCodeThenRefreshByTheHourRules) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    // With only an authorization code stored, the first call makes exactly one token request. It
    // stores the fake's access token and an expiry about 21600 seconds (six hours) ahead, within a
    // minute.
    store.token();
    EXPECT_TRUE(store.ifood->client().connected());
    EXPECT_EQ(value("select TOKENIF from configplataformas;").toString().toStdString(),
              store.fake.accessToken());
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(storedExpiry()), 21600, 60);
    EXPECT_EQ(store.tokenRequests(), 1);

    // Each case moves the stored expiry hoursFromNow hours plus 60 seconds from now. The extra
    // minute keeps every case clear of the whole-hour mark while the test runs. Expected: a
    // refresh at 4 hours ahead and at 3 hours past, none at 6 hours ahead or 30 hours past. Each
    // refresh moves the expiry 604800 seconds (one week) ahead.
    const struct {
        int hoursFromNow;
        bool refresh;
    } cases[] = {{4, true}, {6, false}, {-3, true}, {-30, false}};
    for (const auto& c : cases) {
        execSql(db::connection(), "update configplataformas set DATAEXPIRATOKENIF=:e;",
                {{":e", QDateTime::currentDateTime().addSecs(c.hoursFromNow * 3600 + 60)}});
        const int before = store.tokenRequests();
        store.token();
        // The streamed hours value names the failing case in the test output.
        EXPECT_EQ(store.tokenRequests() - before, c.refresh ? 1 : 0) << c.hoursFromNow;
        if (c.refresh) {
            EXPECT_NEAR(QDateTime::currentDateTime().secsTo(storedExpiry()), 604800, 60);
        }
        // The client reports connected after every case, including the two that send no request.
        EXPECT_TRUE(store.ifood->client().connected());
    }
    // At least one recorded body carries grantType=refresh_token, so the refreshes used the
    // refresh grant and did not repeat the code exchange.
    const auto last = store.fake.requests();
    EXPECT_NE(std::find_if(last.begin(), last.end(),
                           [](const auto& r) {
                               return r.body.find("grantType=refresh_token") != std::string::npos;
                           }),
              last.end());
}

TEST(IfoodToken, FailedRefreshKeepsTheStoredExpiry) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    // An expiry one hour ahead lies inside the window where the first test expects a refresh, so
    // the next call tries one. failNext makes the fake answer that request with 500.
    execSql(db::connection(), "update configplataformas set DATAEXPIRATOKENIF=:e;",
            {{":e", QDateTime::currentDateTime().addSecs(3600)}});
    const QDateTime before = storedExpiry();
    store.fake.failNext("/authentication/v1.0/oauth/token", 500, "erro");
    store.token();
    EXPECT_EQ(storedExpiry(), before); // not pushed a week ahead by a refresh that failed
    EXPECT_TRUE(store.engine.logs().contains(LogList::Geral,
                                             "Atenção ocorreu um erro na autenticação do ifood"));
}

// POLLINGIDEXCLUSIVO=S is the setting this test runs with. The poll request is later checked for
// the merchant filter header.
TEST(IfoodPoll, PlacedOrderIsImportedAcknowledgedAndAnnounced) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store("[IFOOD]\nPOLLINGIDEXCLUSIVO=S\n");
    store.token();
    const std::string id = store.fake.addOrder(fixture("delivery_pizza_credit"));
    // Read before polling, because the poll acknowledges the event and removes it from the pending
    // list.
    const std::string event = store.placedEvent(id);
    const EventOutcome outcome = store.poll();
    ASSERT_EQ(outcome.imported.size(), 1);
    EXPECT_TRUE(outcome.newOrders);
    EXPECT_TRUE(store.acked(event));
    const QString orderId = QString::fromStdString(id);
    // STATUS P with STATUSIFOOD PLACED is the state of a freshly imported order. Later tests move
    // it to C, R or A.
    EXPECT_EQ(value("select STATUS from ifoodmovimento where CODPEDIDO=:k;", orderId), "P");
    EXPECT_EQ(value("select STATUSIFOOD from ifoodmovimento where CODPEDIDO=:k;", orderId),
              "PLACED");
    EXPECT_EQ(value("select CLIENTE from ifoodmovimento where CODPEDIDO=:k;", orderId),
              "Joao Pedro Oliveira"); // the point of sale's printers get plain letters
    // More than three detail rows for the fixture's items, one payment row with code
    // CREOFFMASTERCARD, and exactly one stored copy of the received document.
    EXPECT_GT(value("select count(*) from ifooddetmovimento where CODMOV=:k;", outcome.imported[0])
                  .toInt(),
              3);
    EXPECT_EQ(value("select CODE from ifoodpagamentos where CODMOV=:k;", outcome.imported[0]),
              "CREOFFMASTERCARD");
    EXPECT_EQ(value("select count(*) from ifoodpedidosjson where CODPEDIDO=:k;", orderId), 1);
    const auto polls = store.fake.requests();
    const auto poll = std::find_if(polls.begin(), polls.end(), [](const auto& r) {
        return r.path == "/order/v1.0/events:polling";
    });
    ASSERT_NE(poll, polls.end());
    // The poll carries the configured merchant id in the x-polling-merchants header.
    EXPECT_EQ(poll->header("x-polling-merchants"), FakeIfood::kMerchantId);

    // The same batch again (the next poll answers with no events): the order is known now.
    const EventOutcome again = store.poll();
    // No import on the repeated poll, and still one header row for the order.
    EXPECT_TRUE(again.imported.isEmpty());
    EXPECT_EQ(value("select count(*) from ifoodmovimento where CODPEDIDO=:k;", orderId), 1);
}

TEST(IfoodPoll, UnauthorizedPollSetsTheTokenForRenewal) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    // Invalidates the tokens at the fake, so the poll is answered as unauthorized.
    store.fake.expireTokens();
    store.poll();
    // The unauthorized answer sets the stored expiry to about now, within a minute either way,
    // instead of leaving it six hours ahead.
    EXPECT_LT(std::abs(QDateTime::currentDateTime().secsTo(storedExpiry())), 60);
    const int before = store.tokenRequests();
    store.token(); // 0 hours away: refresh
    EXPECT_EQ(store.tokenRequests() - before, 1);
}

// Three orders are imported with status P by the first poll. Order c is then forced to A, so the
// same CONFIRMED event can be seen on a pending order (b) and on an accepted one (c). Two events
// name order ids that have no row.
TEST(IfoodPoll, StatusRulesForKnownAndUnknownOrders) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    const std::string a = store.fake.addOrder(fixture("takeout_cash_change"));
    const std::string b = store.fake.addOrder(fixture("indoor_table_debit"));
    const std::string c = store.fake.addOrder(fixture("additional_fees_pix"));
    store.poll();
    execSql(db::connection(), "update ifoodmovimento set STATUS='A' where CODPEDIDO=:k;",
            {{":k", QString::fromStdString(c)}});

    const std::string cancelled = store.fake.enqueueEvent("CAN", "CANCELLED", a);
    const std::string confirmedP = store.fake.enqueueEvent("CFM", "CONFIRMED", b);
    const std::string confirmedA = store.fake.enqueueEvent("CFM", "CONFIRMED", c);
    const std::string unknownConfirmed = store.fake.enqueueEvent("CFM", "CONFIRMED", "nao-existe");
    const std::string unknownConcluded =
        store.fake.enqueueEvent("CON", "CONCLUDED", "nao-existe-2");
    // One poll handles all five queued events. Expected: CANCELLED turns a from P to R, CONFIRMED
    // turns b from P to C, c stays A, and the unknown ids get no row.
    const EventOutcome outcome = store.poll();

    auto status = [](const std::string& id) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k;",
                     QString::fromStdString(id))
            .toString();
    };
    // Every event is acknowledged once its handling is stored, also those that change nothing.
    EXPECT_EQ(status(a), "R");
    EXPECT_TRUE(store.acked(cancelled));
    EXPECT_EQ(status(b), "C");
    EXPECT_TRUE(store.acked(confirmedP));
    EXPECT_EQ(status(c), "A");
    EXPECT_TRUE(store.acked(confirmedA));
    EXPECT_TRUE(store.acked(unknownConfirmed));
    EXPECT_TRUE(store.acked(unknownConcluded));
    EXPECT_EQ(value("select count(*) from ifoodmovimento where CODPEDIDO='nao-existe';"), 0);
    // The outcome carries two status entries for these five events.
    EXPECT_EQ(outcome.status.size(), 2);
    // The one log line with " | " after the time.
    EXPECT_FALSE(store.engine.logs()
                     .lines(LogList::IF)
                     .filter(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d \\| "
                                                "\\(Inclusão de Pedidos\\) \\| Pedido "))
                     .isEmpty());
    // IDPEDIDO of order c holds the id of its CONFIRMED event even though its status stayed A.
    EXPECT_EQ(
        value("select IDPEDIDO from ifoodmovimento where CODPEDIDO=:k;", QString::fromStdString(c))
            .toString()
            .toStdString(),
        confirmedA);
}

// ICONNECT=S is the setting under test. The order's PLACED event is acknowledged by hand through
// the client, so the poll sees only PREPARATION_STARTED. That event alone must create the order.
TEST(IfoodPoll, IconnectCreatesOrdersFromAnyEventThatIsNotFinal) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store("[IFOOD]\nICONNECT=S\n");
    store.token();
    const std::string id = store.fake.addOrder(fixture("scheduled_meal_voucher"));
    // Only a later event of the order is seen: its PLACED event was acknowledged elsewhere.
    store.ifood->client().Ack(QString::fromStdString(store.placedEvent(id)));
    const std::string event = store.fake.enqueueEvent("PRS", "PREPARATION_STARTED", id);
    const EventOutcome outcome = store.poll();
    // One import, flagged as scheduled in the outcome. The row has STATUSIFOOD
    // PREPARATION_STARTED, TIPOATENDIMENTO A and a valid delivery time, as the scheduled fixture
    // gives.
    ASSERT_EQ(outcome.imported.size(), 1);
    EXPECT_TRUE(outcome.scheduled[0]);
    EXPECT_TRUE(store.acked(event));
    const QString orderId = QString::fromStdString(id);
    EXPECT_EQ(value("select STATUSIFOOD from ifoodmovimento where CODPEDIDO=:k;", orderId),
              "PREPARATION_STARTED");
    EXPECT_EQ(value("select TIPOATENDIMENTO from ifoodmovimento where CODPEDIDO=:k;", orderId),
              "A");
    EXPECT_TRUE(value("select DATAHORAENTREGA from ifoodmovimento where CODPEDIDO=:k;", orderId)
                    .toDateTime()
                    .isValid());
}

// Three failed polls in turn, then one that succeeds. Each failure must leave the event
// unacknowledged, so the next poll tries the same order again.
TEST(IfoodPoll, AFailedImportLeavesOnlyTheBareRowAndIsRetriedAtTheNextPoll) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    const std::string id = store.fake.addOrder(fixture("benefits_both_sponsors"));
    const std::string event = store.placedEvent(id);
    const QString orderId = QString::fromStdString(id);

    // A 500 on the order fetch leaves only a header row with status X, and no acknowledgement.
    store.fake.failNext("/order/v1.0/orders/" + id, 500, "indisponível");
    EXPECT_TRUE(store.poll().imported.isEmpty());
    EXPECT_EQ(value("select STATUS from ifoodmovimento where CODPEDIDO=:k;", orderId), "X");
    EXPECT_FALSE(store.acked(event));

    // A malformed order body imports nothing and adds no detail rows to the bare row.
    store.fake.malformNext("/order/v1.0/orders/" + id);
    EXPECT_TRUE(store.poll().imported.isEmpty());
    EXPECT_EQ(value("select count(*) from ifooddetmovimento d join ifoodmovimento m on "
                    "m.COD=d.CODMOV where m.CODPEDIDO=:k;",
                    orderId),
              0);

    // A database failure in the middle of the import: nothing of it may stay.
    store.database.run("rename table ifoodpagamentos to ifoodpagamentos_fora;");
    EXPECT_TRUE(store.poll().imported.isEmpty());
    EXPECT_EQ(value("select count(*) from ifooddetmovimento;"), 0);
    EXPECT_EQ(value("select count(*) from ifoodpedidosjson;"), 0);
    EXPECT_TRUE(value("select VALOR from ifoodmovimento where CODPEDIDO=:k;", orderId).isNull());
    store.database.run("rename table ifoodpagamentos_fora to ifoodpagamentos;");

    // With the table back, the fourth poll imports the order and acknowledges the event. The bare
    // row becomes P, and there is still one row, not a second one.
    const EventOutcome outcome = store.poll();
    ASSERT_EQ(outcome.imported.size(), 1);
    EXPECT_TRUE(store.acked(event));
    EXPECT_EQ(value("select STATUS from ifoodmovimento where CODPEDIDO=:k;", orderId), "P");
    EXPECT_EQ(value("select count(*) from ifoodmovimento where CODPEDIDO=:k;", orderId), 1);
}

// Six fixtures are imported in a single poll and checked column by column against worked values.
TEST(IfoodImport, HeaderAndPaymentsOfTheWorkedExamples) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    const std::string benefits = store.fake.addOrder(fixture("benefits_both_sponsors"));
    const std::string fees = store.fake.addOrder(fixture("additional_fees_pix"));
    const std::string cash = store.fake.addOrder(fixture("takeout_cash_change"));
    const std::string table = store.fake.addOrder(fixture("indoor_table_debit"));
    const std::string missing = store.fake.addOrder(fixture("missing_optional_members"));
    Json longName = fixture("delivery_pizza_credit");
    // Overrides that force the edge cases: a 60-letter name, a phone with spaces, prepaid set to
    // 1, and a 200-letter street name.
    longName["customer"]["name"] = std::string(60, 'N');
    longName["customer"]["phone"]["number"] = "11 98765 43210";
    longName["payments"]["prepaid"] = 1;
    longName["delivery"]["deliveryAddress"]["streetName"] = std::string(200, 'R');
    const std::string named = store.fake.addOrder(longName);
    EXPECT_EQ(store.poll().imported.size(), 6);

    auto col = [](const std::string& id, const char* column) {
        return value(QString("select %1 from ifoodmovimento where CODPEDIDO=:k;").arg(column),
                     QString::fromStdString(id));
    };
    auto pay = [](const std::string& id, const char* column, const char* code) {
        return value(QString("select p.%1 from ifoodpagamentos p join ifoodmovimento m on "
                             "m.COD=p.CODMOV where m.CODPEDIDO=:k and p.CODE='%2';")
                         .arg(column, code),
                     QString::fromStdString(id));
    };
    // Benefits order: VALOR 65.89 + 10 = 75.89, DESCONTO 4, VALORPAGO 75.89 - 4 = 71.89. The
    // voucher payment row holds 6 with TIPO D.
    EXPECT_DOUBLE_EQ(col(benefits, "VALOR").toDouble(), 65.89 + 10);
    EXPECT_DOUBLE_EQ(col(benefits, "DESCONTO").toDouble(), 4);
    EXPECT_DOUBLE_EQ(col(benefits, "VALORPAGO").toDouble(), 65.89 + 10 - 4);
    EXPECT_EQ(col(benefits, "OBS"), "Voucher Restaurante R$4.00");
    EXPECT_DOUBLE_EQ(pay(benefits, "VALOR", "VOUCHER_IFOOD").toDouble(), 6);
    EXPECT_EQ(pay(benefits, "TIPO", "VOUCHER_IFOOD"), "D");
    // Only the last typed fee is summed with 4.99, giving SERVICO 7.99.
    EXPECT_DOUBLE_EQ(col(fees, "SERVICO").toDouble(), 4.99 + 3.0); // the last typed fee only
    EXPECT_EQ(pay(fees, "CODE", "PIXONL"), "PIXONL");
    // Cash order: the payment row records 100 both as paid and as change. The header records 100
    // paid and change of 100 - 50.9 = 49.1, compared within 1e-9 because of binary fractions.
    EXPECT_DOUBLE_EQ(pay(cash, "VALORPAGO", "CASOFF").toDouble(), 100);
    EXPECT_DOUBLE_EQ(pay(cash, "TROCO", "CASOFF").toDouble(), 100);
    EXPECT_DOUBLE_EQ(col(cash, "VALORPAGO").toDouble(), 100);
    EXPECT_NEAR(col(cash, "TROCO").toDouble(), 100 - 50.9, 1e-9);
    // Takeout gives TIPOPEDIDO RETIRAR, and the indoor order gives MESA 5. Neither is set for
    // delivery.
    EXPECT_EQ(col(cash, "ENTREGAR"), "N");
    EXPECT_EQ(col(cash, "TIPOPEDIDO"), "RETIRAR");
    EXPECT_EQ(col(table, "TIPOPEDIDO"), "MESA 5");
    EXPECT_EQ(col(table, "ENTREGAR"), "N");
    // Absent optional members are stored as empty strings, not NULL. A missing phone also logs
    // "sem telefone".
    EXPECT_EQ(col(missing, "FONE"), "");
    EXPECT_EQ(col(missing, "REFERENCIA"), "");
    EXPECT_EQ(pay(missing, "CODE", "DEBOFF"), "DEBOFF");
    // The 60-letter name is cut to 44 characters. The phone keeps only its digits, "11 98765
    // 43210" becoming "11987654321". The 200-letter street is cut to 150 characters and the cut is
    // logged.
    EXPECT_EQ(col(named, "CLIENTE").toString().size(), 44);
    EXPECT_EQ(col(named, "FONE"), "11987654321");
    EXPECT_EQ(col(named, "END").toString().size(), 150); // cut to the column, logged
    // prepaid set to 1 gives PREPAGO S, while the cash order's payment gives N.
    EXPECT_EQ(pay(named, "PREPAGO", "CREOFFMASTERCARD"), "S");
    EXPECT_EQ(pay(cash, "PREPAGO", "CASOFF"), "N");
    EXPECT_TRUE(store.engine.logs().contains(LogList::IF, "cortado em 150"));
    EXPECT_TRUE(store.engine.logs().contains(LogList::IF, "sem telefone"));
}

TEST(IfoodActions, ConfirmAcknowledgesOnlyAfterSuccessAndCancellationIsRealJson) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    const std::string id = store.fake.addOrder(fixture("delivery_pizza_credit"));
    const std::string event = store.placedEvent(id);
    // The order reference carries the iFood order id, its PLACED event id and the platform tag
    // "IF".
    OrderRef order{1, QString::fromStdString(id), QString::fromStdString(event), "IF"};

    // With the confirm call failing, confirm returns false and the PLACED event stays
    // unacknowledged. Only the confirm that succeeds acknowledges it.
    store.fake.failNext("/order/v1.0/orders/" + id + "/confirm", 500, "erro");
    EXPECT_FALSE(store.ifood->confirm(order));
    EXPECT_FALSE(store.acked(event));
    EXPECT_TRUE(store.ifood->confirm(order));
    EXPECT_TRUE(store.acked(event));

    // dispatched and ready both report Done.
    EXPECT_EQ(store.ifood->dispatched(order), ActionResult::Done);
    EXPECT_EQ(store.ifood->ready(order), ActionResult::Done);
    // concluded must send no request, so the count of recorded requests must not change.
    const auto before = store.fake.requests().size();
    store.ifood->concluded(order); // iFood concludes by itself
    EXPECT_EQ(store.fake.requests().size(), before);

    // The reason holds quotes and a slash. Parsing the recorded body as JSON and reading the
    // reason back checks that it was escaped, not spliced in as text. The code 507 is sent as
    // cancellationCode.
    store.ifood->cancel(order, {"CANCEL", "CLIENTE \"GOLPISTA\" / TROTE", "", "", "507"});
    const auto requests = store.fake.requests();
    const auto cancel = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.path.find("/requestCancellation") != std::string::npos;
    });
    ASSERT_NE(cancel, requests.end());
    const Json body = Json::parse(cancel->body);
    EXPECT_EQ(body["reason"], "CLIENTE \"GOLPISTA\" / TROTE");
    EXPECT_EQ(body["cancellationCode"], "507");
    const auto actions = store.fake.actionsFor(id);
    // The fake also records requestCancellation among the order's actions.
    EXPECT_NE(std::find(actions.begin(), actions.end(), "requestCancellation"), actions.end());
}

TEST(IfoodStatus, UnavailableStoreShowsThePopUpWithTheFirstMerchant) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    // A WARNING state with a title, a subtitle and an UNAVAILABILITY reopenable type, set for the
    // test's merchant.
    FakeIfood::MerchantStatus paused;
    paused.state = "WARNING";
    paused.title = "Loja pausada";
    paused.subtitle = "Volta às 18h";
    paused.reopenableType = "UNAVAILABILITY";
    store.fake.setMerchantStatus(FakeIfood::kMerchantId, paused);
    // Both spies are attached before the status call, so they catch signals emitted during it.
    QSignalSpy popup(&store.engine, &Engine::storeStatus);
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    // The merchant list is given as two ids separated by a comma and a line break. The test
    // merchant comes first.
    store.ifood->client().StatusMerchantIF(QString(FakeIfood::kMerchantId) + ",\noutra-loja");
    // One pop-up, tagged "IF", showing "title - subtitle" with its flag true. The indicator's last
    // emission carries false as its second argument.
    ASSERT_EQ(popup.size(), 1);
    EXPECT_EQ(popup[0][0].toString(), "IF");
    EXPECT_EQ(popup[0][1].toString(), QString::fromUtf8("Loja pausada - Volta às 18h"));
    EXPECT_TRUE(popup[0][2].toBool());
    ASSERT_FALSE(light.isEmpty());
    EXPECT_FALSE(light.last()[1].toBool());
}

TEST(IfoodPoll, AutoAcceptConfirmsAtIfoodThenMarksTheOrderAccepted) {
    REQUIRE_TEST_DATABASE();
    // Automatic acceptance is switched on through the GERAL section.
    IfoodStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    IfoodConnector* ifood = store.ifood;
    ifood->client().TokenIF30();
    const std::string id = store.fake.addOrder(fixture("delivery_pizza_credit"));
    const EventOutcome outcome = ifood->GetJsonPollingIF30();
    ASSERT_EQ(outcome.imported.size(), 1);
    // The engine is not started, so the completion is called directly on the test's thread.
    ifood->ThreadEventsPollingIFFinish(outcome); // the completion, on the integration thread
    // The spy is attached after the completion call, so it only sees an acceptFinished emitted
    // later by the job. The wait allows up to 10 seconds.
    QSignalSpy accepted(&store.engine.desk(), &OrderDesk::acceptFinished);
    ASSERT_TRUE(accepted.wait(10000)); // the confirmation runs as a job
    // The order is A in the database and "confirm" is among the actions the fake recorded for it.
    EXPECT_EQ(
        value("select STATUS from ifoodmovimento where CODPEDIDO=:k;", QString::fromStdString(id)),
        "A");
    const auto actions = store.fake.actionsFor(id);
    EXPECT_NE(std::find(actions.begin(), actions.end(), "confirm"), actions.end());
    // iFood answers the confirmation with a CONFIRMED event: known, accepted, acknowledged.
    ifood->GetJsonPollingIF30();
    // No CONFIRMED event for the order may remain pending after this poll.
    for (const auto& e : store.fake.pendingEvents())
        EXPECT_FALSE(e.orderId == id && e.fullCode == "CONFIRMED");
}

// The batch of the last answer is kept for the polls answered without events; an event handled
// once is not handled again, so an order the operator deleted does not come back.
TEST(IfoodPoll, ADeletedOrderNeverReturnsFromAnEventAlreadyHandled) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    const std::string id = store.fake.addOrder(fixture("delivery_pizza_credit"));
    // The first poll imports the order. Its rows in all three tables are then deleted by COD, as
    // an operator would do.
    ASSERT_EQ(store.poll().imported.size(), 1);
    const QString code = QString::fromStdString(id);
    const qlonglong cod =
        value("select COD from ifoodmovimento where CODPEDIDO=:k;", code).toLongLong();
    execSql(db::connection(), "delete from ifoodmovimento where COD=:c;", {{":c", cod}});
    execSql(db::connection(), "delete from ifooddetmovimento where CODMOV=:c;", {{":c", cod}});
    execSql(db::connection(), "delete from ifoodpagamentos where CODMOV=:c;", {{":c", cod}});
    // Two polls, since the kept batch is offered again at each poll answered without events.
    // Neither may recreate the row.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(store.poll().imported.isEmpty());
    EXPECT_EQ(value("select count(*) from ifoodmovimento where CODPEDIDO=:k;", code).toInt(), 0);
}

// An order without customer.id is retried at every poll; the operator is told once.
TEST(IfoodPoll, AnOrderThatCannotBeImportedTellsTheOperatorOnce) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    Json order = fixture("delivery_pizza_credit");
    // Removing customer.id makes every import attempt of this order fail.
    order["customer"].erase("id");
    store.fake.addOrder(order);
    // The spy counts operatorMessage emissions over all three polls.
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    // Each poll fails to import and logs "ID do cliente não localizado", giving three log lines
    // but only one message.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(store.poll().imported.isEmpty());
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(store.engine.logs().lines(LogList::IF).filter("ID do cliente não localizado").size(),
              3);
}

// iFood may deliver a batch out of order: the events are handled in the order they happened.
TEST(IfoodPoll, ABatchIsHandledInTheOrderTheEventsHappened) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    // A fixed id and creation time let the cancellation carry a timestamp one minute later.
    Json order = fixture("takeout_cash_change");
    const std::string id = "pedido-fora-de-ordem";
    order["id"] = id;
    order["createdAt"] = "2024-05-17T22:41:07.114Z";
    // The cancellation, a minute after the order, is delivered before its PLACED event.
    store.fake.enqueueEvent("CAN", "CANCELLED", id, "2024-05-17T22:42:07.114Z");
    // The order and its PLACED event are added after the cancellation was queued.
    store.fake.addOrder(order);
    store.poll();
    // R is the cancelled status seen in StatusRulesForKnownAndUnknownOrders. It can only be
    // reached by applying the cancellation to the imported order.
    EXPECT_EQ(
        value("select STATUS from ifoodmovimento where CODPEDIDO=:k;", QString::fromStdString(id))
            .toString(),
        "R");
}

// Merchant ids typed over several lines: the filter header carries the bare comma-separated
// ids, never a line break, and the store's orders arrive.
TEST(IfoodPoll, MerchantFilterHeaderHasNoWhiteSpaceOrLineBreaks) {
    REQUIRE_TEST_DATABASE();
    // A second merchant id, used only to build the typed lists.
    const std::string other = "9d2e4f60-1a3b-4c5d-8e7f-0a1b2c3d4e5f";
    const std::string mine = FakeIfood::kMerchantId;
    // Each case pairs a typed id list with the header expected. Commas, CR and LF line breaks,
    // spaces, tabs, blank lines and a trailing break are all tried, and all must be stripped down
    // to ids joined by bare commas.
    const struct {
        std::string typed;
        std::string sent;
    } cases[] = {
        {mine + ",\r\n" + other, mine + "," + other},
        {mine + ",\n  " + other + "\n", mine + "," + other},
        {" " + mine + "\t,\r\n\r\n" + other + " ", mine + "," + other},
        {mine + "\r\n", mine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh store for each case, so earlier requests and settings do not carry over.
        IfoodStore store("[IFOOD]\nPOLLINGIDEXCLUSIVO=S\n");
        execSql(db::connection(), "update configplataformas set IDLOJAIF=:id where COD=1;",
                {{":id", QString::fromStdString(c.typed)}});
        ASSERT_TRUE(store.engine.OpenSettingsRow()); // a new snapshot of iFood's settings
        store.token();
        store.fake.addOrder(fixture("delivery_pizza_credit"));
        EXPECT_EQ(store.poll().imported.size(), 1);
        const auto requests = store.fake.requests();
        const auto poll = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.path == "/order/v1.0/events:polling";
        });
        ASSERT_NE(poll, requests.end());
        EXPECT_EQ(poll->header("x-polling-merchants"), c.sent);
    }
}

// Fullwidth quotes and backslashes fold to plain ones inside their strings: the order is
// imported with them instead of breaking the document at every poll.
TEST(IfoodImport, FullwidthQuoteAndBackslashFoldInsideTheirStrings) {
    REQUIRE_TEST_DATABASE();
    IfoodStore store;
    store.token();
    // Byte strings for the two fullwidth characters named in the trailing comment, as UTF-8.
    const std::string quote = "\xEF\xBC\x82", backslash = "\xEF\xBC\xBC"; // ＂ and ＼
    Json order = fixture("delivery_pizza_credit");
    order["customer"]["name"] = "Ana " + quote + "Aninha" + quote + " D'\xC3\x81vila";
    order["delivery"]["deliveryAddress"]["complement"] = "Bloco " + backslash + "A" + backslash;
    order["items"][0]["observations"] = "Sem " + quote + "cebola" + quote;
    // Fullwidth quotes go into the customer name and an item observation, and fullwidth
    // backslashes into the address complement.
    const std::string id = store.fake.addOrder(order);
    const std::string event = store.placedEvent(id);
    const EventOutcome outcome = store.poll();
    ASSERT_EQ(outcome.imported.size(), 1);
    EXPECT_TRUE(store.acked(event));
    const QString orderId = QString::fromStdString(id);
    // The stored columns hold the plain quote and backslash characters in place of the fullwidth
    // ones.
    EXPECT_EQ(value("select CLIENTE from ifoodmovimento where CODPEDIDO=:k;", orderId),
              "Ana \"Aninha\" D'Avila");
    EXPECT_EQ(value("select COMPL from ifoodmovimento where CODPEDIDO=:k;", orderId),
              "Bloco \\A\\");
    // CODPAI=0 selects top-level item rows, and the lowest COD is taken as the first item, whose
    // observation was changed.
    EXPECT_EQ(value("select OBS from ifooddetmovimento where CODMOV=:k and CODPAI=0 order by COD "
                    "limit 1;",
                    outcome.imported[0]),
              "Sem \"cebola\"");
    // The stored document is the one received, fullwidth characters kept.
    EXPECT_TRUE(value("select JSON from ifoodpedidosjson where CODPEDIDO=:k;", orderId)
                    .toString()
                    .contains(QString::fromStdString("Ana " + quote + "Aninha")));
}
