// Delivery Direto against its fake and the private MariaDB: the alternating list filter and the
// encoded query, the order import with its worked examples, registration races, the failed
// import retried whole, bad answers, and the actions the desk and the monitor send.
#include "app/Engine.h"
#include "connectors/deliverydireto/DeliveryDiretoConnector.h"
#include "connectors/deliverydireto/DeliveryDiretoImport.h"
#include "desk/OrderDesk.h"
#include "fakes/FakeDeliveryDireto.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"
#include "sync/StatusMonitor.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace vornic;
using namespace vornic::deliverydireto;
using vornic::sandbox::FakeDeliveryDireto;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;
using Json = nlohmann::ordered_json;

namespace {

// Reads tests/fixtures/deliverydireto/<name>.json under the source tree. A failed open is recorded
// through EXPECT_TRUE with the fixture's name, so the test is marked failed but carries on.
Json fixture(const char* name) {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/deliverydireto/" + name + ".json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return Json::parse(file.readAll().toStdString());
}

// Runs the SQL on the shared connection and binds each key i to the placeholder ":k<i>", so the
// SQL must name its parameters :k0, :k1 and so on, in the order of keys. It returns the first
// column of the first row, or a null QVariant when no row comes back.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// A null QVariant from value converts to 0, so a query that yields no row reads as a count of
// zero.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

// (name, decoded value) pairs of a raw query, in the order sent.
std::vector<std::pair<std::string, std::string>> parameters(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    // Splits on the raw '&' before any decoding, so an encoded "%26" inside a value stays in its
    // own pair and only becomes '&' once decoded below.
    for (const QString& pair : QString::fromStdString(query).split('&')) {
        // With no '=', indexOf gives -1. Then left(-1) and mid(0) both return the whole text, so
        // such a pair carries the same string as its name and its value.
        const qsizetype equals = pair.indexOf('=');
        const QString name = pair.left(equals);
        QString text = pair.mid(equals + 1);
        // Only %XX sequences are decoded by fromPercentEncoding, so "a%26b" becomes "a&b" while a
        // literal '+' stays a '+'.
        out.emplace_back(name.toStdString(),
                         QUrl::fromPercentEncoding(text.toUtf8()).toStdString());
    }
    return out;
}

// One store linked to the fake; the connector built on an Engine that is not started: every
// call runs on the test's thread.
struct DdStore {
    // Members are built in declaration order. The database, work directory and fake therefore
    // exist before the Engine is built, and the Engine is destroyed first.
    TestDatabase database;
    WorkDir dir;
    FakeDeliveryDireto fake;
    Engine engine;
    // Set from the reference that the engine's connector list returns, and not deleted here. It is
    // used only while engine lives.
    DeliveryDiretoConnector* dd = nullptr;

    explicit DdStore(const QByteArray& extraIni = "",
                     const QString& password = FakeDeliveryDireto::kPassword) {
        // Started first, because the ini written next needs the fake's apiUrl.
        fake.start();
        // extraIni goes before [CONFIG], so a test can prepend whole sections such as
        // "[GERAL]\nACEITARPEDIDOAUTO=S\n". The ENDPOINTS entry points the connector at the fake.
        dir.write("Setup.ini", extraIni + "[CONFIG]\nFUSO=-03:00\n[ENDPOINTS]\nDELIVERYDIRETO=" +
                                   QByteArray::fromStdString(fake.apiUrl()) + "\n");
        // Settings row COD=1 gets the fake's login and store id. The password is a parameter so a
        // test can pass a wrong one.
        execSql(db::connection(),
                "update configplataformas set EMAILDD=:e, SENHADD=:s, IDLOJADD=:i where COD=1;",
                {{":e", FakeDeliveryDireto::kLogin},
                 {":s", password},
                 {":i", FakeDeliveryDireto::kStoreId}});
        // Added only after the ini and the settings row are written. OpenSettingsRow is then
        // checked non-fatally.
        dd = &engine.connectors().add<DeliveryDiretoConnector>(descriptor());
        EXPECT_TRUE(engine.OpenSettingsRow());
    }

    // A "06" poll and a "00" poll, each with its completion.
    QList<DeliveryDiretoConnector::Imported> cycle() {
        QList<DeliveryDiretoConnector::Imported> all;
        // Two calls, because the list filter alternates between "06" and "00". The Imported lists
        // of both calls are concatenated.
        for (int i = 0; i < 2; ++i)
            all += dd->ChecarListaPedidosDD();
        return all;
    }
    // Counts /selecionaPedidos requests whose query holds "codPedido=<id>&". The trailing '&'
    // keeps id 800 from matching 8001, and it works because codPedido is never the last parameter
    // of that request.
    int fetches(const std::string& id) const {
        const auto all = fake.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.path.ends_with("/selecionaPedidos") &&
                   r.query.find("codPedido=" + id + "&") != std::string::npos;
        }));
    }
    // Reads a null QVariant as an empty string, so an order with no DD row gives "".
    QString status(const std::string& id) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='DD';",
                     {QString::fromStdString(id)})
            .toString();
    }
    // The header's COD, or 0 when the order has no DD row.
    qlonglong cod(const std::string& id) {
        return value("select COD from ifoodmovimento where CODPEDIDO=:k0 and PLATAFORMA='DD';",
                     {QString::fromStdString(id)})
            .toLongLong();
    }
    // Unlike status and cod, this has no PLATAFORMA filter, so rows from any platform with this
    // code are counted.
    int rows(const std::string& id) {
        return count("select count(*) from ifoodmovimento where CODPEDIDO=:k0;",
                     {QString::fromStdString(id)});
    }
    int lines(const std::string& id) {
        return count("select count(*) from ifooddetmovimento d join ifoodmovimento m on "
                     "m.COD=d.CODMOV where m.CODPEDIDO=:k0;",
                     {QString::fromStdString(id)});
    }
    // column is pasted into the SQL text; only the order id is bound.
    QVariant header(const std::string& id, const QString& column) {
        return value("select " + column + " from ifoodmovimento where CODPEDIDO=:k0;",
                     {QString::fromStdString(id)});
    }
    // VALOR, QUANT, TIPO, CODPAI (as the position of the parent line), by CODITEM.
    QVariant line(const std::string& id, int codItem, const QString& column) {
        // codItem is bound as :k1 and matched against the line's CODITEM, not its COD.
        return value("select d." + column +
                         " from ifooddetmovimento d join ifoodmovimento m on m.COD=d.CODMOV "
                         "where m.CODPEDIDO=:k0 and d.CODITEM=:k1;",
                     {QString::fromStdString(id), codItem});
    }
    qlonglong lineCod(const std::string& id, int codItem) {
        return line(id, codItem, "COD").toLongLong();
    }
};

// One entry of an items answer. The description is "Item <code>", and vlrUnitLiq is the net unit
// price.
Json item(int seq, const char* code, double quantity, double unit) {
    return {{"sequencia", seq},
            {"descricao", std::string("Item ") + code},
            {"codProdutoPdv", code},
            {"quantidade", quantity},
            {"vlrUnitLiq", unit}};
}

} // namespace

// --- text rules ------------------------------------------------------------------------------

TEST(DeliveryDiretoText, PhoneIsCutToNineCharactersThenFormatted) {
    // Each input goes through phoneOf. Spaces are removed, the text is cut to nine characters, and
    // only nine digits give the 5-4 form. So "98765 4321" passes, while "98765-4321" is cut to
    // "98765-432" and fails.
    const std::pair<const char*, const char*> cases[] = {
        {"98765 4321", "98765-4321"}, // spaces go before the cut
        {"987654321", "98765-4321"},
        {"8765-4321", "INVALIDO"},  // eight digits
        {"98765-4321", "INVALIDO"}, // cut to "98765-432" first
        {"", "INVALIDO"},
        {"abcdefghi", "INVALIDO"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(phoneOf(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(DeliveryDiretoText, ScheduledDateIsReadByCharactersAfterTheMarker) {
    // The date and time are taken by position after the "agendada para" marker, so both "Entrega"
    // and "Retirada" work and text after the time is ignored. With no marker the result is a
    // single space.
    const std::pair<const char*, const char*> cases[] = {
        {"Entrega agendada para 24/08/2022 às 19:30", "24/08/2022 19:30"},
        {"Obs: Retirada agendada para 01/12/2023 às 08:05. Obrigado", "01/12/2023 08:05"},
        {"Entregar no portão", " "},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(FormataDataAgendaDD(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(DeliveryDiretoText, ListedOrdersInEveryShape) {
    // Accepted shapes are an array of numbers or strings, an array of objects that carry
    // codPedido, or a single number or string. Repeats are dropped, keeping the first order (101,
    // 102). Fractions, null, booleans, empty strings, objects without codPedido, a missing key and
    // a non-object root all add nothing.
    const std::pair<const char*, QStringList> cases[] = {
        {R"({"codPedido":[101,102,101]})", {"101", "102"}},
        {R"({"codPedido":[{"codPedido":"201"},{"codPedido":202},{"outro":1}]})", {"201", "202"}},
        {R"({"codPedido":301})", {"301"}},
        {R"({"codPedido":"302"})", {"302"}},
        {R"({"codPedido":[1.5,null,true,""]})", {}},
        {R"({"outro":1})", {}},
        {R"([])", {}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(listedOrders(Json::parse(in)), out) << in;
}

// --- poll ------------------------------------------------------------------------------------

TEST(DeliveryDiretoPoll, FiltersAlternateAndEveryValueIsEncodedInOrder) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
    store.dd->poll(); // "06": nothing scheduled
    store.dd->poll(); // "00": the order
    // The completion step runs after both polls; only then is the order's status read.
    store.dd->pollFinished();
    EXPECT_EQ(store.status(id), "P");

    std::vector<std::string> filters;
    std::vector<std::pair<std::string, std::string>> listQuery, orderQuery, itemsQuery;
    // Walks every recorded request and keeps the last one of each kind. The list query recorded
    // here is therefore the one from the "00" poll.
    for (const auto& r : store.fake.requests()) {
        if (r.path.ends_with("/selecionaPedidosAlteradosAPartirDe")) {
            listQuery = parameters(r.query);
            // Position 5 of a list query is "status", as the expected listQuery below shows.
            filters.push_back(listQuery[5].second);
        } else if (r.path.ends_with("/selecionaPedidos")) {
            orderQuery = parameters(r.query);
        } else if (r.path.ends_with("/selecionaItens")) {
            itemsQuery = parameters(r.query);
        }
    }
    // One list request per poll, with filters in the order the polls ran.
    EXPECT_EQ(filters, (std::vector<std::string>{"06", "00"}));
    const std::string login = FakeDeliveryDireto::kLogin, senha = FakeDeliveryDireto::kPassword,
                      loja = FakeDeliveryDireto::kStoreId, key = kPartnerKey;
    using P = std::vector<std::pair<std::string, std::string>>;
    // Names, values and order must all match exactly, compared after decoding. The "data" value is
    // compared as sent.
    EXPECT_EQ(listQuery, (P{{"login", login},
                            {"senha", senha},
                            {"idFrn", loja},
                            {"data", "2020-03-1016:00:00"},
                            {"contentType", "json"},
                            {"status", "00"},
                            {"key", key}}));
    // The order fetch carries a date-only "data" and puts codPedido between data and contentType;
    // fetches relies on that position.
    EXPECT_EQ(orderQuery, (P{{"login", login},
                             {"senha", senha},
                             {"idFrn", loja},
                             {"data", "2019-03-12"},
                             {"codPedido", id},
                             {"contentType", "json"},
                             {"key", key}}));
    // The items request sends no date.
    EXPECT_EQ(itemsQuery, (P{{"login", login},
                             {"senha", senha},
                             {"idFrn", loja},
                             {"codPedido", id},
                             {"contentType", "json"},
                             {"key", key}}));
    // The raw query never carries the password's "&", "+", "#" or space as such.
    for (const auto& r : store.fake.requests())
        EXPECT_EQ(r.query.find("s&+"), std::string::npos) << r.query;
}

TEST(DeliveryDiretoPoll, AScheduledListRaisesTheAlertAndAViewerResetsTheFilter) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    Json order = fixture("pedido");
    order["obsPedido"] = "Entrega agendada para 24/08/2022 às 19:30";
    // Listed only under status "06", so the first poll, which uses that filter, finds it.
    const std::string id = store.fake.addOrder(order, fixture("itens"), "06");
    QSignalSpy alert(&store.engine.desk(), &OrderDesk::scheduledAlert);
    QSignalSpy tray(&store.engine, &Engine::trayAlert);
    // A single poll here, the "06" one.
    store.dd->poll();
    store.dd->pollFinished();
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(store.header(id, "TIPOATENDIMENTO").toString(), "A");
    // Scheduled type "A", with the delivery time read from the obsPedido text.
    EXPECT_EQ(store.header(id, "DATAHORAENTREGA").toDateTime(),
              QDateTime(QDate(2022, 8, 24), QTime(19, 30)));
    ASSERT_FALSE(alert.isEmpty());
    // The scheduled alert's first argument is true; the tray alert fires exactly once.
    EXPECT_TRUE(alert.last()[0].toBool());
    ASSERT_EQ(tray.size(), 1);
    EXPECT_EQ(tray[0][0].toString(), "Delivery Direto");
    EXPECT_EQ(tray[0][1].toString(), QString::fromUtf8("Você tem um novo pedido"));

    // After the "06" poll, the next filter is "00".
    EXPECT_EQ(store.dd->nextFilter(), "00");
    QList<JsonPane> panes;
    // Records the pane of every jsonShown emission, to prove the viewer shows exactly one pane.
    QObject::connect(&store.engine, &Engine::jsonShown,
                     [&panes](JsonPane pane, const QString&) { panes << pane; });
    // The OrderRef is {header COD, order id, empty, "DD"}. The returned text is the order's JSON.
    const QString shown =
        store.dd->orderJson({store.cod(id), QString::fromStdString(id), {}, "DD"});
    EXPECT_TRUE(shown.contains("\"codPedido\"")) << shown.toStdString();
    ASSERT_EQ(panes.size(), 1);
    EXPECT_EQ(panes[0], JsonPane::DDItens);
    EXPECT_EQ(store.dd->nextFilter(), "06"); // the double click asks for scheduled orders again
    // The viewer sends no key, its own date and status "00".
    const auto requests = store.fake.requests();
    // The viewer's request is the last one the fake recorded.
    const auto& viewer = requests.back();
    EXPECT_TRUE(viewer.path.ends_with("/selecionaItens"));
    EXPECT_EQ(viewer.query.find("key="), std::string::npos);
    EXPECT_NE(viewer.query.find("status=00"), std::string::npos);
}

// --- import ----------------------------------------------------------------------------------

TEST(DeliveryDiretoImport, TheWorkedOrderIsStoredWhole) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
    // One order in the fake yields one Imported over a full cycle.
    ASSERT_EQ(store.cycle().size(), 1);
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(store.header(id, "CODPEDIDOCURTO").toString().toStdString(), id);
    EXPECT_EQ(store.header(id, "CLIENTE").toString(), "Maria da Silva");
    EXPECT_EQ(store.header(id, "FONE").toString(), "98765-4321");
    EXPECT_EQ(store.header(id, "DDD").toString(), "11");
    EXPECT_EQ(store.header(id, "CLIENTENOVO").toString(), "S");
    EXPECT_EQ(store.header(id, "DATAHORAPEDIDO").toDateTime(),
              QDateTime(QDate(2022, 8, 24), QTime(12, 30)));
    EXPECT_EQ(store.header(id, "TIPOATENDIMENTO").toString(), "E");
    const QDateTime delivery = store.header(id, "DATAHORAENTREGA").toDateTime();
    // Without a schedule, the delivery time is about one hour after now, within 120 seconds.
    EXPECT_LE(std::abs(QDateTime::currentDateTime().addSecs(3600).secsTo(delivery)), 120);
    EXPECT_EQ(store.header(id, "ENTREGAR").toString(), "S");
    EXPECT_EQ(store.header(id, "BAIRRO").toString(), "Centro");
    EXPECT_EQ(store.header(id, "UF").toString(), "SP");
    EXPECT_DOUBLE_EQ(store.header(id, "VALOR").toDouble(), 45.0);
    EXPECT_DOUBLE_EQ(store.header(id, "VALORPAGO").toDouble(), 45.0);
    EXPECT_DOUBLE_EQ(store.header(id, "TROCO").toDouble(), 55.0);
    EXPECT_DOUBLE_EQ(store.header(id, "SERVICO").toDouble(), 5.0);
    // SERVICO 5 plus PRODUTOS 40 gives the header VALOR of 45.
    EXPECT_DOUBLE_EQ(store.header(id, "PRODUTOS").toDouble(), 40.0);

    // Açaí (mode T) qty 2 and its Granola 3.00 x 1.
    EXPECT_DOUBLE_EQ(store.line(id, 1, "VALOR").toDouble(), 22.0);
    EXPECT_DOUBLE_EQ(store.line(id, 1, "QUANT").toDouble(), 2.0);
    EXPECT_EQ(store.line(id, 1, "IFOOD").toString(), "N");
    // The child line is its 3.00 x 1 times the parent's quantity 2: VALOR 6, QUANT 2.
    EXPECT_DOUBLE_EQ(store.line(id, 2, "VALOR").toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(store.line(id, 2, "QUANT").toDouble(), 2.0);
    // CODPAI holds the parent line's COD, not its sequence number.
    EXPECT_EQ(store.line(id, 2, "CODPAI").toLongLong(), store.lineCod(id, 1));
    // The pizza of two flavours of 40 and 50: each half, a pizza of 45.
    EXPECT_DOUBLE_EQ(store.line(id, 4, "VALOR").toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(store.line(id, 5, "VALOR").toDouble(), 25.0);
    // Each flavour is stored at half its price, 40/2 = 20 and 50/2 = 25. The pizza line holds
    // their sum, 45.
    EXPECT_DOUBLE_EQ(store.line(id, 3, "VALOR").toDouble(), 45.0);
    // The pizza line is flagged "S", while the açaí line above is "N".
    EXPECT_EQ(store.line(id, 3, "IFOOD").toString(), "S");
    EXPECT_EQ(store.line(id, 4, "CODPAI").toLongLong(), store.lineCod(id, 3));
    // The unknown code is written, not dropped.
    EXPECT_EQ(store.line(id, 6, "TIPO").toString(), "X");
    EXPECT_DOUBLE_EQ(store.line(id, 6, "VALOR").toDouble(), 15.0);
    EXPECT_DOUBLE_EQ(store.line(id, 6, "QUANT").toDouble(), 2.0);
    EXPECT_EQ(store.line(id, 6, "CODPAI").toLongLong(), 0);
    // Six lines in all, with no duplicate from the children.
    EXPECT_EQ(store.lines(id), 6);

    // The first payment.
    const qlonglong cod = store.cod(id);
    EXPECT_EQ(value("select NOME from ifoodpagamentos where CODMOV=:k0;", {cod}).toString(),
              "Dinheiro");
    EXPECT_EQ(value("select CODE from ifoodpagamentos where CODMOV=:k0;", {cod}).toString(), "1");
    EXPECT_DOUBLE_EQ(value("select VALOR from ifoodpagamentos where CODMOV=:k0;", {cod}).toDouble(),
                     45.0);
    EXPECT_DOUBLE_EQ(
        value("select VALORPAGO from ifoodpagamentos where CODMOV=:k0;", {cod}).toDouble(), 45.0);
    EXPECT_DOUBLE_EQ(value("select TROCO from ifoodpagamentos where CODMOV=:k0;", {cod}).toDouble(),
                     55.0);
    EXPECT_EQ(value("select PREPAGO from ifoodpagamentos where CODMOV=:k0;", {cod}).toString(),
              "N");
    // The raw table keeps the items answer.
    const QString raw = value("select JSON from ifoodpedidosjson where CODPEDIDO=:k0 and "
                              "PLATAFORMA='DD';",
                              {QString::fromStdString(id)})
                            .toString();
    // The raw JSON table keeps the items answer, which contains "item".
    EXPECT_TRUE(raw.contains("\"item\"")) << raw.toStdString();
}

TEST(DeliveryDiretoImport, FlavoursSentAsSharesAreNotDividedAgain) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    struct Case {
        double q1, v1, q2, v2;
        double flavour1, flavour2, pizza;
    };
    // Each flavour's value is price x quantity halved only when the quantity is 1. So 1 x 40 gives
    // 20. For 0.5 x 20, the share gives 10; halving again would give 5. The pizza line is the sum
    // of its flavours: 20 + 10 = 30.
    const Case cases[] = {
        {1, 40, 1, 50, 20, 25, 45},
        {0.5, 20, 0.5, 20, 10, 10, 20},
        {1, 40, 0.5, 20, 20, 10, 30},
    };
    for (const Case& c : cases) {
        Json items = Json::array(
            {item(1, "100", 1, 0), item(2, "201", c.q1, c.v1), item(3, "202", c.q2, c.v2)});
        Json order = fixture("pedido");
        order.erase("codPedido"); // a new id for each case
        const std::string id = store.fake.addOrder(order, items);
        store.cycle();
        // The label names the case in failure messages.
        const std::string label = std::to_string(c.q1) + "/" + std::to_string(c.q2);
        EXPECT_EQ(store.status(id), "P") << label;
        EXPECT_DOUBLE_EQ(store.line(id, 2, "VALOR").toDouble(), c.flavour1) << label;
        EXPECT_DOUBLE_EQ(store.line(id, 3, "VALOR").toDouble(), c.flavour2) << label;
        EXPECT_DOUBLE_EQ(store.line(id, 1, "VALOR").toDouble(), c.pizza) << label;
    }
}

TEST(DeliveryDiretoImport, PickupWithoutDistrictAndAnUnreadableScheduleKeepTheOrder) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    Json order = fixture("pedido");
    order.erase("codPedido");
    // togo false leads to BAIRRO "VEM BUSCAR" and ENTREGAR "N".
    order["togo"] = false;
    order.erase("bairro");
    // Eight digits, so the phone reads INVALIDO.
    order["numTelefone"] = "8765-4321";
    // The marker is present but the date is unreadable. The order stays scheduled ("A"), the
    // delivery time falls back to now plus one hour, and a log line is written.
    order["obsPedido"] = "Retirada agendada para 3x/08/2022 às 19:30";
    // An unreadable order date is stored as about now, and a log line is written.
    order["dataPedido"] = "ontem";
    order["vlrTotal"] = "45.00"; // numbers may come as text
    const std::string id = store.fake.addOrder(order, fixture("itens"));
    store.cycle();
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(store.header(id, "BAIRRO").toString(), "VEM BUSCAR");
    EXPECT_EQ(store.header(id, "ENTREGAR").toString(), "N");
    EXPECT_EQ(store.header(id, "FONE").toString(), "INVALIDO");
    EXPECT_EQ(store.header(id, "TIPOATENDIMENTO").toString(), "A");
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_LE(std::abs(now.addSecs(3600).secsTo(store.header(id, "DATAHORAENTREGA").toDateTime())),
              120);
    EXPECT_LE(std::abs(now.secsTo(store.header(id, "DATAHORAPEDIDO").toDateTime())), 120);
    EXPECT_DOUBLE_EQ(store.header(id, "VALORPAGO").toDouble(), 45.0);
    // Both fallbacks are logged on the DD list; the order is kept either way.
    const QStringList log = store.engine.logs().lines(LogList::DD);
    EXPECT_FALSE(log.filter("data de agendamento").isEmpty());
    EXPECT_FALSE(log.filter("dataPedido").isEmpty());
}

// --- registration and retries ----------------------------------------------------------------

TEST(DeliveryDiretoImport, AFailedFetchLeavesNothingAndTheNextPollImportsTheOrderWhole) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    // Counts operator message boxes across every failed attempt.
    QSignalSpy boxes(&store.engine, &Engine::operatorMessage);
    const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
    // The list still registers the order as an "X" placeholder. The fetch fails, so no lines are
    // written.
    store.fake.failNextOrderFetch(500);
    EXPECT_TRUE(store.cycle().isEmpty());
    EXPECT_EQ(store.status(id), "X"); // listed, not imported
    EXPECT_EQ(store.lines(id), 0);
    // The order now fetches, but the items fail, and still no line is left behind.
    store.fake.failNext("/wspdv/api/selecionaItens", 503, "{}");
    EXPECT_TRUE(store.cycle().isEmpty());
    EXPECT_EQ(store.status(id), "X");
    EXPECT_EQ(store.lines(id), 0);
    // One log line per failed attempt.
    EXPECT_EQ(store.engine.logs()
                  .lines(LogList::DD)
                  .filter("Não foi possivel importar o pedido " + QString::fromStdString(id))
                  .size(),
              2);
    EXPECT_EQ(boxes.size(), 1); // once per order per run

    // The next cycle imports everything at once: one header, six lines and one payment, with no
    // duplicates from the failed attempts.
    ASSERT_EQ(store.cycle().size(), 1);
    EXPECT_EQ(store.status(id), "P");
    EXPECT_EQ(store.rows(id), 1);
    EXPECT_EQ(store.lines(id), 6);
    EXPECT_EQ(count("select count(*) from ifoodpagamentos p join ifoodmovimento m on "
                    "m.COD=p.CODMOV where m.CODPEDIDO=:k0;",
                    {QString::fromStdString(id)}),
              1);
}

TEST(DeliveryDiretoPoll, AnOrderListedTwiceOrAgainIsRegisteredOnce) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    // The fake lists the same id twice in one answer.
    store.fake.listTwice(true);
    const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
    EXPECT_EQ(store.cycle().size(), 1);
    EXPECT_TRUE(store.cycle().isEmpty()); // still listed: known
    EXPECT_EQ(store.rows(id), 1);
    // Fetched once across both cycles.
    EXPECT_EQ(store.fetches(id), 1);

    // Archived, and still listed by the marketplace: never registered again.
    const QString code = QString::fromStdString(id);
    // Archives the order, then removes its live rows. Lines and payments go first because
    // store.cod(id) needs the header row; once the header is deleted, cod would read 0.
    execSql(db::connection(),
            "insert into ifoodmovimentoam (CODPEDIDO, PLATAFORMA, STATUS) values (:c, 'DD', 'F');",
            {{":c", code}});
    execSql(db::connection(), "delete from ifooddetmovimento where CODMOV=:c;",
            {{":c", store.cod(id)}});
    execSql(db::connection(), "delete from ifoodpagamentos where CODMOV=:c;",
            {{":c", store.cod(id)}});
    execSql(db::connection(), "delete from ifoodmovimento where CODPEDIDO=:c;", {{":c", code}});
    // Still listed, but the archive entry stops any new row or fetch.
    EXPECT_TRUE(store.cycle().isEmpty());
    EXPECT_EQ(store.rows(id), 0);
    EXPECT_EQ(store.fetches(id), 1);
}

TEST(DeliveryDiretoPoll, OneBadOrderDoesNotStopTheList) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    Json bad = fixture("pedido");
    bad["codPedido"] = 7001;
    // Without togo, this order cannot be imported; the good order listed after it is still
    // imported.
    bad.erase("togo");
    Json good = fixture("pedido");
    good["codPedido"] = 7002;
    store.fake.addOrder(bad, fixture("itens"));
    store.fake.addOrder(good, fixture("itens"));
    const auto imported = store.cycle();
    // Only the good order comes back; the bad one stays an "X" placeholder.
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(store.status("7001"), "X");
    EXPECT_EQ(store.status("7002"), "P");
}

// Each bad answer: a log line, nothing beyond the "X" row, and the order imported whole once the
// marketplace answers well.
TEST(DeliveryDiretoPoll, BadAnswersLeaveNoHalfOrderAndAreRetried) {
    REQUIRE_TEST_DATABASE();
    struct Case {
        const char* name;
        std::function<void(FakeDeliveryDireto&, const std::string&)> spoil;
        // Which list is checked depends on listed: the DD list when the order was listed, the
        // general list when the list request itself failed.
        const char* logged; // on the DD list, or the general one for the list
        bool listed;        // the list itself failed: no row at all
    };
    const Case cases[] = {
        {"list malformed",
         [](FakeDeliveryDireto& f, const std::string&) {
             f.malformNext("/wspdv/api/selecionaPedidosAlteradosAPartirDe");
         },
         "Desconectado", false},
        {"list 500",
         [](FakeDeliveryDireto& f, const std::string&) {
             f.failNext("/wspdv/api/selecionaPedidosAlteradosAPartirDe", 500, "{}");
         },
         "Desconectado", false},
        {"order not JSON",
         [](FakeDeliveryDireto& f, const std::string&) { f.failNextOrderFetch(200, "{\"wsp"); },
         "Não foi possivel importar", true},
        {"order answer without an order",
         [](FakeDeliveryDireto& f, const std::string&) {
             // A valid envelope whose order part is null.
             f.failNextOrderFetch(200, sandbox::ddEnvelope("OK", 0, nullptr).dump());
         },
         "a resposta não traz o pedido", true},
        {"items truncated",
         [](FakeDeliveryDireto& f, const std::string&) {
             f.malformNext("/wspdv/api/selecionaItens");
         },
         "Não foi possivel importar", true},
        {"items without lines",
         [](FakeDeliveryDireto& f, const std::string& id) {
             // Registers the same id again with null items.
             Json o = fixture("pedido");
             o["codPedido"] = std::stoll(id);
             f.addOrder(o, nullptr);
         },
         "itens do pedido", true},
        {"order without togo",
         [](FakeDeliveryDireto& f, const std::string& id) {
             Json o = fixture("pedido");
             o["codPedido"] = std::stoll(id);
             o.erase("togo");
             f.addOrder(o, fixture("itens"));
         },
         "togo", true},
    };
    // The ids run from 8001, one per case.
    int next = 8000;
    for (const Case& c : cases) {
        // A fresh store per case, so logs, rows and fake state do not carry over.
        DdStore store;
        Json order = fixture("pedido");
        const std::string id = std::to_string(++next);
        order["codPedido"] = next;
        store.fake.addOrder(order, fixture("itens"));
        store.dd->poll(); // "06"
        // Spoiled between the polls, so only the "00" poll, which lists the order, meets the bad
        // answer.
        c.spoil(store.fake, id);
        store.dd->poll(); // "00"
        // When the list itself failed, no placeholder row exists.
        EXPECT_EQ(store.rows(id), c.listed ? 1 : 0) << c.name;
        if (c.listed) {
            EXPECT_EQ(store.status(id), "X") << c.name;
        }
        EXPECT_EQ(store.lines(id), 0) << c.name;
        const QStringList lines =
            store.engine.logs().lines(c.listed ? LogList::DD : LogList::Geral);
        EXPECT_FALSE(lines.filter(QString::fromUtf8(c.logged)).isEmpty()) << c.name;

        // Registers the order with its items again, so the next cycle gets good answers.
        store.fake.addOrder(order, fixture("itens")); // answered well again
        store.cycle();
        EXPECT_EQ(store.status(id), "P") << c.name;
        EXPECT_EQ(store.rows(id), 1) << c.name;
        EXPECT_EQ(store.lines(id), 6) << c.name;
    }
}

TEST(DeliveryDiretoPoll, WrongCredentialsCreateNothing) {
    REQUIRE_TEST_DATABASE();
    for (bool refuse401 : {false, true}) {
        // The fake refuses this password, either with a 401 or in another way depending on
        // refuse401.
        DdStore store("", "outra senha");
        store.fake.refuseWith401(refuse401);
        QSignalSpy light(&store.engine, &Engine::platformIndicator);
        const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
        EXPECT_TRUE(store.cycle().isEmpty());
        EXPECT_EQ(store.rows(id), 0);
        ASSERT_FALSE(light.isEmpty());
        // The indicator's second argument is false after a 401 and true for the other refusal.
        EXPECT_EQ(light.last()[1].toBool(), !refuse401) << refuse401;
    }
}

// --- actions ---------------------------------------------------------------------------------

TEST(DeliveryDiretoActions, AcceptIsTrueOnlyOn2xx) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
    // cod 0 is enough here, because the actions work from the order code.
    const OrderRef ref{0, QString::fromStdString(id), {}, "DD"};
    // The first confirm gets a 500 and returns false.
    store.fake.failNext("/wspdv/api/confirmaProcessamento", 500, "{}");
    EXPECT_FALSE(store.dd->confirm(ref));
    // An id the fake does not know gets an error envelope, which also reads as false.
    EXPECT_FALSE(store.dd->confirm({0, "123456", {}, "DD"})); // unknown order: error envelope
    EXPECT_TRUE(store.dd->confirm(ref));
    EXPECT_EQ(store.dd->dispatched(ref), ActionResult::Done);
    EXPECT_EQ(store.dd->ready(ref), ActionResult::Done);
    store.dd->concluded(ref);
    store.dd->manualAction("WAI", QString::fromStdString(id));
    using C = std::vector<std::pair<std::string, std::string>>;
    const C confirmed = store.fake.confirmations();
    // Refused calls are not recorded. Of the recorded ones, confirm sends APP, dispatched and
    // ready each send TRA, concluded sends PRO, and the manual action sends its code as given.
    EXPECT_EQ(confirmed, (C{{id, "APP"}, {id, "TRA"}, {id, "TRA"}, {id, "PRO"}, {id, "WAI"}}));
    EXPECT_TRUE(store.fake.closed(id));
    // Once closed, the order no longer appears under "00".
    EXPECT_TRUE(store.fake.listed("00").empty());

    // A server that is gone: no exception, no success, nothing created.
    store.fake.stop();
    // With the fake stopped, calls return failure values without throwing, and the list poll logs
    // "Desconectado" on the general list.
    EXPECT_FALSE(store.dd->confirm(ref));
    EXPECT_EQ(store.dd->dispatched(ref), ActionResult::Failed);
    EXPECT_TRUE(store.dd->ChecarListaPedidosDD().isEmpty());
    EXPECT_FALSE(store.engine.logs().lines(LogList::Geral).filter("Desconectado").isEmpty());
}

TEST(DeliveryDiretoActions, AutoAcceptLeavesARefusedOrderPending) {
    REQUIRE_TEST_DATABASE();
    // Prepends a [GERAL] section that turns automatic accept on.
    DdStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
    // The automatic accept's confirm gets a 500.
    store.fake.failNext("/wspdv/api/confirmaProcessamento", 500, "{}");
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    store.dd->poll();
    store.dd->poll();
    store.dd->pollFinished();
    // The accept finishes asynchronously, so the test waits, up to the 20000 limit, for
    // acceptFinished.
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 1; }, 20000));
    // Its second argument is false. The order stays "P", and nothing is recorded, because the fake
    // records only accepted confirmations.
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_EQ(store.status(id), "P");
    EXPECT_TRUE(store.fake.confirmations().empty());
}

TEST(DeliveryDiretoActions, AFailedDispatchIsSentAgainByTheMonitor) {
    REQUIRE_TEST_DATABASE();
    DdStore store;
    const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
    ASSERT_EQ(store.cycle().size(), 1);
    const QString code = QString::fromStdString(id);
    // Status "C" plus an open sale still at STATUSIFOOD "I" give the monitor a dispatch to send.
    execSql(db::connection(), "update ifoodmovimento set STATUS='C' where CODPEDIDO=:c;",
            {{":c", code}});
    Sql sale(db::connection(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, "
                               "ABERTO, TIPOATENDIMENTO) values (:c, 'T', 'I', 'S', 'E');");
    sale.bind(":c", code).exec();
    const qlonglong saleCod = sale.lastInsertId();
    // One monitor sweep. It then waits until no request is in flight and no job is active, and
    // processes events so that queued results are applied before the checks.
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
    // The first sweep's dispatch fails, and both statuses are left as they were.
    store.fake.failNext("/wspdv/api/confirmaProcessamento", 500, "{}");
    pass();
    EXPECT_EQ(saleIfood(), "I");
    EXPECT_EQ(store.status(id), "C");
    // The next sweep sends the dispatch again. Success moves both the sale and the order row to
    // "T".
    pass();
    EXPECT_EQ(saleIfood(), "T");
    EXPECT_EQ(store.status(id), "T");
    const auto confirmed = store.fake.confirmations();
    // The failed call is not recorded, so only one TRA appears.
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].second, "TRA");
}

TEST(DeliveryDiretoActions, AnOrderCancelledThereBeforeItsAcceptIsClosedAsRefused) {
    REQUIRE_TEST_DATABASE();
    DdStore store("[GERAL]\nACEITARPEDIDOAUTO=S\n");
    QSignalSpy finished(&store.engine.desk(), &OrderDesk::acceptFinished);
    // Imported, then cancelled on the marketplace before the automatic accept reaches it.
    const std::string pending = store.fake.addOrder(fixture("pedido"), fixture("itens"));
    store.dd->poll();
    store.dd->poll();
    // Cancelled after the polls but before the completion step, so the automatic accept meets a
    // cancelled order and the order ends "R".
    store.fake.cancelByMarketplace(pending);
    store.dd->pollFinished();
    ASSERT_TRUE(vornic::test::waitUntil([&] { return finished.size() >= 1; }, 20000));
    EXPECT_EQ(store.status(pending), "R");

    // Listed but not fetched, then cancelled: the placeholder is closed at a later poll.
    Json other = fixture("pedido");
    // A fixed id, distinct from the first order's.
    other["codPedido"] = 777001;
    const std::string placeholder = store.fake.addOrder(other, fixture("itens"));
    // Its fetch fails, leaving an "X" placeholder with no lines.
    store.fake.failNextOrderFetch(500);
    store.cycle();
    ASSERT_EQ(store.status(placeholder), "X");
    store.fake.cancelByMarketplace(placeholder);
    // The cycle after the cancellation closes the placeholder as "R", still with no lines.
    store.cycle();
    EXPECT_EQ(store.status(placeholder), "R");
    EXPECT_EQ(store.lines(placeholder), 0);
}

TEST(DeliveryDiretoActions, OnlyAnUnacceptedOrderMissingFromBothListsReadsAsCancelled) {
    REQUIRE_TEST_DATABASE();
    struct Case {
        const char* name;
        const char* status; // the order's row here
        bool cancelled;     // on the marketplace
        bool refused;       // the store's credentials are refused
        bool expected;
    };
    // Only a "P" or "X" row, cancelled on the marketplace, with credentials accepted, reads as
    // cancelled. An accepted or POS row does not, and neither does a refused login, whose empty
    // list looks the same.
    const Case cases[] = {
        {"pending, cancelled", "P", true, false, true},
        {"placeholder, cancelled", "X", true, false, true},
        {"pending, still listed", "P", false, false, false},
        {"accepted, no longer listed", "A", true, false, false},
        {"with the POS, no longer listed", "C", true, false, false},
        // An empty list reads the same as refused credentials.
        {"pending, credentials refused", "P", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdStore store;
        const std::string id = store.fake.addOrder(fixture("pedido"), fixture("itens"));
        ASSERT_EQ(store.cycle().size(), 1);
        execSql(db::connection(), "update ifoodmovimento set STATUS=:s where CODPEDIDO=:c;",
                {{":s", c.status}, {":c", QString::fromStdString(id)}});
        if (c.cancelled)
            store.fake.cancelByMarketplace(id);
        if (c.refused)
            execSql(db::connection(), "update configplataformas set SENHADD='errada' where COD=1;");
        ASSERT_TRUE(store.engine.OpenSettingsRow());
        // The reference carries the real header COD, unlike the action tests.
        EXPECT_EQ(store.dd->cancelledThere({store.cod(id), QString::fromStdString(id), {}, "DD"}),
                  c.expected);
    }
}

TEST(DeliveryDiretoDescriptor, DescribesThePlatform) {
    // Fixed platform facts: code "DD", its own log list and JSON pane, a second fetch of each
    // order, no token, a manual action tab, and its ini section and switch key.
    const PlatformDescriptor d = descriptor();
    EXPECT_EQ(d.code, "DD");
    EXPECT_EQ(d.logList, LogList::DD);
    EXPECT_EQ(d.jsonPane, JsonPane::DDPedido);
    EXPECT_TRUE(d.fetchesOrderAgain);
    EXPECT_FALSE(d.hasToken);
    EXPECT_TRUE(d.manualActionTabs.contains(LogList::DD));
    EXPECT_EQ(d.iniSection, "DELIVERYDIRETO");
    EXPECT_EQ(d.switchKey, "HABILITARDD");
}
