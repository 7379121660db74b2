// Uber Eats against its fake API (with the fake address and taxpayer services) and the private
// MariaDB: the token kept for its month, the created-orders poll, registration and the
// whole-order import, the worked examples of the mapping, the actions through the desk and the
// monitor, the support re-import, and bad answers.
#include "app/Engine.h"
#include "connectors/IntegratorCredentials.h"
#include "connectors/ubereats/UberEatsConnector.h"
#include "connectors/ubereats/UberEatsImport.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeUberEats.h"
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
using namespace vornic::ubereats;
using vornic::sandbox::FakeUberEats;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;
using Json = nlohmann::ordered_json;

namespace {

// Reads a fixture from the source tree's Uber Eats fixtures folder and parses it; a file that
// cannot be opened is reported by the expectation, and the parse then gets empty text.
Json fixture(const char* name = "order.json") {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/ubereats/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Json::parse(file.readAll().toStdString());
}

// Takes the order by value, so each call changes a fresh copy; this lets one fixture give several
// orders with distinct ids in the same fake.
Json withId(Json order, const std::string& id) {
    order["id"] = id;
    return order;
}

// Placeholders are bound by position as :k0, :k1 and so on, so every query passed here must name
// its keys that way. The result is the first column of the first row, or an invalid QVariant when
// no row matches.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// An invalid QVariant converts to 0, so a query that returns no row reads as a count of zero.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// One store linked to the fake; the connector is built on an Engine that is not started, so
// every call runs on the test's thread.
struct UeStore {
    // Members are built in declaration order: the test database first, then the work dir, then the
    // fake, then the engine. They are destroyed in reverse, so the engine goes before the fake and
    // the database it uses.
    TestDatabase database;
    WorkDir dir;
    FakeUberEats fake;
    Engine engine;
    // Points into the engine's connector list; the engine owns it, so it is only usable while the
    // engine lives.
    UberEatsConnector* ue = nullptr;

    // extraIni is written ahead of the standard sections, so a test can add sections such as
    // [GERAL]. An empty storeId leaves the store id blank in settings.
    explicit UeStore(const QByteArray& extraIni = "",
                     const QString& storeId = FakeUberEats::kStoreId) {
        fake.start();
        const QByteArray base = QByteArray::fromStdString(fake.baseUrl());
        // The marketplace, geocoding and taxpayer endpoints all point at the fake's base URL, and
        // the token endpoint points at its auth URL. FUSO gives the -03:00 offset used for times.
        dir.write("Setup.ini", extraIni +
                                   "[CONFIG]\nFUSO=-03:00\n[UBEREATS]\nHABILITARUE=S\n"
                                   "[ENDPOINTS]\nUBEREATS=" +
                                   base +
                                   "\nUBEREATSAUTH=" + QByteArray::fromStdString(fake.authUrl()) +
                                   "\nGOOGLE=" + base + "\nCNPJ=" + base + "\n");
        // The store id goes into settings row COD=1 before the connector is added and the settings
        // row opened.
        execSql(db::connection(), "update configplataformas set IDLOJAUE=:s where COD=1;",
                {{":s", storeId}});
        ue = &engine.connectors().add<UberEatsConnector>(descriptor());
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    // Returns an empty string when the order has no UE row, because an invalid QVariant converts
    // to "".
    QString status(const std::string& id) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='UE';",
                     {q(id)})
            .toString();
    }
    int rows(const std::string& id) {
        return count("select count(*) from ifoodmovimento where CODPEDIDO=:k0 and "
                     "PLATAFORMA='UE';",
                     {q(id)});
    }
    // Returns 0 when there is no row, so lines() and payments() then count rows with CODMOV 0.
    qlonglong cod(const std::string& id) {
        return value("select COD from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='UE';",
                     {q(id)})
            .toLongLong();
    }
    int lines(const std::string& id) {
        return count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {cod(id)});
    }
    int payments(const std::string& id) {
        return count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {cod(id)});
    }
    int rawJson(const std::string& id) {
        return count("select count(*) from ifoodpedidosjson where CODPEDIDO=:k0 and "
                     "PLATAFORMA='UE';",
                     {q(id)});
    }
    // Counts log lines of the given list that contain the text anywhere.
    int logLines(const QString& text, LogList list = LogList::UE) {
        return int(engine.logs().lines(list).filter(text).size());
    }
    // Paths match as prefixes, so "/v1/eats/stores/" counts list requests for any store id.
    int requests(const std::string& method, const std::string& path) {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == method && r.path.starts_with(path);
        }));
    }
    int tokenRequests() { return requests("POST", "/oauth/v2/token"); }
    // Prefix match: an id that begins with this id is also counted, so tests give their orders ids
    // that do not share a prefix.
    int fetches(const std::string& id) { return requests("GET", "/v2/eats/order/" + id); }
    // Each status action is replaced by the status in its body, so a sequence reads as, for
    // example, started, delivered, delivered.
    std::vector<std::string> actions(const std::string& id) {
        std::vector<std::string> names;
        for (const auto& [name, body] : fake.actionsFor(id))
            names.push_back(name == "restaurantdelivery/status" ? body.value("status", "") : name);
        return names;
    }
};

} // namespace

// --- token -----------------------------------------------------------------------------------

TEST(UberEatsToken, OneTokenForManyTicksRenewedOnlyWhenRefused) {
    REQUIRE_TEST_DATABASE();
    // Twenty ticks on a fresh store should cause a single token request; the token, its type and a
    // lifetime of 2592000 seconds (30 days of 86400) are kept in lsToken.
    UeStore store;
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    for (int i = 0; i < 20; ++i)
        store.ue->refreshToken();
    EXPECT_EQ(store.fake.tokenRequests(), 1);
    EXPECT_EQ(store.engine.lsToken.value("ue_access_token").toStdString(), store.fake.token());
    EXPECT_EQ(store.engine.lsToken.value("ue_expires_in"), "2592000");
    EXPECT_EQ(store.engine.lsToken.value("ue_token_type"), "Bearer");
    // The indicator's last emission should be the platform code "UE" with true.
    ASSERT_FALSE(light.isEmpty());
    EXPECT_EQ(light.last()[0].toString(), "UE");
    EXPECT_TRUE(light.last()[1].toBool());
    // The form carries the scope with its spaces encoded; the same once decoded.
    const auto all = store.fake.requests();
    // The first recorded request is the token request, and its form body must carry the
    // orders-read scope.
    EXPECT_NE(all.front().body.find("scope=eats.store.orders.read"), std::string::npos);

    // A list answered 401: exactly one renewal, however many ticks follow.
    store.fake.expireToken();
    // The fake has expired the token, so this poll's list gets refused, which causes one renewal.
    // The five ticks after it must not request again, giving two token requests in total.
    store.ue->poll();
    for (int i = 0; i < 5; ++i)
        store.ue->refreshToken();
    EXPECT_EQ(store.fake.tokenRequests(), 2);
    EXPECT_EQ(store.engine.lsToken.value("ue_access_token").toStdString(), store.fake.token());
}

// A failed renewal keeps the held token and is not asked again within the minute.
TEST(UberEatsToken, AFailedRenewalWaitsAMinuteAndKeepsTheHeldToken) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    // The next token request gets HTTP 500, so TokenUE fails with nothing held.
    store.fake.failNext("/oauth/v2/token", 500, "{}");
    EXPECT_FALSE(store.ue->client().TokenUE());
    for (int i = 0; i < 5; ++i)
        store.ue->refreshToken();
    // The five ticks inside the minute after the failure make no new requests.
    EXPECT_EQ(store.tokenRequests(), 1); // the failed one only
    EXPECT_TRUE(store.engine.lsToken.value("ue_access_token").isEmpty());
    EXPECT_GE(store.logLines("(UBER EATS) - Erro ao obter o token: HTTP 500"), 1);
}

TEST(UberEatsToken, AHeldTokenSurvivesAFailedRenewal) {
    REQUIRE_TEST_DATABASE();
    // First gets a valid token, then a 401 on the list to call for renewal. The renewal is
    // answered 200 with an HTML page instead of a token.
    UeStore other;
    ASSERT_TRUE(other.ue->client().TokenUE());
    const QString held = other.engine.lsToken.value("ue_access_token");
    other.fake.failNext("/v1/eats/stores/", 401, "{}");
    other.ue->poll();
    other.fake.failNext("/oauth/v2/token", 200, "<html>manutenção</html>");
    // TokenUE still reports success because the earlier token is held.
    EXPECT_TRUE(other.ue->client().TokenUE()); // still holds one
    other.ue->refreshToken();
    // Two token requests in all: the first good one and the one answered with HTML. The held token
    // is unchanged and still works for the next poll.
    EXPECT_EQ(other.tokenRequests(), 2);
    EXPECT_EQ(other.engine.lsToken.value("ue_access_token"), held);
    const std::string id = other.fake.addOrder(fixture());
    other.ue->poll(); // the held token still works
    EXPECT_EQ(other.status(id), "P");
}

TEST(UberEatsToken, SandboxCredentialsAndStoreAndTheMissingStoreId) {
    REQUIRE_TEST_DATABASE();
    // With an empty store id, the poll never lists and logs the settings error exactly once.
    UeStore store("", "");
    store.ue->refreshToken();
    store.ue->poll();
    EXPECT_EQ(store.requests("GET", "/v1/eats/stores/"), 0);
    EXPECT_EQ(store.logLines(QString::fromUtf8(
                  "(Uber Eats) - ERRO: ID Loja não preenchido em configurações.")),
              1);

    // Switching to sandbox and clearing the held token forces a new token, which the fake issues
    // with the "ue-sandbox-" prefix.
    store.ue->client().setProduction(false);
    store.engine.lsToken.setValue("ue_access_token", "");
    ASSERT_TRUE(store.ue->client().TokenUE());
    EXPECT_EQ(store.fake.token().rfind("ue-sandbox-", 0), 0u);
    const std::string id = store.fake.addOrder(fixture());
    store.ue->poll();
    // In sandbox, the list goes to the sandbox store from credentials, not to the blank configured
    // store, and the order is registered.
    EXPECT_EQ(store.requests("GET", std::string("/v1/eats/stores/") + credentials::kStoreUESandbox +
                                        "/created-orders"),
              1);
    EXPECT_EQ(store.status(id), "P");
}

// --- poll and import -------------------------------------------------------------------------

TEST(UberEatsPoll, ImportsTheFirstWorkedExampleWhole) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    // The tray balloon is counted from the poll through pollFinished; one new order should give
    // exactly one balloon with this title and text.
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    store.ue->poll();
    store.ue->pollFinished();
    ASSERT_EQ(store.status(id), "P");
    ASSERT_EQ(tray.size(), 1);
    EXPECT_EQ(tray[0][0].toString(), "Uber Eats");
    EXPECT_EQ(tray[0][1].toString(), QString::fromUtf8("Você tem um novo pedido"));

    Sql h(db::connection(), "select * from ifoodmovimento where COD=:c;");
    h.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.text("CLIENTE"), QString::fromUtf8("(Uber) Ana D'Ávila"));
    EXPECT_EQ(h.text("CODPEDIDOCURTO"), "7A3F1");
    EXPECT_EQ(h.text("CODCLIIFOOD"), "eater-9f2");
    EXPECT_EQ(h.text("DDD"), "19");
    // The phone keeps a leading space after the DDD is split off, as stored.
    EXPECT_EQ(h.text("FONE"), " 98765-4321");
    EXPECT_EQ(h.value("DATAHORAPEDIDO").toDateTime().toString("yyyy-MM-dd HH:mm:ss"),
              "2024-05-17 19:41:07");
    // The delivery time should be about an hour after now; 3500 to 3700 seconds allows for the
    // time the test takes.
    const qint64 ahead =
        QDateTime::currentDateTime().secsTo(h.value("DATAHORAENTREGA").toDateTime());
    EXPECT_GT(ahead, 3500);
    EXPECT_LT(ahead, 3700);
    // This fixture's type leaves ENTREGAR NULL; the address, document, email, notes and change
    // columns stay NULL too.
    EXPECT_TRUE(h.value("ENTREGAR").isNull());
    EXPECT_EQ(h.text("TIPOATENDIMENTO"), "E");
    for (const char* column : {"END", "NUM", "BAIRRO", "CIDADE", "UF", "CEP", "COMPL", "NDOC",
                               "EMAIL", "CLIENTENOVO", "OBS", "TROCO"})
        EXPECT_TRUE(h.value(column).isNull()) << column;
    // Worked example: products 25.50 plus service 5.00 make VALOR 30.50, and minus the 3.00
    // discount give VALORPAGO 27.50, the same amount as the single payment below.
    EXPECT_DOUBLE_EQ(h.value("PRODUTOS").toDouble(), 25.50);
    EXPECT_DOUBLE_EQ(h.value("SERVICO").toDouble(), 5.00);
    EXPECT_DOUBLE_EQ(h.value("DESCONTO").toDouble(), 3.00);
    EXPECT_DOUBLE_EQ(h.value("VALOR").toDouble(), 30.50);
    EXPECT_DOUBLE_EQ(h.value("VALORPAGO").toDouble(), 27.50);

    Sql lines(db::connection(),
              "select * from ifooddetmovimento where CODMOV=:c order by CODITEM;");
    lines.bind(":c", store.cod(id)).exec();
    // One item becomes exactly one line: a product ("P") with menu code 402, no parent (CODPAI 0)
    // and IFOOD 'N'.
    ASSERT_TRUE(lines.next());
    EXPECT_EQ(lines.text("NOME"), "X-Salada");
    EXPECT_DOUBLE_EQ(lines.value("VALOR").toDouble(), 25.50);
    EXPECT_DOUBLE_EQ(lines.value("QUANT").toDouble(), 1.0);
    EXPECT_EQ(lines.text("CODCARDAPIO"), "402");
    EXPECT_EQ(lines.text("TIPO"), "P");
    EXPECT_EQ(lines.text("IFOOD"), "N");
    EXPECT_EQ(lines.text("PLATAFORMA"), "UE");
    EXPECT_EQ(lines.value("CODPAI").toInt(), 0);
    EXPECT_FALSE(lines.next());

    Sql pay(db::connection(), "select * from ifoodpagamentos where CODMOV=:c;");
    pay.bind(":c", store.cod(id)).exec();
    // The single cash payment is stored as code 1, not prepaid, as installment 1 with no change.
    ASSERT_TRUE(pay.next());
    EXPECT_EQ(pay.text("NOME"), "DINHEIRO");
    EXPECT_EQ(pay.text("CODE"), "1");
    EXPECT_DOUBLE_EQ(pay.value("VALOR").toDouble(), 27.50);
    EXPECT_DOUBLE_EQ(pay.value("VALORPAGO").toDouble(), 27.50);
    EXPECT_EQ(pay.text("PREPAGO"), "N");
    EXPECT_EQ(pay.value("CODPAGPARVELA").toInt(), 1);
    EXPECT_DOUBLE_EQ(pay.value("TROCO").toDouble(), 0.0);
    EXPECT_EQ(pay.text("PLATAFORMA"), "UE");
    EXPECT_FALSE(pay.next());
    // The raw document is kept once, and the JSON dump is logged once.
    EXPECT_EQ(store.rawJson(id), 1);
    EXPECT_EQ(store.logLines("---------- JSON -------------"), 1);

    // Nothing new at the next poll: no second fetch, no balloon.
    store.ue->poll();
    store.ue->pollFinished();
    EXPECT_EQ(tray.size(), 1);
    EXPECT_EQ(store.fetches(id), 1);
}

// A delivery by the restaurant: the address from the geocoding service by position, the unit
// and notes, the taxpayer number, the modifiers, the promotions and the cash note.
TEST(UberEatsPoll, ImportsADeliveryByTheRestaurantWithItsLookups) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string id = store.fake.addOrder(fixture("restaurant-delivery.json"));
    // Records what is sent to the JSON pane so the formatted text can be checked at the end.
    QSignalSpy pane(&store.engine, &Engine::jsonShown);
    store.ue->poll();
    ASSERT_EQ(store.status(id), "P");

    Sql h(db::connection(), "select * from ifoodmovimento where COD=:c;");
    h.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.text("ENTREGAR"), "S");
    EXPECT_EQ(h.text("NUM"), "1250");
    EXPECT_EQ(h.text("END"), QString::fromUtf8("R. Barão de Jaguara"));
    EXPECT_EQ(h.text("BAIRRO"), "Centro");
    EXPECT_EQ(h.text("CIDADE"), "Campinas");
    EXPECT_EQ(h.text("UF"), "SP");
    EXPECT_EQ(h.text("CEP"), "13015-002");
    EXPECT_EQ(h.text("COMPL"), "Apto 42");
    EXPECT_EQ(h.text("REFERENCIA"), QString::fromUtf8("Portão \"azul\""));
    EXPECT_EQ(h.text("NDOC"), FakeUberEats::kCpf);
    // The cash note comes first in OBS, followed by a carriage return and the customer's note.
    EXPECT_EQ(h.text("OBS"), "Receber do Cliente: R$27,50\rSem cebola");
    // PRODUTOS is taken from the subtotal that the fixture sends as text, not from the line values
    // summed.
    EXPECT_DOUBLE_EQ(h.value("PRODUTOS").toDouble(), 66.15); // sent as text
    EXPECT_DOUBLE_EQ(h.value("DESCONTO").toDouble(), 15.00); // the unknown type adds nothing
    // VALOR 71.15 minus DESCONTO 15.00 gives VALORPAGO 56.15, which is also the payment's VALOR
    // checked below.
    EXPECT_DOUBLE_EQ(h.value("VALOR").toDouble(), 71.15);
    EXPECT_DOUBLE_EQ(h.value("VALORPAGO").toDouble(), 56.15);
    EXPECT_EQ(h.value("DATAHORAPEDIDO").toDateTime().toString("yyyy-MM-dd HH:mm:ss"),
              "2024-05-17 09:05:00");

    Sql lines(db::connection(),
              "select * from ifooddetmovimento where CODMOV=:c order by CODITEM;");
    lines.bind(":c", store.cod(id)).exec();
    // First line: the item with quantity 3 and its note. Its COD is kept to check the modifier's
    // CODPAI.
    ASSERT_TRUE(lines.next());
    const qlonglong itemCod = lines.value("COD").toLongLong();
    EXPECT_DOUBLE_EQ(lines.value("VALOR").toDouble(), 66.00);
    EXPECT_DOUBLE_EQ(lines.value("QUANT").toDouble(), 3.0);
    EXPECT_EQ(lines.text("OBS"), "bem gelado");
    // The modifier line is a "C" line that points to its item through CODPAI; its value does not
    // multiply in its own quantity, and its IFOOD column stays NULL.
    ASSERT_TRUE(lines.next());
    EXPECT_EQ(lines.value("CODITEM").toInt(), 2);
    EXPECT_EQ(lines.text("NOME"), "Granola");
    EXPECT_DOUBLE_EQ(lines.value("VALOR").toDouble(), 6.00); // its own quantity left out
    EXPECT_DOUBLE_EQ(lines.value("QUANT").toDouble(), 6.0);
    EXPECT_EQ(lines.text("CODCARDAPIO"), "511");
    EXPECT_EQ(lines.text("TIPO"), "C");
    EXPECT_EQ(lines.value("CODPAI").toLongLong(), itemCod);
    EXPECT_TRUE(lines.value("IFOOD").isNull());
    ASSERT_TRUE(lines.next());
    // The third line is worth 0.15: 5 centavos times the item's quantity of 3.
    EXPECT_EQ(lines.value("CODITEM").toInt(), 3);
    EXPECT_DOUBLE_EQ(lines.value("VALOR").toDouble(), 0.15); // 5 centavos x 3
    EXPECT_FALSE(lines.next());
    EXPECT_DOUBLE_EQ(
        value("select VALOR from ifoodpagamentos where CODMOV=:k0;", {store.cod(id)}).toDouble(),
        56.15);

    // The services were asked as they expect.
    bool geocoded = false, decrypted = false;
    // Checks how the lookup services were called: geocoding by latitude,longitude with a key, and
    // the taxpayer service with a JSON body whose ciphertext keeps its "+/=" characters.
    for (const auto& r : store.fake.requests()) {
        if (r.path == "/maps/api/geocode/json") {
            geocoded = true;
            // The first 31 characters cover the position and the start of the key only.
            EXPECT_EQ(r.query.substr(0, 31), "address=-22.9056,-47.0608&key=A");
        }
        if (r.path == "/api/v1/cpfTaxID") {
            decrypted = true;
            const Json body = Json::parse(r.body);
            EXPECT_EQ(body, (Json{{"key", "k-01"}, {"ciphertext", "c1ph3r+/="}}));
            EXPECT_EQ(r.header("Content-Type"), "application/json");
        }
    }
    EXPECT_TRUE(geocoded);
    EXPECT_TRUE(decrypted);
    // The pane's last text should be for the Uber Eats pane and include the looked-up city and the
    // modifiers heading.
    ASSERT_FALSE(pane.isEmpty());
    EXPECT_EQ(pane.last()[0].value<JsonPane>(), JsonPane::UE);
    EXPECT_TRUE(pane.last()[1].toString().contains("Campinas"));
    EXPECT_TRUE(pane.last()[1].toString().contains("Complementos"));
}

// The services failing or finding little never fail the import; an error page is never a CPF.
TEST(UberEatsPoll, LookupsThatFailOrFindLittleLeaveTheirColumnsEmpty) {
    REQUIRE_TEST_DATABASE();
    // Each case changes the fake or the order, then gives the six expected address columns in
    // select order and the expected NDOC, where nullptr means NULL.
    struct Case {
        const char* name;
        std::function<void(FakeUberEats&, Json&)> setUp;
        std::vector<const char*> address; // NUM END BAIRRO CIDADE UF CEP
        const char* ndoc;                 // nullptr: NULL
    };
    const std::vector<Case> cases = {
        {"place id, three components",
         [](FakeUberEats& f, Json& o) {
             f.setPlaceComponents({"88", "Av. Norte Sul", "Cambuí"});
             // A location given by place id instead of position; the id carries query-reserved
             // characters, and only the three components returned fill the columns.
             o["eater"]["delivery"]["location"] = {{"type", "GOOGLE_PLACE"},
                                                   {"google_place_id", "ChIJ&x=1"}};
         },
         {"88", "Av. Norte Sul", "Cambuí", "", "", ""},
         FakeUberEats::kCpf},
        {"zero results",
         [](FakeUberEats& f, Json&) {
             f.failNext("/maps/api/geocode", 200, R"({"status":"ZERO_RESULTS","results":[]})");
         },
         {"", "", "", "", "", ""},
         FakeUberEats::kCpf},
        {"taxpayer service error page",
         [](FakeUberEats& f, Json&) {
             // The taxpayer service answers with an HTML error page; NDOC must end up an empty
             // string, not that page.
             f.failNext("/api/v1/cpfTaxID", 500, "<html><body>Internal \"Error\"</body></html>");
         },
         {"1250", "R. Barão de Jaguara", "Centro", "Campinas", "SP", "13015-002"},
         ""},
        {"no cpf in the order",
         [](FakeUberEats&, Json& o) { o["eater"].erase("cpf_tax_id"); },
         {"1250", "R. Barão de Jaguara", "Centro", "Campinas", "SP", "13015-002"},
         nullptr},
    };
    // Each case uses a fresh store and database and its own "lookup-N" id, so no case sees
    // another's rows.
    int n = 0;
    for (const Case& c : cases) {
        UeStore store;
        store.ue->refreshToken();
        Json order = withId(fixture("restaurant-delivery.json"), "lookup-" + std::to_string(++n));
        c.setUp(store.fake, order);
        const std::string id = store.fake.addOrder(order);
        store.ue->poll();
        ASSERT_EQ(store.status(id), "P") << c.name;
        Sql h(db::connection(), "select NUM, END, BAIRRO, CIDADE, UF, CEP, NDOC from "
                                "ifoodmovimento where COD=:c;");
        h.bind(":c", store.cod(id)).exec();
        ASSERT_TRUE(h.next());
        // Columns 0 to 5 are compared to the address array; column 6 is NDOC.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(h.value(i).toString(), QString::fromUtf8(c.address[size_t(i)]))
                << c.name << " " << i;
        if (c.ndoc) {
            EXPECT_EQ(h.value(6).toString(), QString(c.ndoc)) << c.name;
        } else {
            EXPECT_TRUE(h.value(6).isNull()) << c.name;
        }
    }
}

// The same order twice in one list, and two polls overlapping on a slow list: one row, one
// fetch. An order no longer CREATED, and an archived one still listed, are never registered.
TEST(UberEatsPoll, TheSameOrderIsRegisteredOnce) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    // One order already ACCEPTED and one whose id is already in the archive table with status F;
    // neither may be registered or fetched.
    const std::string accepted = store.fake.addOrder(withId(fixture(), "ja-aceito"));
    store.fake.setState(accepted, "ACCEPTED");
    const std::string archived = store.fake.addOrder(withId(fixture(), "arquivado"));
    execSql(db::connection(),
            "insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
            "(9000, 'arquivado', 'UE', 'F');");
    // The fake lists every order twice, and the first list answer is held for a second. The second
    // call starts 200 ms later, while the first is still waiting, so the two calls overlap.
    store.fake.setListTwice(true);
    store.fake.delayNext("/v1/eats/stores/", std::chrono::milliseconds(1000));
    QList<qlonglong> first, second;
    std::thread other([&] { first = store.ue->ListarPedidosUE(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second = store.ue->ListarPedidosUE();
    other.join();
    // Between the two overlapping calls only one order is returned, with one row, one fetch and
    // one line.
    EXPECT_EQ(first.size() + second.size(), 1);
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.fetches(id), 1);
    EXPECT_EQ(store.lines(id), 1);
    EXPECT_EQ(store.rows(accepted), 0);
    EXPECT_EQ(store.rows(archived), 0);
    EXPECT_EQ(store.fetches(archived), 0);
}

// A failed fetch, then a truncated one: only the "X" row stays (no lines, payment or raw
// document, no list entry); the next poll imports the order whole, once.
TEST(UberEatsPoll, AFailedFetchLeavesThePlaceholderAndIsImportedLater) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string a = store.fake.addOrder(withId(fixture(), "pedido-a"));
    const std::string b = store.fake.addOrder(withId(fixture(), "pedido-b"));
    // The first fetch of pedido-a fails; the list goes on with pedido-b, and pedido-a keeps only
    // its "X" placeholder.
    store.fake.failNext("/v2/eats/order/pedido-a", 500, "{}");
    EXPECT_EQ(store.ue->ListarPedidosUE().size(), 1); // b goes on
    EXPECT_EQ(store.status(a), "X");
    EXPECT_EQ(store.status(b), "P");
    // A malformed body still imports nothing and leaves the placeholder without lines, payments or
    // raw document.
    store.fake.malformNext("/v2/eats/order/pedido-a");
    EXPECT_TRUE(store.ue->ListarPedidosUE().isEmpty());
    EXPECT_EQ(store.status(a), "X");
    EXPECT_EQ(store.lines(a), 0);
    EXPECT_EQ(store.payments(a), 0);
    EXPECT_EQ(store.rawJson(a), 0);
    // The third list fetches pedido-a whole and turns the placeholder into a "P" row, still one
    // row.
    EXPECT_EQ(store.ue->ListarPedidosUE().size(), 1);
    EXPECT_EQ(store.status(a), "P");
    EXPECT_EQ(store.rows(a), 1);
    EXPECT_EQ(store.lines(a), 1);
    EXPECT_EQ(store.payments(a), 1);
    EXPECT_EQ(store.rawJson(a), 1);
}

// Bad order documents: nothing but the "X" row stays, the poll logs it and imports the order at
// the next poll; the box about each order is shown once.
TEST(UberEatsPoll, BadOrderAnswersAreRetriedAtTheNextPoll) {
    REQUIRE_TEST_DATABASE();
    using Spoil = std::function<std::string(const std::string&)>; // the bad body for this id
    // Builds a spoiler that removes one member; "sub_total.amount" is the nested amount under
    // payment charges, and every other name is a top-level member.
    const auto without = [](const char* member) {
        return [member](const std::string& id) {
            Json o = withId(fixture(), id);
            if (std::string(member) == "sub_total.amount")
                o["payment"]["charges"]["sub_total"].erase("amount");
            else
                o.erase(member);
            return o.dump();
        };
    };
    // Each body must be refused: a document for another id, a state other than CREATED, a missing
    // required member, items that are not a list, an item with no quantity, or a body that is not
    // an object.
    const std::vector<std::pair<const char*, Spoil>> cases = {
        {"another order", [](const std::string&) { return withId(fixture(), "outro").dump(); }},
        {"already accepted",
         [](const std::string& id) {
             Json o = withId(fixture(), id);
             o["current_state"] = "ACCEPTED";
             return o.dump();
         }},
        {"no placed_at", without("placed_at")},
        {"no type", without("type")},
        {"no sub_total.amount", without("sub_total.amount")},
        {"items not a list",
         [](const std::string& id) {
             Json o = withId(fixture(), id);
             o["cart"]["items"] = 7;
             return o.dump();
         }},
        {"item without quantity",
         [](const std::string& id) {
             Json o = withId(fixture(), id);
             o["cart"]["items"][0].erase("quantity");
             return o.dump();
         }},
        {"not an object", [](const std::string&) { return std::string("[1,2]"); }},
    };
    UeStore store;
    store.ue->refreshToken();
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    int n = 0;
    for (const auto& [name, spoil] : cases) {
        const std::string id =
            store.fake.addOrder(withId(fixture(), "ruim-" + std::to_string(++n)));
        // The same spoiled body is served on two polls, so each order is refused twice and logged
        // twice.
        for (int i = 0; i < 2; ++i) {
            store.fake.failNext("/v2/eats/order/" + id, 200, spoil(id));
            store.ue->ListarPedidosUE();
        }
        EXPECT_EQ(store.status(id), "X") << name;
        EXPECT_EQ(store.lines(id), 0) << name;
        EXPECT_EQ(store.payments(id), 0) << name;
        EXPECT_EQ(store.rawJson(id), 0) << name;
        EXPECT_EQ(
            store.logLines(QString::fromUtf8("Não foi possivel importar o pedido ") + q(id) + ":"),
            2)
            << name;
        // With no spoiled answer queued, the fake serves the real document and the order is
        // imported whole.
        store.ue->ListarPedidosUE();
        EXPECT_EQ(store.status(id), "P") << name;
        EXPECT_EQ(store.rows(id), 1) << name;
        EXPECT_EQ(store.lines(id), 1) << name;
        // Moving the order out of CREATED keeps it off the next case's lists.
        store.fake.setState(id, "ACCEPTED"); // off the list of five
    }
    // Queued signals are delivered first; there should be one box per order even though each was
    // refused twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.size(), int(cases.size()));
}

TEST(UberEatsPoll, BadListAnswersImportNothing) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    // Each bad list answer must import nothing: a body that is not JSON, orders not a list, a bare
    // array, HTTP 500, and an order without an id.
    for (const std::pair<int, std::string>& answer : std::vector<std::pair<int, std::string>>{
             {200, "não é json"},
             {200, R"({"orders":7})"},
             {200, R"([{"id":"x"}])"},
             {500, R"({"orders":[]})"},
             {200, R"({"orders":[{"current_state":"CREATED"}]})"}}) {
        store.fake.failNext("/v1/eats/stores/", answer.first, answer.second);
        EXPECT_TRUE(store.ue->ListarPedidosUE().isEmpty()) << answer.second;
        EXPECT_EQ(store.rows(id), 0) << answer.second;
    }
    // After the bad answers, a good list imports the waiting order.
    EXPECT_EQ(store.ue->ListarPedidosUE().size(), 1);
}

// A server that hangs: the poll gives up within the request time-out and imports nothing.
TEST(UberEatsPoll, AHungListEndsWithinTheTimeOut) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    // The list is held for 40 seconds, but the call must return within 15 seconds with nothing
    // imported; the next call imports normally.
    store.fake.delayNext("/v1/eats/stores/", std::chrono::seconds(40));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(store.ue->ListarPedidosUE().isEmpty());
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_EQ(store.rows(id), 0);
    EXPECT_EQ(store.ue->ListarPedidosUE().size(), 1);
}

// --- the pure mapping ----------------------------------------------------------------------

TEST(UberEatsImport, CentavosReadOneDigitAmountsAsHundredths) {
    // Whole numbers and numeric strings are centavos: 5 gives 0.05 and 2550 gives 25.50. Text that
    // is not a number, and null, give no value.
    const struct {
        Json value;
        std::optional<double> expected;
    } cases[] = {{5, 0.05},     {"5", 0.05}, {-5, -0.05}, {2550, 25.50}, {"2550", 25.50},
                 {-300, -3.00}, {0, 0.0},    {100, 1.00}, {"abc", {}},   {Json(nullptr), {}}};
    for (const auto& c : cases) {
        const auto got = centavos(Json{{"amount", c.value}}, "amount");
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value.dump();
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.value.dump();
        }
    }
}

TEST(UberEatsImport, TypesCodesAndChange) {
    REQUIRE_TEST_DATABASE();
    // Calls the mapping straight, with a -03:00 offset and a fixed now. Log lines are gathered
    // instead of written.
    TestDatabase database;
    const QSqlDatabase db = db::connection();
    const QDateTime now = QDateTime::currentDateTime();
    QStringList logs;
    const auto map = [&](const Json& order) {
        return GetPedidoUE(db, order, q(order["id"].get<std::string>()), "{}", "-03:00", now, {},
                           [&](const QString& l) { logs << l; });
    };
    // Returns the value of the first column with this name, or an invalid QVariant when there is
    // none.
    const auto column = [](const Columns& cols, const char* name) {
        for (const auto& [n, v] : cols)
            if (n == name)
                return v;
        return QVariant();
    };
    // Only a delivery by the restaurant gives "S" and only a pick-up gives "N"; the other types
    // leave ENTREGAR empty.
    for (const auto& [type, entregar] :
         std::vector<std::pair<const char*, const char*>>{{"DELIVERY_BY_RESTAURANT", "S"},
                                                          {"PICK_UP", "N"},
                                                          {"DINE_IN", ""},
                                                          {"DELIVERY_BY_UBER", ""}}) {
        Json order = fixture();
        order["type"] = type;
        EXPECT_EQ(column(map(order).header, "ENTREGAR").toString(), QString(entregar)) << type;
    }

    // Codes that are not whole numbers are unknown products, never looked up.
    for (const auto& [code, stored, tipo] :
         std::vector<std::tuple<Json, int, const char*>>{{"402", 402, "P"},
                                                         {" 402 ", 402, "P"},
                                                         {"12abc", 0, "X"},
                                                         {"", 0, "X"},
                                                         {Json(nullptr), 0, "X"},
                                                         {"99999999999", 0, "X"},
                                                         {"-3", 0, "X"}}) {
        Json order = fixture();
        if (code.is_null())
            order["cart"]["items"][0].erase("external_data");
        else
            order["cart"]["items"][0]["external_data"] = code;
        const OrderDocument doc = map(order);
        EXPECT_EQ(column(doc.lines[0], "CODCARDAPIO").toInt(), stored) << code.dump();
        EXPECT_EQ(column(doc.lines[0], "TIPO").toString(), QString(tipo)) << code.dump();
    }
    // The bad code appears in the log.
    EXPECT_FALSE(logs.filter("12abc").isEmpty());

    // Change: payment.change in centavos; the payment's TROCO is total + changeFor.
    Json change = fixture();
    change["payment"]["change"] = 250;
    change["payment"]["changeFor"] = "50";
    change["total"] = 27.5;
    const OrderDocument doc = map(change);
    EXPECT_DOUBLE_EQ(column(doc.header, "TROCO").toDouble(), 2.50);
    EXPECT_DOUBLE_EQ(column(doc.payments[0], "TROCO").toDouble(), 77.5);
}

// --- the support re-import -------------------------------------------------------------------

TEST(UberEatsImportTest, PastedDocumentsImportOnceAndBadOnesExplain) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    const std::string id = fixture()["id"];
    // Truncated JSON, an array, and an object without an id must each fail with an explanation.
    for (const char* bad : {"{\"id\":", "[]", R"({"display_id":"1"})"}) {
        const TestImportResult r = store.ue->importTest("TESTE", bad, {});
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_FALSE(r.error.isEmpty()) << bad;
    }
    Json stale = fixture();
    stale.erase("placed_at");
    // A document without placed_at is refused with a message that names the member, and no row is
    // left.
    const TestImportResult refused = store.ue->importTest("TESTE", q(stale.dump()), {});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains("placed_at"));
    EXPECT_EQ(store.rows(id), 0); // nothing left behind

    const QString text = q(fixture().dump());
    const TestImportResult first = store.ue->importTest("TESTE", text, {});
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.cod, store.cod(id));
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(
        value("select CODPEDIDOCURTO from ifoodmovimento where COD=:k0;", {first.cod}).toString(),
        "7A3F1");
    // Pasting the same text again returns the same COD without adding rows, lines or payments. The
    // marketplace is never asked for the order.
    const TestImportResult second = store.ue->importTest("TESTE", text, {});
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.cod, first.cod);
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.lines(id), 1);
    EXPECT_EQ(store.payments(id), 1);
    EXPECT_EQ(store.fetches(id), 0); // the marketplace is never asked
}

// --- actions through the desk and the monitor ----------------------------------------------

TEST(UberEatsFlow, AutoAcceptIsRecordedOnlyWhenAnswered2xx) {
    REQUIRE_TEST_DATABASE();
    // Automatic acceptance is turned on through the extra settings section.
    UeStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    store.ue->refreshToken();
    const std::string refused = store.fake.addOrder(withId(fixture(), "recusado"));
    const std::string accepted = store.fake.addOrder(withId(fixture(), "aceito"));
    // The accept for "recusado" gets HTTP 500, so that order stays "P" and the fake keeps it
    // CREATED. The other is accepted and recorded as "A".
    store.fake.failNext("/v1/eats/orders/recusado", 500, "{}");
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    store.ue->poll();
    store.ue->pollFinished();
    // Waits up to 20 seconds for both accept attempts to finish.
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 2; }, 20000));
    EXPECT_EQ(store.status(refused), "P");
    EXPECT_EQ(store.status(accepted), "A");
    const auto sent = store.fake.actionsFor(accepted);
    ASSERT_EQ(sent.size(), 1u);
    // The accepted order got exactly one accept action, with reason "accepted".
    EXPECT_EQ(sent[0].first, "accept_pos_order");
    EXPECT_EQ(sent[0].second, (Json{{"reason", "accepted"}}));
    EXPECT_EQ(store.fake.state(refused), "CREATED");
    EXPECT_GE(store.logLines("(UBER EATS) Falha ao realizar ação, erro: HTTP 500"), 1);
}

// An item without a code: the desk refuses the order there with the fixed explanation and
// keeps it pending; no accept is sent.
TEST(UberEatsFlow, AnItemWithoutCodeIsDeniedNotAccepted) {
    REQUIRE_TEST_DATABASE();
    UeStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    store.ue->refreshToken();
    Json order = fixture();
    // With the item's external code removed, the order is denied instead of accepted.
    order["cart"]["items"][0].erase("external_data");
    const std::string id = store.fake.addOrder(order);
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    store.ue->poll();
    store.ue->pollFinished();
    // Waits for the deny to reach the fake, then delivers queued signals so the operator box can
    // be seen.
    ASSERT_TRUE(vornic::test::waitUntil([&] { return !store.fake.actionsFor(id).empty(); }));
    QCoreApplication::processEvents();
    const auto sent = store.fake.actionsFor(id);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "deny_pos_order");
    EXPECT_EQ(sent[0].second,
              (Json{{"reason", {{"explanation", UberEatsClient::kDenyExplanation}}}}));
    // The order stays pending, and its line keeps menu code 0.
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(value("select CODCARDAPIO from ifooddetmovimento where CODMOV=:k0;", {store.cod(id)})
                  .toInt(),
              0);
    bool told = false;
    for (const auto& box : boxes)
        told |= box[0].toString().contains(QString::fromUtf8("não possui código no item"));
    EXPECT_TRUE(told);
}

TEST(UberEatsFlow, AFailedStartIsSentAgainAndTheCloseSendsDeliveredTwice) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string id = store.fake.addOrder(fixture());
    ASSERT_EQ(store.ue->ListarPedidosUE().size(), 1);
    const QString code = q(id);
    // Puts the order in "C" and adds an open sale linked to it with STATUSIFOOD 'I', which the
    // monitor picks up.
    execSql(db::connection(), "update ifoodmovimento set STATUS='C' where CODPEDIDO=:c;",
            {{":c", code}});
    Sql sale(db::connection(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, "
                               "ABERTO, TIPOATENDIMENTO) values (:c, 'T', 'I', 'S', 'E');");
    sale.bind(":c", code).exec();
    const qlonglong saleCod = sale.lastInsertId();
    // One monitor pass: run it, wait until nothing is in flight and no job is active, then deliver
    // queued signals.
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
    // The first start request gets HTTP 500; the sale and the row keep their states, and the next
    // pass sends it again.
    store.fake.failNext("/v1/eats/orders/", 500, "{}");
    pass();
    EXPECT_EQ(saleIfood(), "I");
    EXPECT_EQ(store.status(id), "C");
    pass();
    EXPECT_EQ(saleIfood(), "T");
    EXPECT_EQ(store.status(id), "T");
    const auto started = store.fake.actionsFor(id);
    // The fake records one started action, whose body carries the status and the delivery-status
    // scope.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].second, (Json{{"status", "started"},
                                       {"scope", "eats.store.orders.restaurantdelivery.status"}}));

    // Closing the sale makes the next pass send delivered twice and archive the row.
    execSql(db::connection(), "update movimento set ABERTO='N' where COD=:c;", {{":c", saleCod}});
    pass();
    EXPECT_EQ(store.actions(id), (std::vector<std::string>{"started", "delivered", "delivered"}));
    EXPECT_EQ(store.rows(id), 0); // archived
}

TEST(UberEatsFlow, CancelBodiesAreJsonAndTheManualCancelUsesTheLastReasons) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string a = store.fake.addOrder(withId(fixture(), "cancelar-a"));
    const std::string b = store.fake.addOrder(withId(fixture(), "cancelar-b"));
    const std::string c = store.fake.addOrder(withId(fixture(), "cancelar-c"));
    // Quotes, backslash and accented text must come through exact in the JSON details.
    store.ue->cancel(OrderRef{0, q(a), {}, "UE"},
                     {"CANCEL", "OUT_OF_ITEMS", QString::fromUtf8("Sem \"gelo\" \\ pão"), {}, {}});
    store.ue->cancel(OrderRef{0, q(b), {}, "UE"}, {"CANCEL", "OTHER", "", {}, {}});
    // The manual cancel of c is sent with the reasons from b, the last ones given: OTHER and empty
    // details.
    store.ue->manualAction("CANCEL", q(c));
    ASSERT_EQ(store.fake.actionsFor(a).size(), 1u);
    EXPECT_EQ(store.fake.actionsFor(a)[0].second,
              (Json{{"reason", "OUT_OF_ITEMS"}, {"details", "Sem \"gelo\" \\ pão"}}));
    EXPECT_EQ(store.fake.actionsFor(b)[0].second, (Json{{"reason", "OTHER"}, {"details", ""}}));
    EXPECT_EQ(store.fake.actionsFor(c)[0].second, (Json{{"reason", "OTHER"}, {"details", ""}}));
    EXPECT_EQ(store.fake.state(a), "CANCELED");

    // Every code of the logs window, and nothing for an unknown one.
    for (const auto& [action, resource] : std::vector<std::pair<const char*, const char*>>{
             {"ACCEPT", "accept_pos_order"},
             {"DENY", "deny_pos_order"},
             {"CANCEL", "cancel"},
             {"STARTED", "restaurantdelivery/status"},
             {"ARRIVING", "restaurantdelivery/status"},
             {"DELIVERED", "restaurantdelivery/status"},
             {"READY", ""}})
        EXPECT_EQ(UberEatsClient::actionRequest(action, {}, {}).first, resource) << action;
    EXPECT_FALSE(store.ue->client().UberEatsAcoes("READY", q(a)));
    EXPECT_FALSE(store.ue->client().UberEatsAcoes("ACCEPT", "  "));
}

TEST(UberEatsFlow, DescriptorPlacesUberEatsAndItsCapabilities) {
    // Checks the descriptor's code, log list, manual-action tab and capability flags; no database
    // is needed.
    const PlatformDescriptor d = descriptor();
    EXPECT_EQ(d.code, "UE");
    EXPECT_EQ(d.logList, LogList::UE);
    EXPECT_EQ(d.manualActionTabs, QList<LogList>{LogList::UE});
    EXPECT_TRUE(d.hasToken);
    EXPECT_TRUE(d.sendsConcluded);
    EXPECT_TRUE(d.readyWithoutAction);
}

// Uber Eats keeps the document of an order it cancelled, in the state CANCELED: a confirmation it
// refuses for that reason is told apart from any other refusal, and an order it did not cancel, or
// does not know, is never taken for a cancelled one.
TEST(UberEatsActions, AnOrderTheMarketplaceCancelledIsToldApart) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string kept = store.fake.addOrder(withId(fixture(), "mantido"));
    const std::string gone = store.fake.addOrder(withId(fixture(), "desistido"));
    // The fake cancels "desistido" on the marketplace side before it is confirmed.
    ASSERT_EQ(store.fake.cancelByMarketplace(gone), FakeUberEats::MarketplaceCancel::BeforeConfirm);
    const OrderRef keptRef{0, q(kept), {}, "UE"};
    const OrderRef goneRef{0, q(gone), {}, "UE"};
    // Confirming the cancelled order fails, and it is reported as cancelled there. The kept order
    // and an unknown id are not.
    EXPECT_FALSE(store.ue->confirm(goneRef));
    EXPECT_TRUE(store.ue->cancelledThere(goneRef));
    EXPECT_FALSE(store.ue->cancelledThere(keptRef));
    EXPECT_FALSE(store.ue->cancelledThere(OrderRef{0, "desconhecido", {}, "UE"}));
    // Confirming the kept order succeeds and does not make it read as cancelled.
    EXPECT_TRUE(store.ue->confirm(keptRef));
    EXPECT_FALSE(store.ue->cancelledThere(keptRef));
}

// Listed and registered, its fetch failed, then cancelled by Uber Eats before the next poll (and
// so no longer listed): the placeholder is closed as refused instead of staying for good. One
// still listed is imported; one no longer listed but not cancelled waits.
TEST(UberEatsPoll, APlaceholderUberEatsCancelledIsClosedAsRefused) {
    REQUIRE_TEST_DATABASE();
    UeStore store;
    store.ue->refreshToken();
    const std::string gone = store.fake.addOrder(withId(fixture(), "desistido"));
    const std::string kept = store.fake.addOrder(withId(fixture(), "mantido"));
    const std::string elsewhere = store.fake.addOrder(withId(fixture(), "aceito-fora"));
    // Every fetch fails, so all three orders are left as "X" placeholders.
    for (const std::string& id : {gone, kept, elsewhere})
        store.fake.failNext("/v2/eats/order/" + id, 500, "{}");
    store.ue->ListarPedidosUE();
    for (const std::string& id : {gone, kept, elsewhere})
        ASSERT_EQ(store.status(id), "X") << id;

    // One order is cancelled by the marketplace and another moves to ACCEPTED, so neither is
    // listed again.
    ASSERT_EQ(store.fake.cancelByMarketplace(gone), FakeUberEats::MarketplaceCancel::BeforeConfirm);
    store.fake.setState(elsewhere, "ACCEPTED");
    store.ue->ListarPedidosUE();
    // The cancelled one is closed as refused with no lines, the still-listed one is imported, and
    // the accepted one stays "X".
    EXPECT_EQ(store.status(gone), "R");
    EXPECT_EQ(store.lines(gone), 0);
    EXPECT_EQ(store.status(kept), "P");
    EXPECT_EQ(store.status(elsewhere), "X");
    EXPECT_EQ(store.logLines("Pedido desistido cancelado na plataforma antes de ser importado"), 1);
    // Another list neither logs the cancellation again nor removes the refused row.
    store.ue->ListarPedidosUE();
    EXPECT_EQ(store.rows(gone), 1);
    EXPECT_EQ(store.logLines("Pedido desistido cancelado na plataforma antes de ser importado"), 1);
}
