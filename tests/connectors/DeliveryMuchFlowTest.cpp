// Delivery Much against its fake API and the private MariaDB: the password-grant token, its
// reuse and the company read from it, the open-order list, registration and the import from the
// list itself, the worked examples of the mapping, the actions through the desk and the
// monitor, the store's switch and times, cancellations, the support re-import and bad answers.
#include "app/Engine.h"
#include "app/SettingsEditor.h"
#include "connectors/deliverymuch/DeliveryMuchConnector.h"
#include "connectors/deliverymuch/DeliveryMuchImport.h"
#include "core/Settings.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeDeliveryMuch.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"
#include "sync/StatusMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace vornic;
using namespace vornic::deliverymuch;
using vornic::sandbox::FakeDeliveryMuch;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;
using Json = nlohmann::ordered_json;

namespace {

// Reads the sample order from the source tree on every call, so each test starts from an untouched
// copy. EXPECT_TRUE is used because ASSERT cannot return from a function that yields a value. If
// the file fails to open, readAll gives empty bytes and Json::parse throws, which fails the test
// that called this.
Json fixture() {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/deliverymuch/order.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Json::parse(file.readAll().toStdString());
}

// Takes the order by value and returns a copy with a new id, so one fixture can feed several
// distinct orders to the fake.
Json withId(Json order, const std::string& id) {
    order["id"] = id;
    return order;
}

// Binds keys by position as :k0, :k1 and so on, so the SQL must name its placeholders in that
// order. Returns the first column of the first row, or a null QVariant when no row matches.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// A missing row reads as 0 because a null QVariant converts to 0.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Scans the name/value pairs in order and returns the first match. A missing column and a column
// holding NULL both come back as a null QVariant, so hasColumn is needed to tell them apart.
QVariant column(const Columns& cols, const char* name) {
    for (const auto& [n, v] : cols)
        if (n == name)
            return v;
    return QVariant();
}

// Tells a column the import left out apart from one it wrote as NULL.
bool hasColumn(const Columns& cols, const char* name) {
    return std::any_of(cols.begin(), cols.end(), [&](const auto& c) { return c.first == name; });
}

// One store linked to the fake, which serves both the API and the authorization server; the
// connector is built on an Engine that is not started, so every call runs on the test's thread.
struct DmStore {
    // Members are built in declaration order, so the database, the work directory and the fake all
    // exist before the constructor body writes Setup.ini and updates configplataformas.
    TestDatabase database;
    WorkDir dir;
    FakeDeliveryMuch fake;
    Engine engine;
    // Points into the engine's connector list and is only valid while engine lives.
    DeliveryMuchConnector* dm = nullptr;

    // extraIni is placed before the base sections, which lets a test add keys such as [GERAL]
    // ACEITARPEDIDOAUTO or [DELIVERYMUCH] TIMEOUT. The fake must be started first, because its
    // base URL is written as both the API and the authorization endpoint. The login and password
    // go into configplataformas row COD=1. dm_online starts as OFFLINE, so the first token tick
    // sends one ONLINE store call.
    explicit DmStore(const QByteArray& extraIni = "") {
        fake.start();
        const QByteArray base = QByteArray::fromStdString(fake.baseUrl());
        dir.write("Setup.ini", extraIni +
                                   "[CONFIG]\nFUSO=-03:00\n[DELIVERYMUCH]\nHABILITARDM=S\n"
                                   "[ENDPOINTS]\nDELIVERYMUCH=" +
                                   base + "\nDELIVERYMUCHAUTH=" + base + "\n");
        execSql(db::connection(),
                "update configplataformas set LOGINDM=:l, SENHADM=:s where COD=1;",
                {{":l", QString(FakeDeliveryMuch::kLogin)},
                 {":s", QString::fromUtf8(FakeDeliveryMuch::kPassword)}});
        engine.lsToken.setValue("dm_online", "OFFLINE");
        dm = &engine.connectors().add<DeliveryMuchConnector>(descriptor());
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    // Reads a value the connector kept in the engine's lsToken store, or an empty string when none
    // is set.
    QString token(const char* name) { return engine.lsToken.value(name); }
    // Gives an empty string when the order has no DM row, because a null QVariant converts to "".
    QString status(const std::string& id) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='DM';",
                     {q(id)})
            .toString();
    }
    int rows(const std::string& id) {
        return count("select count(*) from ifoodmovimento where CODPEDIDO=:k0 and "
                     "PLATAFORMA='DM';",
                     {q(id)});
    }
    // Gives 0 when the order has no DM row.
    qlonglong cod(const std::string& id) {
        return value("select COD from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='DM';",
                     {q(id)})
            .toLongLong();
    }
    // Uses cod(id), so an order with no header row counts detail rows whose CODMOV is 0.
    int lines(const std::string& id) {
        return count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {cod(id)});
    }
    // Counts the log lines of one list that contain text as a substring.
    int logLines(LogList list, const QString& text) {
        return int(engine.logs().lines(list).filter(text).size());
    }
    // rfind(prefix, 0) == 0 is a starts-with test, so "/companies" also counts "/companies/<id>"
    // paths.
    int requestsTo(const std::string& prefix) {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(),
                                 [&](const auto& r) { return r.path.rfind(prefix, 0) == 0; }));
    }
    // Waits for the jobs started from this thread and runs their completions.
    void settle() {
        // Waits until the engine has no active jobs, then processEvents delivers the completions
        // they queued to this thread.
        vornic::test::waitUntil([&] { return engine.jobs().active() == 0; });
        QCoreApplication::processEvents();
    }
};

} // namespace

// --- token -----------------------------------------------------------------------------------

// The password holds a quote and a backslash: the fake only answers a body that parses with
// the same password. The token is kept across ticks and asked again only after a 401.
TEST(DeliveryMuchToken, AsksOnceAndKeepsTheTokenUntilRefused) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    // platformIndicator carries the platform code and whether its light is green.
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    // Three ticks but only one token request, because the held token is reused.
    for (int i = 0; i < 3; ++i)
        store.dm->refreshToken();
    EXPECT_EQ(store.fake.tokenRequests(), 1);
    EXPECT_EQ(store.token("dm_access_token").toStdString(), store.fake.token());
    EXPECT_EQ(store.token("dm_company_id").toStdString(), store.fake.companyId());
    EXPECT_EQ(store.token("dm_token_type"), "Bearer");
    EXPECT_EQ(store.token("dm_refresh_token"), "r-1");
    ASSERT_FALSE(light.isEmpty());
    EXPECT_EQ(light.last()[0].toString(), "DM");
    EXPECT_TRUE(light.last()[1].toBool());
    // The first tick opened the store; the next ones found it open.
    EXPECT_EQ(store.fake.storeCalls(), std::vector<std::string>{"ONLINE"});
    EXPECT_EQ(store.token("dm_online"), "ONLINE");

    // The expired token makes the next poll get a 401. After that, only the first of the two
    // following ticks asks again, which brings the count to 2.
    store.fake.expireToken();
    store.dm->poll(); // 401
    store.dm->refreshToken();
    store.dm->refreshToken();
    EXPECT_EQ(store.fake.tokenRequests(), 2);
    EXPECT_EQ(store.token("dm_access_token").toStdString(), store.fake.token());
}

// Bad token answers keep the token held and its company; the light follows the held token.
TEST(DeliveryMuchToken, BadAnswersKeepTheHeldToken) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    // A good first token gives the held token and company that every spoiled case below must leave
    // in place.
    ASSERT_TRUE(store.dm->client().TokenDM());
    const QString held = store.token("dm_access_token");
    const QString company = store.token("dm_company_id");
    // Each case spoils only the next token answer, except "wrong password", which changes the
    // fake's credentials for good. That case runs last, so it is also the answer whose error is
    // checked below.
    struct Case {
        const char* name;
        std::function<void(FakeDeliveryMuch&)> spoil;
    };
    const std::vector<Case> cases = {
        {"not json", [](FakeDeliveryMuch& f) { f.failNext("/oauth/token", 200, "<html>"); }},
        {"truncated", [](FakeDeliveryMuch& f) { f.malformNext("/oauth/token"); }},
        {"server error", [](FakeDeliveryMuch& f) { f.failNext("/oauth/token", 500, "{}"); }},
        {"no access_token", [](FakeDeliveryMuch& f) { f.answerNextTokenWithout(); }},
        {"wrong password", [](FakeDeliveryMuch& f) { f.setCredentials("loja", "outra"); }},
    };
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    for (const Case& c : cases) {
        c.spoil(store.fake);
        // Forces a renewal, so TokenDM faces the spoiled answer instead of reusing the held token.
        store.dm->client().renewNow();
        EXPECT_FALSE(store.dm->client().TokenDM()) << c.name;
        EXPECT_EQ(store.token("dm_access_token"), held) << c.name;
        EXPECT_EQ(store.token("dm_company_id"), company) << c.name;
        ASSERT_FALSE(light.isEmpty());
        // The light stays green because a valid token is still held, even though the renewal
        // failed.
        EXPECT_TRUE(light.last()[1].toBool()) << c.name;
    }
    // The wrong-password case is the last run, so its invalid_grant error is the one left under
    // dm_error.
    EXPECT_EQ(store.token("dm_error"), "invalid_grant"); // an error answer is stored too
}

TEST(DeliveryMuchToken, AFirstAnswerWithoutTokenLeavesTheLightRed) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    // With no token ever held, the light turns red and no /companies call is made.
    store.fake.answerNextTokenWithout();
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    store.dm->refreshToken();
    EXPECT_TRUE(store.token("dm_access_token").isEmpty());
    EXPECT_TRUE(store.token("dm_company_id").isEmpty());
    ASSERT_FALSE(light.isEmpty());
    EXPECT_FALSE(light.last()[1].toBool());
    EXPECT_EQ(store.requestsTo("/companies"), 0);
    // A failed first answer is not held as a token, so the very next tick asks again. Here that
    // makes 2 token requests.
    store.dm->refreshToken(); // asked again at the next tick
    EXPECT_EQ(store.fake.tokenRequests(), 2);
    EXPECT_FALSE(store.token("dm_access_token").isEmpty());
}

// A token whose claims name no company: logged, and no store call with an empty id.
TEST(DeliveryMuchToken, NoCompanyNoStoreCall) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    // The token arrives, but its claims carry no company id. Two ticks log the missing id and
    // never call /companies with an empty id. dm_online stays OFFLINE as the constructor set it.
    store.fake.omitClaimsFromNextToken();
    store.dm->refreshToken();
    store.dm->refreshToken();
    EXPECT_FALSE(store.token("dm_access_token").isEmpty());
    EXPECT_TRUE(store.token("dm_company_id").isEmpty());
    EXPECT_EQ(store.requestsTo("/companies"), 0);
    EXPECT_GE(store.logLines(LogList::DM, "o token não traz o id da loja"), 1);
    EXPECT_EQ(store.token("dm_online"), "OFFLINE");
}

TEST(DeliveryMuchToken, CompanyFromTheClaimsAndAnEscapedBody) {
    // Builds a three-part token in which only the middle, Base64-encoded claims part matters. The
    // outer parts are fixed filler.
    const auto jwt = [](const QByteArray& payload, QByteArray::Base64Options options) {
        return "h." + QString::fromLatin1(payload.toBase64(options)) + ".s";
    };
    const auto url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    // "~~~" and "???" give "+"/"/" in standard Base64 and "-"/"_" in base64url.
    const QByteArray claims =
        R"({"x":"~~~???","https://deliverymuch.com.br/user_claims":{"companies":["c-9"]}})";
    struct Case {
        const char* name;
        QString token;
        const char* company;
    };
    // Both Base64 alphabets, with or without padding, must decode. The claim is found under any
    // address ending in user_claims, a numeric company such as 42 comes back as "42", and every
    // shape without a first company gives an empty id.
    const std::vector<Case> cases = {
        {"base64url, no padding", jwt(claims, url), "c-9"},
        {"standard, padded", jwt(claims, QByteArray::Base64Encoding), "c-9"},
        {"another address", jwt(R"({"https://x.dm/user_claims":{"companies":[42]}})", url), "42"},
        {"no claim", jwt(R"({"sub":"a"})", url), ""},
        {"no companies", jwt(R"({"https://deliverymuch.com.br/user_claims":{}})", url), ""},
        {"empty companies",
         jwt(R"({"https://deliverymuch.com.br/user_claims":{"companies":[]}})", url), ""},
        {"not a token", "abc", ""},
        {"payload not json", "h.bm90IGpzb24.s", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeliveryMuchClient::GetIdLojaDM(c.token), QString(c.company)) << c.name;

    // Json is ordered_json, so items() walks the members in the order they appear in the body
    // text. This checks both the member order and that the quote and backslash survive the round
    // trip.
    const Json body = Json::parse(DeliveryMuchClient::tokenBody("a\"b", "p\\w\"d"));
    std::vector<std::string> members;
    for (const auto& [name, v] : body.items())
        members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"grant_type", "client_id", "client_secret",
                                                 "username", "password", "scope"}));
    EXPECT_EQ(body["username"], "a\"b");
    EXPECT_EQ(body["password"], "p\\w\"d");
    EXPECT_EQ(body["scope"], "offline_access");
}

// --- poll and import -------------------------------------------------------------------------

TEST(DeliveryMuchPoll, ImportsTheWorkedExampleFromTheList) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    // A token is fetched first, so the poll below goes straight to the order list.
    store.dm->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    // pollFinished follows poll as the engine would after the poll job. The row and the tray alert
    // are checked only after both.
    store.dm->poll();
    store.dm->pollFinished();
    ASSERT_EQ(store.status(id), "P");
    ASSERT_EQ(tray.size(), 1);
    EXPECT_EQ(tray[0][0].toString(), "Delivery Much");
    EXPECT_EQ(tray[0][1].toString(), QString::fromUtf8("Você tem um novo pedido"));

    Sql h(db::connection(), "select * from ifoodmovimento where COD=:c;");
    h.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.text("CLIENTE"), QString::fromUtf8("Ana D'Ávila"));
    EXPECT_EQ(h.text("CODPEDIDOCURTO"), "4521");
    EXPECT_EQ(h.text("FONE"), "48999887766");
    EXPECT_EQ(h.text("CODCLIIFOOD"), "c-3391");
    EXPECT_EQ(h.value("DATAHORAPEDIDO").toDateTime().toString("yyyy-MM-dd HH:mm:ss"),
              "2022-08-24 12:30:00");
    // DATAHORAENTREGA should be about one hour after now. The 3500–3700 second window leaves room
    // for the time the test takes to run.
    const qint64 ahead =
        QDateTime::currentDateTime().secsTo(h.value("DATAHORAENTREGA").toDateTime());
    EXPECT_GT(ahead, 3500);
    EXPECT_LT(ahead, 3700);
    EXPECT_EQ(h.text("ENTREGAR"), "S");
    EXPECT_EQ(h.text("TIPOATENDIMENTO"), "E");
    EXPECT_TRUE(h.value("TIPOPEDIDO").isNull());
    EXPECT_EQ(h.text("END"), "Rua Felipe Schmidt");
    EXPECT_EQ(h.text("NUM"), "515");
    EXPECT_EQ(h.text("CIDADE"), QString::fromUtf8("Florianópolis"));
    EXPECT_EQ(h.text("UF"), "SC");
    EXPECT_EQ(h.text("BAIRRO"), "Centro");
    EXPECT_EQ(h.text("COMPL"), "Apto 12");
    EXPECT_EQ(h.text("CEP"), "88010-001");
    EXPECT_DOUBLE_EQ(h.value("PRODUTOS").toDouble(), 36.5);
    EXPECT_DOUBLE_EQ(h.value("SERVICO").toDouble(), 5.0);
    // With vlrDesconto present, DESCONTO takes it rather than the coupon's discount.
    EXPECT_DOUBLE_EQ(h.value("DESCONTO").toDouble(), 4.0); // vlrDesconto over the coupon
    EXPECT_DOUBLE_EQ(h.value("VALOR").toDouble(), 41.5);   // the discount is not taken off
    EXPECT_DOUBLE_EQ(h.value("VALORPAGO").toDouble(), 41.5);
    // The header's TROCO is the cash handed over minus the total: 50 − 41.5 = 8.5. The payment row
    // below instead keeps 50 in both VALORPAGO and TROCO.
    EXPECT_DOUBLE_EQ(h.value("TROCO").toDouble(), 8.5);
    for (const char* empty : {"NDOC", "EMAIL", "DDD", "OBS", "CLIENTENOVO"})
        EXPECT_TRUE(h.value(empty).isNull()) << empty;

    // Ordered by CODITEM, the product comes first, then its two options. The product's COD is kept
    // to check each option's CODPAI.
    Sql lines(db::connection(),
              "select * from ifooddetmovimento where CODMOV=:c order by CODITEM;");
    lines.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(lines.next());
    const qlonglong parent = lines.value("COD").toLongLong();
    EXPECT_EQ(lines.value("CODITEM").toInt(), 1);
    EXPECT_EQ(lines.text("CODCARDAPIO"), "401");
    EXPECT_DOUBLE_EQ(lines.value("VALOR").toDouble(), 24.0); // size price x quantity
    EXPECT_DOUBLE_EQ(lines.value("QUANT").toDouble(), 2.0);
    EXPECT_TRUE(lines.value("IFOOD").isNull());
    EXPECT_EQ(lines.text("OBS"), "sem cebola");
    EXPECT_EQ(lines.text("TIPO"), "P");
    // A product line has CODPAI 0; only option lines ("D") point at a parent.
    EXPECT_EQ(lines.value("CODPAI").toLongLong(), 0);
    struct Option {
        int item;
        const char* code;
        double value;
    };
    for (const Option& o : {Option{2, "303", 6.0}, Option{3, "305", 9.0}}) {
        ASSERT_TRUE(lines.next());
        EXPECT_EQ(lines.value("CODITEM").toInt(), o.item);
        EXPECT_EQ(lines.text("CODCARDAPIO"), o.code);
        EXPECT_DOUBLE_EQ(lines.value("VALOR").toDouble(), o.value);
        EXPECT_DOUBLE_EQ(lines.value("QUANT").toDouble(), 2.0);
        EXPECT_EQ(lines.text("TIPO"), "D");
        EXPECT_EQ(lines.value("CODPAI").toLongLong(), parent);
        EXPECT_EQ(lines.text("PLATAFORMA"), "DM");
    }
    // Exactly three detail lines: one product and two options.
    EXPECT_FALSE(lines.next());

    Sql pay(db::connection(), "select * from ifoodpagamentos where CODMOV=:c;");
    pay.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(pay.next());
    EXPECT_EQ(pay.text("NOME"), "MONEY");
    EXPECT_EQ(pay.text("CODE"), "MONEY");
    EXPECT_DOUBLE_EQ(pay.value("VALOR").toDouble(), 41.5);
    EXPECT_DOUBLE_EQ(pay.value("VALORPAGO").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(pay.value("TROCO").toDouble(), 50.0);
    EXPECT_EQ(pay.text("PREPAGO"), "N");
    // The single cash payment is numbered 1 in CODPAGPARVELA.
    EXPECT_EQ(pay.value("CODPAGPARVELA").toInt(), 1);
    EXPECT_FALSE(pay.next());
    // The raw document kept is the whole list answer.
    const QString raw = value("select JSON from ifoodpedidosjson where CODPEDIDO=:k0 and "
                              "PLATAFORMA='DM';",
                              {q(id)})
                            .toString();
    // The stored JSON is the list wrapper with its "docs" member, not the single order object.
    EXPECT_TRUE(raw.contains("\"docs\"")) << raw.left(80).toStdString();

    // The order is still listed by the fake, but a second poll neither alerts again nor adds a
    // row.
    store.dm->poll();
    store.dm->pollFinished();
    EXPECT_EQ(tray.size(), 1);
    EXPECT_EQ(store.rows(id), 1);
}

// Only OPENED orders waiting for the store are taken; a known one is never registered again.
TEST(DeliveryMuchPoll, TakesOnlyNewOrdersWaitingForTheStore) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    const std::string known = store.fake.addOrder(withId(fixture(), "ja-conhecido"));
    // Registers "ja-conhecido" on its own, so that it is already known when the other orders
    // appear.
    ASSERT_EQ(store.dm->ListarPedidosDM().size(), 1);
    const std::string fresh = store.fake.addOrder(withId(fixture(), "novo"));
    const std::string accepted = store.fake.addOrder(withId(fixture(), "aceito"));
    // Only "novo" keeps the OPENED status and the WAITING_COMPANY stage. "aceito" has moved to
    // ACCEPTED, and "cancelado" has status CANCELED although it is still at WAITING_COMPANY.
    store.fake.setState(accepted, "OPENED", "ACCEPTED");
    const std::string canceled = store.fake.addOrder(withId(fixture(), "cancelado"));
    store.fake.setState(canceled, "CANCELED", "WAITING_COMPANY");
    EXPECT_EQ(store.dm->ListarPedidosDM().size(), 1);
    EXPECT_EQ(store.status(fresh), "P");
    EXPECT_EQ(store.rows(known), 1);
    EXPECT_EQ(store.rows(accepted), 0);
    EXPECT_EQ(store.rows(canceled), 0);
    // Once "novo" is registered, the same list yields nothing new.
    EXPECT_TRUE(store.dm->ListarPedidosDM().isEmpty());
    EXPECT_EQ(store.rows(fresh), 1);
}

TEST(DeliveryMuchPoll, AListWithTotalZeroTouchesNoTable) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    const int before = count("select count(*) from ifoodmovimento;");
    // The docs array holds an order, but total 0 makes the list count as empty. No header row and
    // no raw JSON row are written.
    Json list = {{"total", 0}, {"docs", Json::array({fixture()})}};
    store.fake.failNext("/orders", 200, list.dump());
    EXPECT_TRUE(store.dm->ListarPedidosDM().isEmpty());
    EXPECT_EQ(count("select count(*) from ifoodmovimento;"), before);
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson;"), 0);
}

// Two polls overlapping on a slow list: one row.
TEST(DeliveryMuchPoll, TheSameOrderIsRegisteredOnce) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    // Only the next list answer is held back by 1 s. The other thread's call starts first, and the
    // main thread's call, started 200 ms later, overlaps it. Whichever call finishes first,
    // exactly one of them must return the order's COD.
    store.fake.delayNext("/orders", std::chrono::milliseconds(1000));
    QList<qlonglong> first, second;
    std::thread other([&] { first = store.dm->ListarPedidosDM(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second = store.dm->ListarPedidosDM();
    other.join();
    EXPECT_EQ(first.size() + second.size(), 1);
    EXPECT_EQ(store.rows(id), 1);
    // The same id twice in one answer.
    Json twice = {
        {"total", 2},
        {"docs", Json::array({withId(fixture(), "duas-vezes"), withId(fixture(), "duas-vezes")})}};
    store.fake.failNext("/orders", 200, twice.dump());
    EXPECT_EQ(store.dm->ListarPedidosDM().size(), 1);
    EXPECT_EQ(store.rows("duas-vezes"), 1);
}

TEST(DeliveryMuchPoll, AnArchivedOrderStillListedIsNotRegisteredAgain) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    // A row in the archive table ifoodmovimentoam with the same CODPEDIDO and platform counts as
    // known, so the listed order is skipped.
    execSql(db::connection(),
            "insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
            "(9100, :c, 'DM', 'F');",
            {{":c", q(id)}});
    EXPECT_TRUE(store.dm->ListarPedidosDM().isEmpty());
    EXPECT_EQ(store.rows(id), 0);
}

// An order whose document cannot be imported: no row beyond "X", its log line at every poll,
// its box once; the others go on, and the corrected document is imported whole.
TEST(DeliveryMuchPoll, AFailedImportIsRetriedAndTheOthersGoOn) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    Json broken = withId(fixture(), "teimoso");
    // A number where the product array belongs makes this order's import fail, while "bom" in the
    // same list still imports.
    broken["products"] = 7;
    const std::string bad = store.fake.addOrder(broken);
    const std::string good = store.fake.addOrder(withId(fixture(), "bom"));
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    // Three polls: each logs the failure again, but only one operator box is raised for the order.
    for (int i = 0; i < 3; ++i)
        store.dm->ListarPedidosDM();
    // Lets any queued operatorMessage emissions reach the spy before the boxes are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(store.status(bad), "X");
    EXPECT_EQ(store.lines(bad), 0);
    EXPECT_EQ(count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {store.cod(bad)}), 0);
    EXPECT_EQ(store.status(good), "P");
    EXPECT_EQ(store.logLines(LogList::DM,
                             QString::fromUtf8("Não foi possivel importar o pedido teimoso")),
              3);
    EXPECT_EQ(boxes.size(), 1);

    // Serves a corrected document under the same id. The existing "X" row is completed in place:
    // still one row, now "P", with its three lines.
    store.fake.addOrder(withId(fixture(), "teimoso"));
    EXPECT_EQ(store.dm->ListarPedidosDM().size(), 1);
    EXPECT_EQ(store.status(bad), "P");
    EXPECT_EQ(store.rows(bad), 1);
    EXPECT_EQ(store.lines(bad), 3);
}

// Bad list answers import nothing; the next good answer imports the order.
TEST(DeliveryMuchPoll, BadListAnswersAreRetriedAtTheNextPoll) {
    REQUIRE_TEST_DATABASE();
    // TIMEOUT=500 bounds each list request, which is what keeps the "hung" case under 2500 ms.
    DmStore store("[DELIVERYMUCH]\nTIMEOUT=500\n");
    store.dm->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    struct Case {
        const char* name;
        std::function<void(FakeDeliveryMuch&)> spoil;
    };
    const std::vector<Case> cases = {
        {"truncated", [](FakeDeliveryMuch& f) { f.malformNext("/orders"); }},
        {"not json", [](FakeDeliveryMuch& f) { f.failNext("/orders", 200, "manutenção"); }},
        {"server error", [](FakeDeliveryMuch& f) { f.failNext("/orders", 500, "{}"); }},
        {"no docs", [](FakeDeliveryMuch& f) { f.failNext("/orders", 200, R"({"total":1})"); }},
        {"docs not a list",
         [](FakeDeliveryMuch& f) { f.failNext("/orders", 200, R"({"total":1,"docs":{}})"); }},
        {"doc without id",
         [](FakeDeliveryMuch& f) {
             // A doc lacking an id is refused, even though its status and stage would qualify it.
             f.failNext("/orders", 200,
                        R"({"total":1,"docs":[{"status":"OPENED","stage":"WAITING_COMPANY"}]})");
         }},
        {"hung", [](FakeDeliveryMuch& f) { f.delayNext("/orders", std::chrono::seconds(3)); }},
    };
    // Every bad answer returns an empty list and leaves the order unregistered, so the good answer
    // after the loop is the one that imports it.
    for (const Case& c : cases) {
        c.spoil(store.fake);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(store.dm->ListarPedidosDM().isEmpty()) << c.name;
        EXPECT_LT(timer.elapsed(), 2500) << c.name; // [DELIVERYMUCH] TIMEOUT holds
        EXPECT_EQ(store.rows(id), 0) << c.name;
    }
    // "total" sent as text is read as a number.
    Json list = {{"total", "1"}, {"docs", Json::array({fixture()})}};
    // total as the text "1" still counts as one order, and the order imports.
    store.fake.failNext("/orders", 200, list.dump());
    EXPECT_EQ(store.dm->ListarPedidosDM().size(), 1);
    EXPECT_EQ(store.status(id), "P");
}

// The mapping's rules, read straight from the import.
TEST(DeliveryMuchImport, ModesDeliveryDiscountsAndPayment) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    const QSqlDatabase db = db::connection();
    const QDateTime now = QDateTime::currentDateTime();
    QStringList logged;
    // Calls the import directly, with a fixed now so that a fallback time can be compared exactly,
    // and a logger that collects lines in logged.
    const auto map = [&](const Json& order, const QString& fuso = "-03:00") {
        return GetPedidoDM(db, order, "{}", fuso, now, [&](const QString& l) { logged << l; });
    };

    // Mode "S" keeps the total price and marks the line; another mode takes size x quantity.
    Json both = fixture();
    // This pizza has no groups, so no option lines follow it. The next product is therefore
    // CODITEM 2.
    Json pizza = {{"name", "Pizza Broto"},
                  {"id_erp", "102"},
                  {"quantity", 1},
                  {"total_price", 35.0},
                  {"size_options", {{"size", {{"price", 29.9}}}}}};
    both["products"] = Json::array({pizza, fixture()["products"][0]});
    both["products"][1]["groups"] = Json::array();
    // Raising total_price to 39 leaves VALOR at 24, which shows that this line does not use the
    // total price. The line has no IFOOD column at all.
    both["products"][1]["total_price"] = 39.0;
    const OrderDocument modes = map(both);
    ASSERT_EQ(modes.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(column(modes.lines[0], "VALOR").toDouble(), 35.0);
    EXPECT_EQ(column(modes.lines[0], "IFOOD").toString(), "S");
    EXPECT_DOUBLE_EQ(column(modes.lines[1], "VALOR").toDouble(), 24.0);
    EXPECT_FALSE(hasColumn(modes.lines[1], "IFOOD"));
    EXPECT_EQ(column(modes.lines[1], "CODITEM").toInt(), 2);

    struct Method {
        const char* value;
        const char* entregar; // "": NULL
    };
    // TABLE yields NULL rather than an empty string. The check pairs toString with isNull, since
    // both would print as "".
    for (const Method& m : {Method{"DELIVERY", "S"}, Method{"PICKUP", "N"}, Method{"TABLE", ""}}) {
        Json order = fixture();
        order["delivery_form"]["method"] = m.value;
        const QVariant v = column(map(order).header, "ENTREGAR");
        EXPECT_EQ(v.toString(), QString(m.entregar)) << m.value;
        EXPECT_EQ(v.isNull(), !*m.entregar) << m.value;
    }

    struct Discount {
        const char* name;
        std::function<void(Json&)> change;
        double expected; // -1: NULL
    };
    // Order of choice: vlrDesconto (4), then the coupon's discount (3). An empty coupon discount
    // or a missing coupon gives NULL.
    const std::vector<Discount> discounts = {
        {"vlrDesconto wins", [](Json&) {}, 4},
        {"coupon only", [](Json& o) { o.erase("vlrDesconto"); }, 3},
        {"coupon with empty discount",
         [](Json& o) {
             o.erase("vlrDesconto");
             o["payment"]["coupon"]["discount"] = "";
         },
         -1},
        {"no coupon",
         [](Json& o) {
             o.erase("vlrDesconto");
             o["payment"].erase("coupon");
         },
         -1},
    };
    for (const Discount& d : discounts) {
        Json order = fixture();
        d.change(order);
        const QVariant v = column(map(order).header, "DESCONTO");
        if (d.expected < 0) {
            EXPECT_TRUE(v.isNull()) << d.name;
        } else {
            EXPECT_DOUBLE_EQ(v.toDouble(), d.expected) << d.name;
        }
    }

    struct Payment {
        const char* name;
        std::function<void(Json&)> change;
        double paid; // -1: NULL
        double troco;
    };
    // Expected values from the cases: the defaults pay 50 with TROCO 50. A payment_form.change of
    // 0 gives a NULL VALORPAGO but keeps TROCO at 50. Dropping payment.change gives TROCO 0 and
    // pays the 41.5 total. PIX pays the total while TROCO stays 50. Numbers sent as text read the
    // same as numbers.
    const std::vector<Payment> payments = {
        {"cash with change", [](Json&) {}, 50, 50},
        {"cash asking no change", [](Json& o) { o["payment"]["payment_form"]["change"] = 0; }, -1,
         50},
        {"cash without change member", [](Json& o) { o["payment"].erase("change"); }, 41.5, 0},
        {"pix", [](Json& o) { o["payment"]["payment_form"]["method"] = "PIX"; }, 41.5, 50},
        {"numbers as text",
         [](Json& o) {
             o["payment"]["total"] = "41.50";
             o["payment"]["payment_form"]["change"] = "50";
         },
         50, 50},
    };
    for (const Payment& p : payments) {
        Json order = fixture();
        p.change(order);
        const OrderDocument doc = map(order);
        // Each variant must still give exactly one payment row.
        ASSERT_EQ(doc.payments.size(), 1u) << p.name;
        const QVariant paid = column(doc.payments[0], "VALORPAGO");
        if (p.paid < 0) {
            EXPECT_TRUE(paid.isNull()) << p.name;
        } else {
            EXPECT_DOUBLE_EQ(paid.toDouble(), p.paid) << p.name;
        }
        EXPECT_DOUBLE_EQ(column(doc.payments[0], "TROCO").toDouble(), p.troco) << p.name;
    }

    // Without payment.total the order's value stays NULL.
    Json untotalled = fixture();
    untotalled["payment"].erase("total");
    EXPECT_TRUE(column(map(untotalled).header, "VALOR").isNull());

    // The customer's name is cut at 44 characters, counted as characters.
    Json longName = fixture();
    // Á takes two bytes in UTF-8, so a byte-based cut would keep only 22 characters. Counting
    // characters keeps 44.
    longName["consumer"]["name"] = QString(50, QChar(0x00C1)).toStdString();
    EXPECT_EQ(column(map(longName).header, "CLIENTE").toString(), QString(44, QChar(0x00C1)));

    // FUSO's minutes are dropped; an unreadable time is the import time, logged.
    EXPECT_EQ(column(map(fixture(), "-03:30").header, "DATAHORAPEDIDO").toString(),
              "2022-08-24 12:30:00");
    Json undated = fixture();
    // A date in another layout cannot be read. DATAHORAPEDIDO falls back to the fixed now, and one
    // log line naming created_at is written.
    undated["created_at"] = "24/08/2022";
    logged.clear();
    EXPECT_EQ(column(map(undated).header, "DATAHORAPEDIDO").toString(),
              now.toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(logged.filter("created_at").size(), 1);

    // A product code that is not a whole number is an unknown product, logged.
    Json odd = fixture();
    // "12A" is not a whole number and the empty option id is not either; both lines get
    // CODCARDAPIO 0. The product line becomes TIPO "X" but keeps its 24.0 value, and one log line
    // names "12A".
    odd["products"][0]["id_erp"] = "12A";
    odd["products"][0]["groups"][0]["subgroups"][0]["items"][0]["id_erp"] = "";
    logged.clear();
    const OrderDocument unknown = map(odd);
    EXPECT_EQ(column(unknown.lines[0], "CODCARDAPIO").toLongLong(), 0);
    EXPECT_EQ(column(unknown.lines[0], "TIPO").toString(), "X");
    EXPECT_DOUBLE_EQ(column(unknown.lines[0], "VALOR").toDouble(), 24.0);
    EXPECT_EQ(column(unknown.lines[1], "CODCARDAPIO").toLongLong(), 0);
    EXPECT_EQ(logged.filter("12A").size(), 1);

    // A top-level array, an object with no id, and products given as a string each make the import
    // throw ImportError.
    for (const char* broken : {R"([1])", R"({"code":"1"})", R"({"id":"x","products":"a"})"})
        EXPECT_THROW(map(Json::parse(broken)), ImportError) << broken;
}

// --- actions through the desk and the monitor ----------------------------------------------

// Confirm is RECEIVE then ACCEPT; an accept refused leaves the order pending, and the retry
// succeeds although the order was received already.
TEST(DeliveryMuchFlow, AutoAcceptIsConfirmedByTheAcceptAndRetried) {
    REQUIRE_TEST_DATABASE();
    // ACEITARPEDIDOAUTO=S makes the desk confirm each newly imported order on its own.
    DmStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    store.dm->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    // The accept fails with 500, so only the receive reaches the fake's action list and the order
    // stays "P".
    store.fake.failNext("/orders/" + id + "/accept", 500, "{}");
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    store.dm->poll();
    store.dm->pollFinished();
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 1; }, 20000));
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(store.fake.actionsFor(id), std::vector<std::string>{"receive"});
    EXPECT_GE(store.logLines(LogList::Geral,
                             QString::fromUtf8("(DELIVERY MUCH) - Ação: ACCEPT Erro: HTTP 500")),
              1);

    // On the retry, the repeated RECEIVE is refused with 409 and logged, but the ACCEPT is still
    // sent, which takes the order to "A".
    store.engine.desk().RetryAutoAccept();
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 2; }, 20000));
    EXPECT_EQ(store.status(id), "A");
    EXPECT_EQ(store.fake.actionsFor(id), (std::vector<std::string>{"receive", "accept"}));
    EXPECT_GE(store.logLines(LogList::Geral,
                             QString::fromUtf8("(DELIVERY MUCH) - Ação: RECEIVE Erro: HTTP 409")),
              1);
}

// READY for both steps; a failed one is sent again at the next pass, and the repeat is taken.
TEST(DeliveryMuchFlow, AFailedReadyIsSentAgainByTheMonitor) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    ASSERT_EQ(store.dm->ListarPedidosDM().size(), 1);
    store.fake.setState(id, "OPENED", "ACCEPTED");
    // OrderRef carries the row's COD, the marketplace id, an empty third field and the platform
    // code.
    const OrderRef ref{store.cod(id), q(id), QString(), "DM"};
    store.fake.failNext("/orders/" + id + "/ready", 503, "{}");
    EXPECT_EQ(store.dm->ready(ref), ActionResult::Failed);
    EXPECT_EQ(store.dm->ready(ref), ActionResult::Done);
    EXPECT_EQ(store.dm->dispatched(ref), ActionResult::Done);
    // The READY refused with 503 is not in the action list. The two entries are the retry and the
    // READY sent by dispatched.
    EXPECT_EQ(store.fake.actionsFor(id), (std::vector<std::string>{"ready", "ready"}));

    // Through the monitor: the sale dispatched, its READY refused once, then sent.
    const std::string other = store.fake.addOrder(withId(fixture(), "monitorado"));
    ASSERT_EQ(store.dm->ListarPedidosDM().size(), 1);
    store.fake.setState(other, "OPENED", "ACCEPTED");
    // Status "C" on the DM row plus an open sale in movimento with STATUSIFOOD "I" make up the
    // state the monitor acts on. STATUSIFOOD is what the checks below read.
    execSql(db::connection(), "update ifoodmovimento set STATUS='C' where CODPEDIDO=:c;",
            {{":c", q(other)}});
    Sql sale(db::connection(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, "
                               "ABERTO, TIPOATENDIMENTO) values (:c, 'T', 'I', 'S', 'E');");
    sale.bind(":c", q(other)).exec();
    const qlonglong saleCod = sale.lastInsertId();
    // One monitor pass runs to the end: it waits for the monitor's in-flight actions and the
    // engine's jobs, then delivers their completions.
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
    // After the refused READY, the sale stays "I" on the first pass. The second pass sends READY
    // again and marks the sale "T". Only the successful READY appears in the action list.
    store.fake.failNext("/orders/" + other + "/ready", 500, "{}");
    pass();
    EXPECT_EQ(saleIfood(), "I");
    pass();
    EXPECT_EQ(saleIfood(), "T");
    EXPECT_EQ(store.fake.actionsFor(other), std::vector<std::string>{"ready"});
}

TEST(DeliveryMuchFlow, CancelSendsTheDescriptionEscapedAndOnlyWhenLongEnough) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    ASSERT_EQ(store.dm->ListarPedidosDM().size(), 1);
    const OrderRef ref{store.cod(id), q(id), QString(), "DM"};
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    // A 10-character description is too short, so no cancel request is sent at all.
    CancelRequest shortOne{"CANCEL", "1234567890", "1234567890", "", ""};
    store.dm->cancel(ref, shortOne);
    EXPECT_EQ(store.requestsTo("/orders/" + id + "/cancel"), 0);
    // The quote and the backslash must reach the fake unchanged, which shows the cancel body is
    // built with escaping.
    const QString motive = QString::fromUtf8("Cliente \"desistiu\" \\ endereço");
    store.dm->cancel(ref, CancelRequest{"CANCEL", motive, motive, "", ""});
    EXPECT_EQ(store.fake.cancellations(id), std::vector<std::string>{motive.toStdString()});
    QCoreApplication::processEvents();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last()[0].toString(), "Pedido cancelado com sucesso!");
    // A 500 on the cancel turns the operator box into the failure message.
    store.fake.failNext("/orders/" + id + "/cancel", 500, "{}");
    store.dm->cancel(ref, CancelRequest{"CANCEL", motive, motive, "", ""});
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.last()[0].toString(), QString::fromUtf8("Não foi possivel cancelar o pedido!"));
}

// A marketplace that cannot be reached: every call is logged and answers as refused.
TEST(DeliveryMuchFlow, TransportErrorsAreLoggedAndAnsweredAsFailures) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    ASSERT_EQ(store.dm->ListarPedidosDM().size(), 1);
    const OrderRef ref{store.cod(id), q(id), QString(), "DM"};
    // With the fake stopped, every call fails at the transport level.
    store.fake.stop();
    // The failed confirm accounts for the RECEIVE and ACCEPT lines checked below.
    EXPECT_FALSE(store.dm->confirm(ref));
    EXPECT_EQ(store.dm->ready(ref), ActionResult::Failed);
    EXPECT_EQ(store.dm->dispatched(ref), ActionResult::Failed);
    EXPECT_FALSE(store.dm->DefinirTempoEntregaBuscarDM(30, 10));
    const QString motive = "cliente desistiu do pedido";
    store.dm->cancel(ref, CancelRequest{"CANCEL", motive, motive, "", ""});
    // A failed close still leaves dm_online at OFFLINE and logs the OFFLINE action.
    store.dm->closing();
    EXPECT_EQ(store.token("dm_online"), "OFFLINE");
    for (const char* acao : {"RECEIVE", "ACCEPT", "READY", "TEMPO", "CANCEL", "OFFLINE"})
        EXPECT_GE(
            store.logLines(LogList::Geral, QString("(DELIVERY MUCH) - Ação: ") + acao + " Erro: "),
            1)
            << acao;
    // With the fake stopped, a list attempt returns nothing and logs a disconnection line.
    EXPECT_TRUE(store.dm->ListarPedidosDM().isEmpty());
    EXPECT_GE(store.logLines(LogList::Geral, "(DELIVERY MUCH) - Desconectado "), 1);
}

// --- the store's switch and times ------------------------------------------------------------

// Switched off by the panel or by the settings window: offline once; on again: online at the
// next token tick.
TEST(DeliveryMuchStore, SwitchingOffClosesTheStoreOnce) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    ASSERT_EQ(store.fake.storeStatus(), "ONLINE");

    // Switching the store off from the panel writes HABILITARDM=N to the ini and sends one OFFLINE
    // call.
    store.engine.setStoreOpen("DM", false); // the panel
    store.settle();
    EXPECT_EQ(LerIni("DELIVERYMUCH", "HABILITARDM"), "N");
    EXPECT_EQ(store.fake.storeStatus(), "OFFLINE");
    // Further ticks with the switch off send no repeated OFFLINE.
    for (int i = 0; i < 2; ++i) { // token ticks with the switch off
        store.dm->switchedOff();
        store.settle();
    }
    EXPECT_EQ(store.fake.storeCalls(), (std::vector<std::string>{"ONLINE", "OFFLINE"}));

    // GravaIni stands in for the settings window. The connector picks up the new value at its next
    // tick: ON sends ONLINE, and OFF sends a single OFFLINE over two ticks.
    GravaIni("DELIVERYMUCH", "HABILITARDM", "S"); // the settings window turns it on
    store.dm->refreshToken();
    EXPECT_EQ(store.fake.storeStatus(), "ONLINE");
    GravaIni("DELIVERYMUCH", "HABILITARDM", "N"); // and off
    for (int i = 0; i < 2; ++i) {
        store.dm->switchedOff();
        store.settle();
    }
    EXPECT_EQ(store.fake.storeCalls(),
              (std::vector<std::string>{"ONLINE", "OFFLINE", "ONLINE", "OFFLINE"}));
    EXPECT_EQ(store.token("dm_online"), "OFFLINE");
}

// A failed store call counts as offline, so the next token tick opens the store again; the
// program closing takes an open store offline.
TEST(DeliveryMuchStore, AFailedCallIsRetriedAndClosingTakesTheStoreOffline) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    // failNext matches by path prefix, so the ONLINE call to /companies/<id> gets the 500.
    // dm_online stays OFFLINE, and that makes the next tick try again.
    store.fake.failNext("/companies/", 500, "{}");
    store.dm->refreshToken();
    EXPECT_EQ(store.token("dm_online"), "OFFLINE");
    EXPECT_GE(store.logLines(LogList::Geral, "(DELIVERY MUCH) - Offline!"), 1);
    store.dm->refreshToken();
    EXPECT_EQ(store.token("dm_online"), "ONLINE");
    EXPECT_GE(store.logLines(LogList::Geral, "(DELIVERY MUCH) - Online!"), 1);
    // Closing the program takes the open store offline at the fake and in dm_online.
    store.dm->closing();
    EXPECT_EQ(store.fake.storeStatus(), "OFFLINE");
    EXPECT_EQ(store.token("dm_online"), "OFFLINE");
}

TEST(DeliveryMuchStore, DeliveryTimesAreSentOnlyWithAValue) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    // Zero times are refused before any request, so only the earlier ONLINE call reaches
    // /companies/<id>.
    EXPECT_FALSE(store.dm->DefinirTempoEntregaBuscarDM(0, 0));
    EXPECT_EQ(store.requestsTo("/companies/" + store.fake.companyId()), 1); // the ONLINE only
    EXPECT_TRUE(store.dm->DefinirTempoEntregaBuscarDM(45, 20));
    EXPECT_EQ(store.fake.times(), std::make_pair(45, 20));
    store.fake.failNext("/companies/", 500, "{}");
    EXPECT_FALSE(store.dm->DefinirTempoEntregaBuscarDM(50, 25));
    QCoreApplication::processEvents();
    // Three boxes in call order: the refusal of 0/0, the success for 45/20, and the failure of
    // 50/25.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0][0].toString(),
              QString::fromUtf8("Não foi possivel definir tempo de Entrega e Busca!"));
    EXPECT_EQ(boxes[1][0].toString(), "Tempo de Entrega Definido com sucesso!");

    // The settings window's way: a job, answered by a signal.
    QSignalSpy answered(&store.engine.settingsEditor(), &SettingsEditor::tempoDefinido);
    store.engine.settingsEditor().definirTempoDM(30, 15);
    ASSERT_TRUE(vornic::test::waitUntil([&] { return answered.size() == 1; }));
    EXPECT_TRUE(answered[0][0].toBool()) << answered[0][1].toString().toStdString();
    EXPECT_EQ(store.fake.times(), std::make_pair(30, 15));
}

// --- support re-import ---------------------------------------------------------------------

TEST(DeliveryMuchSupport, ImportTestStoresTheDocumentOnce) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    // Text that is not JSON, a bare array, and a list with no docs are each refused with an error
    // message.
    for (const char* bad : {"não é json", "[1,2]", R"({"total":1,"docs":[]})"}) {
        const TestImportResult r = store.dm->importTest("TESTE", QString::fromUtf8(bad), "");
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_FALSE(r.error.isEmpty()) << bad;
    }
    Json canceled = withId(fixture(), "cancelado");
    canceled["status"] = "CANCELED";
    // An order with status CANCELED is refused and leaves no row.
    EXPECT_FALSE(store.dm->importTest("TESTE", q(canceled.dump()), "").ok);
    EXPECT_EQ(store.rows("cancelado"), 0);
    const QString list = QString::fromStdString(
        Json({{"total", 2}, {"docs", Json::array({withId(fixture(), "outro"), fixture()})}})
            .dump());
    // A list with two orders needs the id of the one to import. No id, or an id not in the list,
    // is refused.
    EXPECT_FALSE(store.dm->importTest("TESTE", list, "").ok); // which of the two?
    EXPECT_FALSE(store.dm->importTest("TESTE", list, "nenhum").ok);
    const std::string id = fixture()["id"];
    const TestImportResult first = store.dm->importTest("TESTE", list, q(id));
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.cod, store.cod(id));
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(
        value("select CODPEDIDOCURTO from ifoodmovimento where COD=:k0;", {first.cod}).toString(),
        "4521");
    // Re-importing the same order as a bare document reuses its COD. Still one row, three lines
    // and one payment, so the import replaces rather than duplicates.
    const TestImportResult again =
        store.dm->importTest("TESTE", QString::fromStdString(fixture().dump()), "");
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.cod, first.cod);
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.lines(id), 3);
    EXPECT_EQ(count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {first.cod}), 1);
    // "outro" was in the list but was never chosen, so it has no row.
    EXPECT_EQ(store.rows("outro"), 0);
}

TEST(DeliveryMuchFlow, DescriptorPlacesDeliveryMuch) {
    // The descriptor the connector is registered with: code DM, uses a token, requires the LOGINDM
    // and SENHADM columns, and lists its own manual actions.
    const PlatformDescriptor d = descriptor();
    EXPECT_EQ(d.code, "DM");
    EXPECT_TRUE(d.hasToken);
    EXPECT_FALSE(d.sendsConcluded);
    EXPECT_FALSE(d.fetchesOrderAgain);
    EXPECT_EQ(d.requiredColumns, QStringList({"LOGINDM", "SENHADM"}));
    EXPECT_TRUE(d.ownManualActions.contains("ListarPedidosDM"));
    EXPECT_TRUE(d.ownManualActions.contains("TokenDM"));
}

// Delivery Much lists an order it cancelled with the status CANCELED: a confirmation it refuses for
// that reason is told apart from any other refusal, and an order it did not cancel, or does not
// know, is never taken for a cancelled one.
TEST(DeliveryMuchActions, AnOrderTheMarketplaceCancelledIsToldApart) {
    REQUIRE_TEST_DATABASE();
    DmStore store;
    store.dm->refreshToken();
    const std::string kept = store.fake.addOrder(withId(fixture(), "mantido"));
    const std::string gone = store.fake.addOrder(withId(fixture(), "desistido"));
    // The fake cancels "desistido" itself, before any confirmation. "mantido" stays open.
    ASSERT_EQ(store.fake.cancelByMarketplace(gone),
              FakeDeliveryMuch::MarketplaceCancel::BeforeConfirm);
    // COD 0 is enough here because these calls work from the marketplace id alone.
    const OrderRef keptRef{0, q(kept), {}, "DM"};
    const OrderRef goneRef{0, q(gone), {}, "DM"};
    // The refused confirm is traced to the marketplace's cancellation. Neither the open order nor
    // an id the fake does not know is taken as cancelled.
    EXPECT_FALSE(store.dm->confirm(goneRef));
    EXPECT_TRUE(store.dm->cancelledThere(goneRef));
    EXPECT_FALSE(store.dm->cancelledThere(keptRef));
    EXPECT_FALSE(store.dm->cancelledThere(OrderRef{0, "desconhecido", {}, "DM"}));
    // Confirming the open order works, and it is still not reported as cancelled afterwards.
    EXPECT_TRUE(store.dm->confirm(keptRef));
    EXPECT_FALSE(store.dm->cancelledThere(keptRef));
}
