// Amo Delivery against its fake API and the private MariaDB: the list poll with its light, the
// fetch-first registration and the whole-order import, the worked examples of the mapping, the
// status changes through the desk and the monitor, the support re-import, and bad answers.
#include "app/Engine.h"
#include "connectors/amodelivery/AmoDeliveryConnector.h"
#include "connectors/amodelivery/AmoDeliveryImport.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeAmoDelivery.h"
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
#include <optional>
#include <thread>

using namespace vornic;
using namespace vornic::amodelivery;
using vornic::sandbox::FakeAmoDelivery;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;
using Json = nlohmann::ordered_json;

namespace {

// Each call reopens and reparses the fixture file, so every test and every table case below starts
// from an unmodified copy of the sample order.
Json fixture() {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/amodelivery/order.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Json::parse(file.readAll().toStdString());
}

// Takes the order by value, so the caller's copy is untouched; overwriting _id lets several orders
// built from the one fixture live side by side in the fake under distinct ids.
Json withId(Json order, const std::string& id) {
    order["_id"] = id;
    return order;
}

// Runs a query on the shared connection and returns the first column of the first row, or an
// invalid QVariant when there is no row. Keys are bound by position as :k0, :k1 and so on, so the
// SQL must name its placeholders that way.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// With no row, value() gives an invalid QVariant, which toInt turns into 0, so a missing row reads
// as a count of zero.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Linear search of a mapped column list by name that returns the first match. An absent column
// gives an invalid QVariant, so here an absent column and a NULL both test as null.
QVariant column(const Columns& cols, const char* name) {
    for (const auto& [n, v] : cols)
        if (n == name)
            return v;
    return QVariant();
}

// One store linked to the fake; the connector is built on an Engine that is not started, so
// every call runs on the test's thread.
struct AdStore {
    // Members are built top to bottom and torn down in reverse, so the database and working
    // directory exist before the engine and connector and outlive them.
    TestDatabase database;
    WorkDir dir;
    // The API the connector talks to. It is started in the constructor before its URL is written
    // into the settings file.
    FakeAmoDelivery fake;
    Engine engine;
    // Non-owning pointer to the connector returned by the engine's connector list; null until the
    // constructor adds it.
    AmoDeliveryConnector* ad = nullptr;

    // The steps run in a fixed order: the fake listens before its URL goes into Setup.ini, the
    // token row is written before OpenSettingsRow reads the settings, and the connector is added
    // before that read. extraIni is prepended so a test can add sections such as [GERAL].
    explicit AdStore(const QByteArray& extraIni = "") {
        fake.start();
        // Sets a -03:00 time offset, enables the connector with HABILITARAD=S, and points its
        // endpoint at the fake's URL.
        dir.write("Setup.ini", extraIni +
                                   "[CONFIG]\nFUSO=-03:00\n[AMODELIVERY]\nHABILITARAD=S\n"
                                   "[ENDPOINTS]\nAMODELIVERY=" +
                                   QByteArray::fromStdString(fake.apiUrl()) + "\n");
        setToken(FakeAmoDelivery::kToken);
        ad = &engine.connectors().add<AmoDeliveryConnector>(descriptor());
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    // Writes token and store id into settings row COD=1. The connector only picks up a changed
    // token after engine.OpenSettingsRow() rereads that row, which the token test relies on.
    static void setToken(const QString& token) {
        execSql(db::connection(),
                "update configplataformas set TOKENAD=:t, IDLOJAAD=:l where COD=1;",
                {{":t", token}, {":l", QString(FakeAmoDelivery::kStore)}});
    }

    // Empty string when the order has no AD header row, because an invalid QVariant converts to an
    // empty QString.
    QString status(const std::string& id) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='AD';",
                     {q(id)})
            .toString();
    }
    int rows(const std::string& id) {
        return count("select count(*) from ifoodmovimento where CODPEDIDO=:k0 and "
                     "PLATAFORMA='AD';",
                     {q(id)});
    }
    // 0 when the order is not stored, which lines() then passes on as CODMOV 0.
    qlonglong cod(const std::string& id) {
        return value("select COD from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='AD';",
                     {q(id)})
            .toLongLong();
    }
    int lines(const std::string& id) {
        return count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {cod(id)});
    }
    // Counts lines in the given log list that contain text as a substring (QStringList::filter),
    // by default the connector's own AD list.
    int logLines(const QString& text, LogList list = LogList::AD) {
        return int(engine.logs().lines(list).filter(text).size());
    }
    // Counts only single-order fetches. List polls end in /orders and status posts end in /status,
    // so neither matches /orders/<id>.
    int fetches(const std::string& id) {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == "GET" && r.path.ends_with("/orders/" + id);
        }));
    }
    // Only the list request ends in /orders with no id after it, so this counts list polls alone.
    int polls() {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == "GET" && r.path.ends_with("/orders");
        }));
    }
    // One list poll run on the calling thread, returning how many orders it registered. Most tests
    // use this instead of the poll()/pollFinished() pair.
    int imported() { return int(ad->ListarPedidosAD().size()); }
};

} // namespace

// --- poll and import -------------------------------------------------------------------------

TEST(AmoDeliveryPoll, ImportsTheWorkedExampleWhole) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string id = store.fake.addOrder(fixture());
    // Both spies are attached before polling, so the balloon and light signals emitted during the
    // poll are recorded.
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    // poll() followed by pollFinished() is the pair the timer drives; the balloon for the new
    // order has to be out once both return.
    store.ad->poll();
    store.ad->pollFinished();
    ASSERT_EQ(store.status(id), "P");
    ASSERT_EQ(tray.size(), 1);
    EXPECT_EQ(tray[0][0].toString(), "Amo Delivery");
    EXPECT_EQ(tray[0][1].toString(), QString::fromUtf8("Você tem um novo pedido"));
    // Each indicator emission carries (platform code, connected flag); the last one must report AD
    // as connected after a list that answered.
    ASSERT_FALSE(light.isEmpty());
    EXPECT_EQ(light.last()[0].toString(), "AD");
    EXPECT_TRUE(light.last()[1].toBool());
    EXPECT_EQ(store.logLines("(Amo Delivery) - Conectado)"), 1);
    EXPECT_EQ(store.logLines("---------- JSON -------------"), 1);

    // The list asks exactly what the API documents, with the bearer as issued.
    const auto requests = store.fake.requests();
    ASSERT_FALSE(requests.empty());
    // The list call uses the establishment path built from kStore and a filter for only new and
    // scheduled. The settings token is sent as a bearer header with no login exchange before it.
    EXPECT_EQ(requests.front().path,
              "/v1/establishments/" + std::string(FakeAmoDelivery::kStore) + "/orders");
    EXPECT_EQ(requests.front().query, "fields=status&status=new&status=scheduled");
    EXPECT_EQ(requests.front().header("Authorization"),
              "Bearer " + std::string(FakeAmoDelivery::kToken));

    Sql h(db::connection(), "select * from ifoodmovimento where COD=:c;");
    h.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.text("CLIENTE"), QString::fromUtf8("Ana D'Ávila"));
    EXPECT_EQ(h.text("CODPEDIDOCURTO"), "1042");
    EXPECT_EQ(h.text("CODCLIIFOOD"), "u-5501");
    EXPECT_EQ(h.text("FONE"), "19998877665");
    EXPECT_EQ(h.text("ENTREGAR"), "S");
    EXPECT_EQ(h.text("TIPOPEDIDO"), "ENTREGAR");
    EXPECT_EQ(h.text("TIPOATENDIMENTO"), "E");
    // A status new order leaves the delivery time NULL; only scheduled orders get one, as the type
    // table below shows.
    EXPECT_TRUE(h.value("DATAHORAENTREGA").isNull());
    EXPECT_EQ(h.value("DATAHORAPEDIDO").toDateTime().toString("yyyy-MM-dd HH:mm:ss"),
              "2024-05-17 15:10:00");
    EXPECT_EQ(h.text("UF"), "SP");
    EXPECT_EQ(h.text("CIDADE"), "Campinas");
    EXPECT_EQ(h.text("BAIRRO"), QString::fromUtf8("Cambuí"));
    EXPECT_EQ(h.text("REFERENCIA"), QString::fromUtf8("Perto da praça"));
    EXPECT_EQ(h.text("COMPL"), "Apto 12");
    // Fields the order does not supply are stored as NULL, not as empty text.
    for (const char* empty : {"NDOC", "EMAIL", "DDD", "OBS", "CLIENTENOVO", "CEP"})
        EXPECT_TRUE(h.value(empty).isNull()) << empty;
    // Worked numbers: VALOR and VALORPAGO are the total 42.5. TROCO 7.5 is payback 50 minus 42.5.
    // PRODUTOS 83.7 minus DESCONTO 46.2 plus SERVICO 5.0 gives the same 42.5.
    EXPECT_DOUBLE_EQ(h.value("VALOR").toDouble(), 42.5);
    EXPECT_DOUBLE_EQ(h.value("VALORPAGO").toDouble(), 42.5);
    EXPECT_DOUBLE_EQ(h.value("TROCO").toDouble(), 7.5);
    EXPECT_DOUBLE_EQ(h.value("SERVICO").toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(h.value("PRODUTOS").toDouble(), 83.7);
    EXPECT_DOUBLE_EQ(h.value("DESCONTO").toDouble(), 46.2);

    // Ordering by CODITEM puts the product first and its variation item second, so the next()
    // calls below can check them in turn.
    Sql l(db::connection(), "select * from ifooddetmovimento where CODMOV=:c order by CODITEM;");
    l.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(l.next());
    const qlonglong productCod = l.value("COD").toLongLong();
    EXPECT_EQ(l.value("CODITEM").toInt(), 1);
    EXPECT_EQ(l.text("NOME"), "X-Burguer");
    // 74.7 is the line total, 3 × 24.9 (the figures the text-number case below sets). It is
    // compared with a tolerance because that product is not exact in binary floating point.
    EXPECT_NEAR(l.value("VALOR").toDouble(), 74.7, 1e-9);
    EXPECT_DOUBLE_EQ(l.value("QUANT").toDouble(), 3.0);
    EXPECT_EQ(l.text("CODCARDAPIO"), "401");
    EXPECT_EQ(l.text("TIPO"), "P");
    EXPECT_EQ(l.text("IFOOD"), "N");
    EXPECT_EQ(l.text("OBS"), "sem cebola");
    EXPECT_EQ(l.value("CODPAI").toLongLong(), 0);
    EXPECT_EQ(l.text("PLATAFORMA"), "AD");
    ASSERT_TRUE(l.next());
    EXPECT_EQ(l.value("CODITEM").toInt(), 2);
    EXPECT_EQ(l.text("NOME"), "Bacon");
    EXPECT_DOUBLE_EQ(l.value("VALOR").toDouble(), 9.0);
    EXPECT_DOUBLE_EQ(l.value("QUANT").toDouble(), 6.0);
    EXPECT_EQ(l.text("CODCARDAPIO"), "303");
    EXPECT_EQ(l.text("TIPO"), "D");
    // The item hangs under its product through CODPAI, which holds the product line's COD, while
    // the top-level product has CODPAI 0.
    EXPECT_EQ(l.value("CODPAI").toLongLong(), productCod);
    EXPECT_TRUE(l.value("OBS").isNull());
    // OBS and IFOOD are filled on the product line but NULL on the item line.
    EXPECT_TRUE(l.value("IFOOD").isNull());
    EXPECT_FALSE(l.next());

    Sql p(db::connection(), "select * from ifoodpagamentos where CODMOV=:c;");
    p.bind(":c", store.cod(id)).exec();
    ASSERT_TRUE(p.next());
    EXPECT_EQ(p.text("NOME"), QString::fromUtf8("CARTÃO DE CRÉDITO"));
    EXPECT_EQ(p.text("CODE"), "CREONLMASTERCARD");
    // On the payment row both VALORPAGO and TROCO hold the payback 50, while the order header's
    // TROCO holds the 7.5 difference.
    EXPECT_DOUBLE_EQ(p.value("VALOR").toDouble(), 42.5);
    EXPECT_DOUBLE_EQ(p.value("VALORPAGO").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(p.value("TROCO").toDouble(), 50.0);
    EXPECT_EQ(p.text("PREPAGO"), "S");
    EXPECT_EQ(p.value("CODPAGPARVELA").toInt(), 1);
    EXPECT_EQ(p.text("PLATAFORMA"), "AD");
    EXPECT_FALSE(p.next());
    // The raw document is kept once in ifoodpedidosjson and also written to
    // JsonLog/<MMyyyy>/(AD)<id>.txt under the working directory.
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson where CODPEDIDO=:k0 and "
                    "PLATAFORMA='AD';",
                    {q(id)}),
              1);
    EXPECT_TRUE(QFile::exists(store.dir.path() + "/JsonLog/" +
                              QDate::currentDate().toString("MMyyyy") + "/(AD)" + q(id) + ".txt"));

    // Known now: the next poll fetches nothing and raises no balloon.
    store.ad->poll();
    store.ad->pollFinished();
    // The second poll finds the order already registered, so it fetches nothing more and raises no
    // balloon.
    EXPECT_EQ(tray.size(), 1);
    EXPECT_EQ(store.fetches(id), 1);
}

// The mapping's tables of cases, read straight from the import.
TEST(AmoDeliveryImport, DeliveryTypeStatusPaymentAndChange) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    const QSqlDatabase db = db::connection();
    QStringList logged;
    // Calls the import function directly with the -03:00 offset and a logging callback. logged is
    // cleared first, so it holds only the latest mapping's lines. The result is empty for orders
    // the import will not write.
    const auto map = [&](const Json& order) {
        logged.clear();
        return GetPedidoAD(db, order, "{}", "-03:00", [&](const QString& line) { logged << line; });
    };

    struct Type {
        const char* deliveryType; // nullptr: absent
        const char* status;
        const char* entregar; // "": not set
        const char* tipoPedido;
        const char* atendimento;
        const char* entrega; // "": NULL
        bool logs;
    };
    // delivery maps to S/ENTREGAR and pickup to N/RETIRAR. TIPOATENDIMENTO follows the status
    // alone: E for new, A for scheduled, and only A gets DATAHORAENTREGA. Example: scheduled_at
    // 23:00Z with the -03:00 offset becomes 2024-05-17 20:00:00.
    const Type types[] = {
        {"delivery", "new", "S", "ENTREGAR", "E", "", false},
        {"pickup", "new", "N", "RETIRAR", "E", "", false},
        {"delivery", "scheduled", "S", "ENTREGAR", "A", "2024-05-17 20:00:00", false},
        {"pickup", "scheduled", "N", "RETIRAR", "A", "2024-05-17 20:00:00", false},
        // Unknown types are still listed by their status, and logged.
        {"table", "new", "", "", "E", "", true},
        {"table", "scheduled", "", "", "A", "2024-05-17 20:00:00", true},
        {nullptr, "new", "", "", "E", "", true},
    };
    for (const Type& t : types) {
        Json order = fixture();
        order["status"] = t.status;
        // scheduled_at is set on every case; the new rows still expect no delivery time, which
        // shows the import ignores it unless the status is scheduled.
        order["scheduled_at"] = "2024-05-17T23:00:00.000Z";
        // A nullptr type erases the key, covering an order with no delivery_type at all.
        if (t.deliveryType)
            order["delivery_type"] = t.deliveryType;
        else
            order.erase("delivery_type");
        const auto mapped = map(order);
        const std::string label =
            std::string(t.deliveryType ? t.deliveryType : "-") + "/" + t.status;
        ASSERT_TRUE(mapped) << label;
        const Columns& h = mapped->document.header;
        EXPECT_EQ(column(h, "ENTREGAR").toString(), t.entregar) << label;
        EXPECT_EQ(column(h, "TIPOPEDIDO").toString(), t.tipoPedido) << label;
        EXPECT_EQ(column(h, "TIPOATENDIMENTO").toString(), t.atendimento) << label;
        EXPECT_EQ(column(h, "DATAHORAENTREGA").toString(), t.entrega) << label;
        EXPECT_EQ(mapped->scheduled, std::string(t.status) == "scheduled") << label;
        // Each unknown or missing type must log the "tipo de entrega desconhecido" line; known
        // types must not.
        EXPECT_EQ(!logged.filter("tipo de entrega desconhecido").isEmpty(), t.logs) << label;
    }

    struct Payment {
        const char* name;
        std::function<void(Json&)> shape;
        const char* nome;
        const char* code;
    };
    // A payment_response object with sale_origin pix gives PIX/DEBONLPIX. The untouched fixture
    // gives the card entry with CREONLMASTERCARD. A response whose Type is empty text gives empty
    // name and code. With no response at all, the result falls back to credit card with
    // CREDIT_CARD, even when sale_origin says pix.
    const Payment payments[] = {
        {"pix",
         [](Json& o) {
             o["payment_response"] = Json::object();
             o["sale_origin"] = "pix";
         },
         "PIX", "DEBONLPIX"},
        {"card", [](Json&) {}, "CARTÃO DE CRÉDITO", "CREONLMASTERCARD"},
        {"response without Type",
         [](Json& o) {
             o["payment_response"] = {{"Type", ""}};
         },
         "", ""},
        {"no response", [](Json& o) { o.erase("payment_response"); }, "CARTÃO DE CRÉDITO",
         "CREDIT_CARD"},
        {"pix without response",
         [](Json& o) {
             o.erase("payment_response");
             o["sale_origin"] = "pix";
         },
         "CARTÃO DE CRÉDITO", "CREDIT_CARD"},
    };
    for (const Payment& p : payments) {
        Json order = fixture();
        p.shape(order);
        const auto mapped = map(order);
        ASSERT_TRUE(mapped) << p.name;
        // Only the first payment row is checked; at(0) throws if the mapping produced none, which
        // fails the test.
        const Columns& pay = mapped->document.payments.at(0);
        EXPECT_EQ(column(pay, "NOME").toString(), QString::fromUtf8(p.nome)) << p.name;
        EXPECT_EQ(column(pay, "CODE").toString(), p.code) << p.name;
    }

    // payback -> order TROCO, payment VALORPAGO and TROCO (total 42.5).
    struct Change {
        Json payback; // null: absent
        std::optional<double> troco;
        double valorPago;
        double paymentTroco;
    };
    // Worked cases with total 42.5: payback 50, as a number or as the text "50.00", gives order
    // TROCO 7.5 and both payment fields 50. A payback equal to or below the total, including 0,
    // gives TROCO 0 and payment VALORPAGO 42.5. An absent or empty payback leaves order TROCO
    // NULL.
    const Change changes[] = {
        {50, 7.5, 50, 50},           {"50.00", 7.5, 50, 50}, {42.5, 0.0, 42.5, 0},
        {20, 0.0, 42.5, 0},          {0, 0.0, 42.5, 0},      {Json(), std::nullopt, 42.5, 0},
        {"", std::nullopt, 42.5, 0},
    };
    for (const Change& c : changes) {
        Json order = fixture();
        // A null Json in the table marks the absent case, so the key is erased instead of set.
        if (c.payback.is_null())
            order["payment_method"].erase("payback");
        else
            order["payment_method"]["payback"] = c.payback;
        const auto mapped = map(order);
        ASSERT_TRUE(mapped) << c.payback.dump();
        const QVariant troco = column(mapped->document.header, "TROCO");
        EXPECT_EQ(troco.isNull(), !c.troco) << c.payback.dump();
        if (c.troco) {
            EXPECT_DOUBLE_EQ(troco.toDouble(), *c.troco) << c.payback.dump();
        }
        const Columns& pay = mapped->document.payments.at(0);
        EXPECT_DOUBLE_EQ(column(pay, "VALORPAGO").toDouble(), c.valorPago) << c.payback.dump();
        EXPECT_DOUBLE_EQ(column(pay, "TROCO").toDouble(), c.paymentTroco) << c.payback.dump();
        // Whatever the payback, the header's VALORPAGO stays at the total 42.5.
        EXPECT_DOUBLE_EQ(column(mapped->document.header, "VALORPAGO").toDouble(), 42.5);
    }

    // Numbers sent as text read the same; PREPAGO only for "paid".
    Json texts = fixture();
    texts["total_order"] = "42.50";
    texts["products"][0]["qnt"] = "3";
    texts["products"][0]["price"] = "24.9";
    texts["payment_status"] = "pending";
    const auto mappedTexts = map(texts);
    ASSERT_TRUE(mappedTexts);
    EXPECT_DOUBLE_EQ(column(mappedTexts->document.header, "VALOR").toDouble(), 42.5);
    EXPECT_NEAR(column(mappedTexts->document.lines[0], "VALOR").toDouble(), 74.7, 1e-9);
    EXPECT_EQ(column(mappedTexts->document.payments[0], "PREPAGO").toString(), "N");

    // A reference that is not a whole number is an unknown product; an element without a
    // name is skipped; an empty reference is product 0.
    Json odd = fixture();
    odd["products"][0]["ref"] = "40A";
    odd["products"][0]["variations"][0]["items"].push_back({{"ref", "1"}, {"qnt", 1}});
    odd["products"].push_back({{"name", "Brinde"}, {"ref", ""}, {"qnt", 1}, {"price", 0}});
    const auto mappedOdd = map(odd);
    ASSERT_TRUE(mappedOdd);
    const auto& lines = mappedOdd->document.lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(column(lines[0], "CODCARDAPIO").toInt(), 0);
    EXPECT_EQ(column(lines[0], "TIPO").toString(), "X");
    EXPECT_EQ(column(lines[2], "CODCARDAPIO").toInt(), 0);
    EXPECT_EQ(column(lines[2], "CODITEM").toInt(), 3);
    EXPECT_FALSE(logged.filter("40A").isEmpty());
    EXPECT_FALSE(logged.filter("sem \"name\"").isEmpty());

    // A long name is cut by characters, never inside one.
    Json longName = fixture();
    longName["user"]["name"] = std::string(43, 'a') + "\xF0\x9F\x98\x80" + "bbb";
    const auto mappedLong = map(longName);
    ASSERT_TRUE(mappedLong);
    EXPECT_EQ(column(mappedLong->document.header, "CLIENTE").toString(),
              QString(43, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80"));

    // Other statuses write nothing.
    for (const char* status : {"confirmed", "canceled", "sent", ""}) {
        Json other = fixture();
        other["status"] = status;
        EXPECT_FALSE(map(other)) << status;
    }
}

TEST(AmoDeliveryPoll, OnlyNewAndScheduledUnknownOrdersAreFetched) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    // Three orders: one scheduled, one confirmed on the API side, and one the store already knows
    // from the archive table.
    Json scheduled = withId(fixture(), "agendado");
    scheduled["status"] = "scheduled";
    scheduled["scheduled_at"] = "2024-05-17T23:00:00.000Z";
    const std::string agendado = store.fake.addOrder(scheduled);
    const std::string confirmed = store.fake.addOrder(withId(fixture(), "confirmado"));
    store.fake.setStatus(confirmed, "confirmed");
    const std::string archived = store.fake.addOrder(withId(fixture(), "arquivado"));
    // A row in ifoodmovimentoam with STATUS F marks the archived id as known, so the connector
    // never fetches it, even when the list calls it new.
    execSql(db::connection(),
            "insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
            "(9100, :c, 'AD', 'F');",
            {{":c", q(archived)}});
    // The fake's list honours the filter; a list that carries a confirmed row anyway is read
    // the same.
    store.fake.failNext("/v1/establishments/", 200,
                        R"({"docs":[{"_id":"confirmado","status":"confirmed"},)"
                        R"({"_id":"agendado","status":"scheduled"},)"
                        R"({"_id":"arquivado","status":"new"}]})");
    // Only the scheduled order is registered, and it is stored with TIPOATENDIMENTO A.
    EXPECT_EQ(store.imported(), 1);
    EXPECT_EQ(store.status(agendado), "P");
    EXPECT_EQ(
        value("select TIPOATENDIMENTO from ifoodmovimento where CODPEDIDO='agendado';").toString(),
        "A");
    EXPECT_EQ(store.rows(confirmed), 0);
    EXPECT_EQ(store.fetches(confirmed), 0);
    EXPECT_EQ(store.rows(archived), 0);
    EXPECT_EQ(store.fetches(archived), 0);
}

// The same order twice in one list, and two polls overlapping on a slow list: one row, one
// fetch.
TEST(AmoDeliveryPoll, TheSameOrderIsRegisteredOnce) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string id = store.fake.addOrder(fixture());
    // Each order appears twice in the list, and the next list answer is held back for one second
    // so two calls overlap.
    store.fake.setListTwice(true);
    store.fake.delayNext("/v1/establishments/", std::chrono::milliseconds(1000));
    int first = 0, second = 0;
    // This thread's poll waits on the slow list; the sleep lets it start first so the second call
    // arrives while the first is still in flight.
    std::thread other([&] { first = store.imported(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second = store.imported();
    other.join();
    // Between them the two calls register the order once. polls()==1 shows the overlapping call
    // issued no list request of its own.
    EXPECT_EQ(first + second, 1);
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.fetches(id), 1);
    EXPECT_EQ(store.polls(), 1);
}

// Order A's fetch answers 500 once while B is fine: B now; of A nothing at all (no row, no
// balloon), and A whole at the next poll.
TEST(AmoDeliveryPoll, AFailedFetchLeavesNothingAndIsRetried) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string a = store.fake.addOrder(withId(fixture(), "pedido-a"));
    const std::string b = store.fake.addOrder(withId(fixture(), "pedido-b"));
    // Only pedido-a's single-order fetch answers 500; the list and pedido-b's fetch are answered
    // normally.
    store.fake.failNext("/v1/establishments/" + std::string(FakeAmoDelivery::kStore) +
                            "/orders/pedido-a",
                        500, "{}");
    // B is registered even though A failed, and A leaves no row behind.
    EXPECT_EQ(store.imported(), 1);
    EXPECT_EQ(store.rows(a), 0);
    EXPECT_EQ(store.status(b), "P");
    EXPECT_GE(store.logLines("Erro ao buscar o pedido pedido-a: 500"), 1);
    // The next poll sees A as still unknown, fetches it again and stores it whole with both lines.
    EXPECT_EQ(store.imported(), 1);
    EXPECT_EQ(store.status(a), "P");
    EXPECT_EQ(store.rows(a), 1);
    EXPECT_EQ(store.lines(a), 2);
}

// Bad order documents: nothing pending is stored, the poll logs it, and the next poll imports
// the order whole.
TEST(AmoDeliveryPoll, BadOrderAnswersAreRetriedAtTheNextPoll) {
    REQUIRE_TEST_DATABASE();
    struct Case {
        const char* name;
        // An empty function selects malformNext, a cut-off answer, instead of a status and body.
        std::function<std::string(const std::string&)> body; // empty: truncated
        int status;
    };
    // Builds a body from the fixture under the given id with one change applied, so each spoiled
    // case differs from a valid order in exactly one field.
    const auto spoiled = [](const std::function<void(Json&)>& change) {
        return [change](const std::string& id) {
            Json order = withId(fixture(), id);
            change(order);
            return order.dump();
        };
    };
    // Each case spoils one fetch answer: wrong status, a document for another _id, a non-object,
    // or a single broken or missing field such as created_at, total_order, a product ref, or a
    // numeric price.
    const std::vector<Case> cases = {
        {"truncated", {}, 200},
        {"not found", [](const std::string&) { return std::string("{}"); }, 404},
        {"another order", [](const std::string&) { return std::string(R"({"_id":"x"})"); }, 200},
        {"not an object", [](const std::string&) { return std::string("[1,2]"); }, 200},
        {"products not a list", spoiled([](Json& o) { o["products"] = 7; }), 200},
        {"no created_at", spoiled([](Json& o) { o.erase("created_at"); }), 200},
        {"unreadable created_at", spoiled([](Json& o) { o["created_at"] = "ontem"; }), 200},
        {"scheduled without time", spoiled([](Json& o) { o["status"] = "scheduled"; }), 200},
        {"no total_order", spoiled([](Json& o) { o.erase("total_order"); }), 200},
        {"product without ref", spoiled([](Json& o) { o["products"][0].erase("ref"); }), 200},
        {"price not a number",
         spoiled([](Json& o) { o["products"][0]["variations"][0]["items"][0]["price"] = "x"; }),
         200},
    };
    AdStore store;
    int n = 0;
    for (const Case& c : cases) {
        // A fresh id per case keeps one case's rows and retries from mixing with the next.
        const std::string id =
            store.fake.addOrder(withId(fixture(), "ruim-" + std::to_string(++n)));
        const std::string path =
            "/v1/establishments/" + std::string(FakeAmoDelivery::kStore) + "/orders/" + id;
        if (!c.body)
            store.fake.malformNext(path);
        else
            store.fake.failNext(path, c.status, c.body(id));
        // After the bad answer nothing is registered and no line is stored; the join checks lines
        // under any header the attempt might have left.
        EXPECT_EQ(store.imported(), 0) << c.name;
        EXPECT_NE(store.status(id), "P") << c.name;
        EXPECT_EQ(count("select count(*) from ifooddetmovimento d join ifoodmovimento m on "
                        "m.COD=d.CODMOV where m.CODPEDIDO=:k0;",
                        {q(id)}),
                  0)
            << c.name;
        // No override is left for this path, so the next poll gets the real order and imports it
        // with its two lines.
        EXPECT_EQ(store.imported(), 1) << c.name;
        EXPECT_EQ(store.status(id), "P") << c.name;
        EXPECT_EQ(store.rows(id), 1) << c.name;
        EXPECT_EQ(store.lines(id), 2) << c.name;
    }
}

// A text longer than its column never makes a strict server refuse the order: it is cut.
TEST(AmoDeliveryPoll, LongTextsAreCutNotRefused) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    Json order = fixture();
    // A phone, street and short order number each longer than their columns; the order must still
    // be stored.
    order["user"]["phone"] = "+55 (19) 99887-7665 ramal 12";
    order["delivery_address"]["street"] = std::string(300, 'r');
    order["order"] = std::string(30, '7');
    const std::string id = store.fake.addOrder(order);
    EXPECT_EQ(store.imported(), 1);
    EXPECT_EQ(store.status(id), "P");
    // The phone is cut to its first 12 characters.
    EXPECT_EQ(value("select FONE from ifoodmovimento where CODPEDIDO=:k0;", {q(id)}).toString(),
              "+55 (19) 998");
}

// An order that keeps failing: its log line at every poll, its box once.
TEST(AmoDeliveryPoll, AFailingImportIsLoggedEachTimeAndBoxedOnce) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    const std::string id = store.fake.addOrder(withId(fixture(), "teimoso"));
    // Three polls, each given the same bad document for this order, with products not a list.
    for (int i = 0; i < 3; ++i) {
        store.fake.failNext("/v1/establishments/" + std::string(FakeAmoDelivery::kStore) +
                                "/orders/teimoso",
                            200, R"({"_id":"teimoso","status":"new","products":7})");
        store.ad->poll();
        store.ad->pollFinished();
    }
    // Lets queued signal deliveries reach the spies before they are read.
    QCoreApplication::processEvents();
    EXPECT_NE(store.status(id), "P");
    // One log line per failed poll, three in all, but a single operator box. No balloon, since
    // nothing was imported.
    EXPECT_EQ(store.logLines(QString::fromUtf8("Não foi possivel importar o pedido teimoso")), 3);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(tray.isEmpty());
}

// List answers that are not a list: nothing registered, the light red with a logged reason.
TEST(AmoDeliveryPoll, BadListAnswersImportNothingAndTurnTheLightRed) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string id = store.fake.addOrder(fixture());
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    struct Answer {
        int status;
        std::string body;
        bool red;
        const char* logged;
    };
    // 401 and 500 turn the light red. A 200 whose body is not JSON, whose docs is not a list, or
    // whose entry lacks _id keeps it green, but each is logged.
    const std::vector<Answer> answers = {
        {401, R"({"message":"Unauthorized"})", true, "Erro na lista de pedidos: 401"},
        {500, "{}", true, "Erro na lista de pedidos: 500"},
        {200, "não é json", false, "resposta da lista de pedidos inválida"},
        {200, R"({"docs":7})", false, "resposta da lista de pedidos inválida"},
        {200, R"({"docs":[{"status":"new"}]})", false, "pedido sem \"_id\" ignorado"},
    };
    for (const Answer& a : answers) {
        // Cleared per answer so last() reflects only this answer's light.
        light.clear();
        store.fake.failNext("/v1/establishments/", a.status, a.body);
        EXPECT_EQ(store.imported(), 0) << a.body;
        EXPECT_EQ(store.rows(id), 0) << a.body;
        ASSERT_FALSE(light.isEmpty()) << a.body;
        EXPECT_EQ(light.last()[1].toBool(), !a.red) << a.body;
        EXPECT_GE(store.logLines(QString::fromUtf8(a.logged)), 1) << a.body;
    }
    // After all the bad answers, an ordinary list imports the waiting order.
    EXPECT_EQ(store.imported(), 1);
}

TEST(AmoDeliveryPoll, AnUnreachableApiIsLoggedAsDisconnected) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string id = store.fake.addOrder(fixture());
    // The spy is attached after the API stops, so every emission it records comes from the failed
    // poll.
    store.fake.stop(); // refused from now on
    QSignalSpy light(&store.engine, &Engine::platformIndicator);
    EXPECT_EQ(store.imported(), 0);
    EXPECT_EQ(store.rows(id), 0);
    EXPECT_EQ(store.logLines("(Amo Delivery) - Desconectado)"), 1);
    ASSERT_FALSE(light.isEmpty());
    // Exactly one disconnected line, and the light ends off.
    EXPECT_FALSE(light.last()[1].toBool());
}

// No login: the settings' token is used as it is, every time, and a changed one only once the
// settings are read again; a refused token asks for nothing but the next list.
TEST(AmoDeliveryToken, TheStoreTokenIsReusedUntilTheSettingsChange) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    for (int i = 0; i < 3; ++i)
        store.imported();
    // After three polls the engine's token cache still holds the settings token it started with.
    EXPECT_EQ(store.engine.lsToken.value("ad_token"), FakeAmoDelivery::kToken);

    // The API side now expects novo-token while the connector still holds the old one.
    store.fake.setToken("novo-token");
    store.setToken("novo-token"); // saved, not read yet
    const std::string id = store.fake.addOrder(fixture());
    // That poll is the fourth list and is refused: nothing is fetched and nothing is stored.
    EXPECT_EQ(store.imported(), 0);
    EXPECT_EQ(store.polls(), 4);
    EXPECT_EQ(store.rows(id), 0);
    // Rereading the settings row loads the new token, and the next poll imports the order with it.
    ASSERT_TRUE(store.engine.OpenSettingsRow());
    EXPECT_EQ(store.imported(), 1);
    EXPECT_EQ(store.engine.lsToken.value("ad_token"), "novo-token");
    const auto all = store.fake.requests();
    EXPECT_EQ(all.back().header("Authorization"), "Bearer novo-token");
    // 3 + 1 + 1 lists plus one fetch; no login or other request was made.
    EXPECT_EQ(int(all.size()), 6); // five lists and one fetch: nothing else was asked
}

// --- actions -------------------------------------------------------------------------------

TEST(AmoDeliveryActions, StatusBodiesAreJsonInTheirOrder) {
    // Bodies are JSON text with keys in a fixed order. SENT adds estimated_delivery_time "20".
    // CANCELED adds the type, the reason with its quotes and backslash escaped, and a card
    // security code. An unknown action yields no body.
    EXPECT_EQ(AmoDeliveryClient::statusBody("CONFIRMED", "", ""), R"({"status":"confirmed"})");
    EXPECT_EQ(AmoDeliveryClient::statusBody("SENT", "", ""),
              R"({"status":"sent","estimated_delivery_time":"20"})");
    EXPECT_EQ(AmoDeliveryClient::statusBody("COMPLETED", "", ""), R"({"status":"completed"})");
    EXPECT_EQ(AmoDeliveryClient::statusBody("CANCELED", "establishment",
                                            QString::fromUtf8("Cliente pediu \"sem cebola\" \\")),
              R"({"status":"canceled","cancellation_type":"establishment",)"
              R"("cancellation_reason":"Cliente pediu \"sem cebola\" \\",)"
              R"("payment_card_security_code":"0000"})");
    EXPECT_EQ(AmoDeliveryClient::statusBody("OUTRA", "", ""), "");
}

TEST(AmoDeliveryActions, ConfirmSendAndCancelAgainstTheApi) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string id = store.fake.addOrder(fixture());
    const std::string other = store.fake.addOrder(withId(fixture(), "cancelado"));
    ASSERT_EQ(store.imported(), 2);
    // OrderRef holds the local COD, the marketplace code and the platform code.
    const OrderRef ref{store.cod(id), q(id), {}, "AD"};
    const OrderRef otherRef{store.cod(other), q(other), {}, "AD"};

    // The first confirm moves the order to confirmed on the API side.
    EXPECT_TRUE(store.ad->confirm(ref));
    EXPECT_EQ(store.fake.status(id), "confirmed");
    EXPECT_TRUE(store.ad->confirm(ref)); // 409: confirmed already
    EXPECT_EQ(store.ad->dispatched(ref), ActionResult::Done);
    EXPECT_EQ(store.fake.status(id), "sent");
    EXPECT_EQ(store.ad->ready(ref), ActionResult::Done); // 409
    store.ad->concluded(ref);
    // Five bodies were posted (two confirms, the dispatch, ready and concluded), but the API side
    // took only confirmed and sent.
    EXPECT_EQ(store.fake.actionsFor(id), (std::vector<std::string>{"confirmed", "sent"}));
    const auto bodies = store.fake.bodiesFor(id);
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(bodies[2], R"({"status":"sent","estimated_delivery_time":"20"})");

    CancelRequest cancel;
    cancel.action = "CANCEL";
    // Reason text with quotes is sent, then parsed back from the posted body to check it survived
    // the escaping.
    cancel.razao = QString::fromUtf8("Cliente pediu \"sem cebola\"");
    cancel.motivo = cancel.razao;
    cancel.tipoCancelamento = "establishment";
    store.ad->cancel(otherRef, cancel);
    EXPECT_EQ(store.fake.status(other), "canceled");
    const Json sent = Json::parse(store.fake.bodiesFor(other).at(0));
    EXPECT_EQ(sent["cancellation_reason"], "Cliente pediu \"sem cebola\"");
    EXPECT_EQ(sent["cancellation_type"], "establishment");

    // Refused answers are false and logged with their status and body.
    store.fake.failNext("/v1/establishments/", 500, R"({"message":"falhou"})");
    EXPECT_EQ(store.ad->dispatched(otherRef), ActionResult::Failed);
    EXPECT_GE(store.logLines(QString::fromUtf8("Ação: SENT do pedido cancelado Erro: 500")), 1);
    EXPECT_EQ(store.ad->dispatched(otherRef), ActionResult::Failed); // 400: canceled there
    // With the API stopped, confirm returns false and the disconnection is logged in the general
    // list.
    store.fake.stop();
    EXPECT_FALSE(store.ad->confirm(ref));
    EXPECT_GE(store.logLines("(Amo Delivery) - Desconectado ", LogList::Geral), 1);
}

TEST(AmoDeliveryFlow, AutoAcceptConfirmsOnlyWhenTheApiTakesIt) {
    REQUIRE_TEST_DATABASE();
    // The extra section turns on automatic acceptance of new orders.
    AdStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    const std::string refused = store.fake.addOrder(withId(fixture(), "recusado"));
    Json pix = withId(fixture(), "aceito");
    pix["payment_response"] = Json::object();
    // The pix shape gives the DEBONLPIX payment code.
    pix["sale_origin"] = "pix"; // DEBONLPIX: a payment the point of sale knows
    const std::string accepted = store.fake.addOrder(pix);
    // Only the status post for recusado fails, so its confirmation is refused while aceito's goes
    // through.
    store.fake.failNext("/v1/establishments/" + std::string(FakeAmoDelivery::kStore) +
                            "/orders/recusado/status",
                        500, "{}");
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    store.ad->poll();
    store.ad->pollFinished();
    // Acceptance finishes off the poll call, so the test waits up to 20 s for both acceptFinished
    // signals.
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 2; }, 20000));
    // The refused order stays P locally and new on the API side; only the accepted one moves to A
    // and shows a single confirmed action.
    EXPECT_EQ(store.status(refused), "P");
    EXPECT_EQ(store.status(accepted), "A");
    EXPECT_EQ(store.fake.status(refused), "new");
    EXPECT_EQ(store.fake.actionsFor(accepted), std::vector<std::string>{"confirmed"});
}

TEST(AmoDeliveryFlow, AFailedDispatchIsSentAgainByTheMonitor) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string id = store.fake.addOrder(fixture());
    ASSERT_EQ(store.imported(), 1);
    // Both sides are set as confirmed, and a sale row linked by CODPEDIDOIFOOD waits for its
    // dispatch to be sent.
    store.fake.setStatus(id, "confirmed");
    const QString code = q(id);
    execSql(db::connection(), "update ifoodmovimento set STATUS='C' where CODPEDIDO=:c;",
            {{":c", code}});
    Sql sale(db::connection(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, "
                               "ABERTO, TIPOATENDIMENTO) values (:c, 'T', 'I', 'S', 'E');");
    sale.bind(":c", code).exec();
    const qlonglong saleCod = sale.lastInsertId();
    // One monitor pass, waiting until neither the monitor nor the job queue has work left, then
    // delivering queued events.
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
    store.fake.failNext("/v1/establishments/", 503, "{}");
    pass();
    EXPECT_EQ(saleIfood(), "I");
    EXPECT_EQ(store.status(id), "C");
    pass();
    EXPECT_EQ(saleIfood(), "T");
    EXPECT_EQ(store.status(id), "T");
    EXPECT_EQ(store.fake.actionsFor(id), std::vector<std::string>{"sent"});
}

// The logs tab: its extra button polls here; its status panel belongs to Meu Pedido.
TEST(AmoDeliveryFlow, TheListButtonPollsAndAnnounces) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string id = store.fake.addOrder(fixture());
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    // The list button polls at once, so the order is stored before the call returns; the balloon
    // arrives later and is awaited for up to 5 s.
    store.ad->manualAction("ListarPedidosAD", "");
    EXPECT_EQ(store.status(id), "P");
    ASSERT_TRUE(vornic::test::waitUntil([&] { return tray.size() == 1; }, 5000));
    // READY is not among this connector's own manual actions, and nothing is posted for the order.
    store.ad->manualAction("READY", q(id));
    EXPECT_TRUE(store.fake.bodiesFor(id).empty());

    // The descriptor offers only the list button, no tab of its own and no token field, and it
    // does send concluded. The registry routes the AD button to this connector.
    const PlatformDescriptor d = descriptor();
    EXPECT_EQ(d.ownManualActions, QStringList{"ListarPedidosAD"});
    EXPECT_TRUE(d.manualActionTabs.isEmpty());
    EXPECT_FALSE(d.hasToken);
    EXPECT_TRUE(d.sendsConcluded);
    EXPECT_EQ(store.engine.connectors().forManualAction(LogList::AD, "ListarPedidosAD"), store.ad);
}

// --- support re-import -----------------------------------------------------------------------

TEST(AmoDeliveryImportTest, ReimportsAPastedDocumentOnce) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const QString json = QString::fromStdString(withId(fixture(), "colado").dump());
    // A cut-off document, an array, and an order whose _id is emptied are each refused with a
    // message and store nothing.
    for (const QString& bad : {QString("{\"_id\":"), QString("[]"),
                               QString::fromStdString(withId(fixture(), "").dump())}) {
        const TestImportResult r = store.ad->importTest("TESTE", bad, {});
        EXPECT_FALSE(r.ok) << bad.toStdString();
        EXPECT_FALSE(r.error.isEmpty());
    }
    EXPECT_EQ(count("select count(*) from ifoodmovimento where PLATAFORMA='AD';"), 0);

    // A pasted document is imported as P with no request to the API.
    const TestImportResult first = store.ad->importTest("TESTE", json, {});
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(store.status("colado"), "P");
    EXPECT_EQ(
        value("select CODPEDIDOCURTO from ifoodmovimento where COD=:k0;", {first.cod}).toString(),
        "1042");
    // Marks progress on the stored order before the same document is pasted again.
    execSql(db::connection(), "update ifoodmovimento set STATUS='A' where COD=:c;",
            {{":c", first.cod}});
    // The second import returns the same COD and keeps status A. It leaves one set of two lines,
    // one payment and one stored document, with no duplicates.
    const TestImportResult second = store.ad->importTest("TESTE", json, {});
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.cod, first.cod);
    EXPECT_EQ(store.rows("colado"), 1);
    EXPECT_EQ(store.status("colado"), "A"); // its progress kept
    EXPECT_EQ(store.lines("colado"), 2);
    EXPECT_EQ(count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {first.cod}), 1);
    EXPECT_EQ(count("select count(*) from ifoodpedidosjson where CODPEDIDO='colado';"), 1);
    EXPECT_TRUE(store.fake.requests().empty()); // the marketplace was not asked
}

// Amo Delivery gives an order it cancelled the status canceled: a confirmation it refuses for that
// reason is told apart from any other refusal, and an order it did not cancel, or does not know, is
// never taken for a cancelled one.
TEST(AmoDeliveryActions, AnOrderTheMarketplaceCancelledIsToldApart) {
    REQUIRE_TEST_DATABASE();
    AdStore store;
    const std::string kept = store.fake.addOrder(withId(fixture(), "mantido"));
    const std::string gone = store.fake.addOrder(withId(fixture(), "desistido"));
    // The API side cancels this order before any confirmation.
    ASSERT_EQ(store.fake.cancelByMarketplace(gone),
              FakeAmoDelivery::MarketplaceCancel::BeforeConfirm);
    // COD 0: these orders are never imported, so only the code identifies them.
    const OrderRef keptRef{0, q(kept), {}, "AD"};
    const OrderRef goneRef{0, q(gone), {}, "AD"};
    // Confirming the cancelled order is refused, and cancelledThere reports it. The kept order and
    // an id the API does not know both report false, before and after the kept one is confirmed.
    EXPECT_FALSE(store.ad->confirm(goneRef));
    EXPECT_TRUE(store.ad->cancelledThere(goneRef));
    EXPECT_FALSE(store.ad->cancelledThere(keptRef));
    EXPECT_FALSE(store.ad->cancelledThere(OrderRef{0, "desconhecido", {}, "AD"}));
    EXPECT_TRUE(store.ad->confirm(keptRef));
    EXPECT_FALSE(store.ad->cancelledThere(keptRef));
}
