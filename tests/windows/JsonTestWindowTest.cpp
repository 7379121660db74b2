// The JSON test window on a started Engine and the private MariaDB: the stored documents, each
// import road, the clean-ups and their rules, and the remembered platform.
#include "windows/JsonTestWindow.h"

#include "app/Engine.h"
#include "app/SupportTools.h"
#include "connectors/deliverydireto/DeliveryDiretoConnector.h"
#include "connectors/ifood/IfoodConnector.h"
#include "connectors/meupedido/MeuPedidoConnector.h"
#include "connectors/opendelivery/OpenDeliveryConnector.h"
#include "core/Settings.h"
#include "desk/OrderDesk.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::waitUntil;
using vornic::test::WorkDir;

namespace {

// Reads a file under the source tree's tests/fixtures folder as UTF-8. A file that will not open
// is reported with its path as a non-fatal failure, and the test goes on with whatever readAll
// returns.
QString fixture(const QString& path) {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/" + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Runs one query whose placeholders are named :k0, :k1 and so on in list order, so keys {cod}
// fills :k0. It returns the first column of the first row, or an invalid QVariant when no row
// comes back.
QVariant value(const QString& sql, const QVariantList& keys = {}) {
    Sql query(db::connection(), sql);
    for (int i = 0; i < keys.size(); ++i)
        query.bind(":k" + QString::number(i), keys[i]);
    query.exec();
    return query.next() ? query.value(0) : QVariant();
}

// An invalid QVariant converts to 0, so a query that returns no row counts as zero.
int count(const QString& sql, const QVariantList& keys = {}) {
    return value(sql, keys).toInt();
}

// Inserts a raw document row in the shape the window's grid lists, stamped with the server's
// now(). The returned COD is what rowOf and select look for in column 0.
qlonglong storeJson(const QString& codPedido, const QString& platform, const QString& json) {
    Sql sql(db::connection(), "insert into ifoodpedidosjson (CODPEDIDO, DATAHORA, JSON, "
                              "PLATAFORMA) values (:c, now(), :j, :p);");
    sql.bind(":c", codPedido).bind(":j", json).bind(":p", platform).exec();
    return sql.lastInsertId();
}

// The order tables as text: equal before and after means nothing was written.
QString dump() {
    // Each row becomes the table name followed by its column values joined by "|". Rows are
    // ordered by COD so two dumps of unchanged tables compare equal, and six empty tables give "".
    QString out;
    // Both the live tables and their "am" counterparts are listed, so a write to either set
    // changes the dump.
    for (const char* table : {"ifoodmovimento", "ifoodmovimentoam", "ifooddetmovimento",
                              "ifooddetmovimentoam", "ifoodpagamentos", "ifoodpagamentosam"}) {
        Sql sql(db::connection(), QString("select * from %1 order by COD;").arg(table));
        sql.exec();
        while (sql.next()) {
            out += table;
            for (int i = 0; i < sql.query().record().count(); ++i)
                out += "|" + sql.value(i).toString();
            out += "\n";
        }
    }
    return out;
}

// Harness with a private database, a working folder holding Setup.ini, an Engine with a connector
// for each platform, and the window under test. The window's message, question and file dialogs
// are replaced by recorders. Members are built in declaration order, so the database and folder
// exist before the Engine and outlive it. The destructor stops the Engine before the window is
// released.
struct Started {
    TestDatabase database;
    WorkDir dir;
    Engine engine;
    std::unique_ptr<TfrmTesteJson> window;
    // Every text the window passes to its message sink, in order; tests expect it empty after a
    // success and holding exactly one entry per failure.
    QStringList messages;
    // Question texts asked so far; each question is answered with the current value of answer.
    QStringList questions;
    bool answer = false;
    // What the file chooser hands back; left empty, the window receives an empty path.
    QString file;

    Started() {
        // Setup.ini is written before start() and before the window is built; it carries the test
        // database's section and a time-zone offset.
        dir.write("Setup.ini", database.iniSection() +
                                   "[CONFIG]\nFUSO=-03:00\n[ENDPOINTS]\nCONFIGREMOTA=http://"
                                   "127.0.0.1:1\n");
        engine.connectors().add<ifood::IfoodConnector>(ifood::descriptor());
        engine.connectors().add<deliverydireto::DeliveryDiretoConnector>(
            deliverydireto::descriptor());
        engine.connectors().add<meupedido::MeuPedidoConnector>(meupedido::descriptor());
        // The same connector class is registered under three codes, each with its own descriptor,
        // so one document can be imported as GD and again as DI, as the ApagarPedido test does.
        for (const char* code : {"GD", "DI", "MC"})
            engine.connectors().add<opendelivery::OpenDeliveryConnector>(
                opendelivery::descriptor(code));
        // The platforms whose connector this build lacks keep the seam's answer.
        for (const char* code : {"DM", "AA", "UE", "AD", "AF"})
            test::FakeConnector::add(engine.connectors(), code);
        window = std::make_unique<TfrmTesteJson>(engine);
        window->setMessageSink([this](const QString&, const QString& text) { messages << text; });
        window->setQuestion([this](const QString& text) {
            questions << text;
            return answer;
        });
        window->setFileChooser([this] { return file; });
        // The spy is attached before start() so a settingsRowLoaded emitted during start is not
        // missed; a wait longer than 15 s is a non-fatal failure.
        QSignalSpy spy(&engine, &Engine::settingsRowLoaded);
        engine.start();
        EXPECT_TRUE(spy.wait(15000));
    }
    ~Started() {
        engine.stop();
        window.reset();
    }

    // Finds a widget of the window by object name; a missing one is reported with that name.
    template <typename T> T* child(const char* name) {
        auto* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableView* grid() { return child<QTableView>("GridJson"); }
    // Scans column 0 (COD) of the grid's model for a stored row id and returns its row, or -1 when
    // the grid does not list it.
    int rowOf(qlonglong jsonCod) {
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            if (grid()->model()->index(r, 0).data().toLongLong() == jsonCod)
                return r;
        return -1;
    }
    // Makes the stored row current through column 1 (CODPEDIDO); the import and delete buttons act
    // on the current row. An id missing from the grid fails the test here.
    void select(qlonglong jsonCod) {
        const int row = rowOf(jsonCod);
        ASSERT_GE(row, 0);
        grid()->setCurrentIndex(grid()->model()->index(row, 1));
    }
    // Clicks a button and waits for the Engine's answer.
    void clickAndWait(const char* button) {
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        // Waits up to 20 s for busy() to turn false; a button that finishes at once passes
        // immediately.
        EXPECT_TRUE(waitUntil([&] { return !window->busy(); }, 20000)) << button;
    }
    // Picks the platform entry by its visible text, puts the document in MemoJSON and runs
    // btProcessarJson, the import path that needs no stored row.
    void process(const QString& entry, const QString& json) {
        child<QComboBox>("cbPlataforma")->setCurrentText(entry);
        child<QPlainTextEdit>("MemoJSON")->setPlainText(json);
        clickAndWait("btProcessarJson");
    }
};

} // namespace

TEST(JsonTestWindow, GridListsNewestFirstAndDoubleClickShowsTheWholeDocument) {
    REQUIRE_TEST_DATABASE();
    Started s;
    const QString current = fixture("ifood/takeout_cash_change.json");
    const QString legacy = fixture("ifood-legacy/delivery_cash_change.json");
    // The older row is inserted first; the grid is expected to put the second insert, newer, in
    // row 0.
    const qlonglong older = storeJson("c-1", "IF", current);
    const qlonglong newer = storeJson("LEG-1001", "IF", legacy);
    s.window->show();
    ASSERT_EQ(s.grid()->model()->rowCount(), 2);
    EXPECT_EQ(s.grid()->model()->index(0, 0).data().toLongLong(), newer);
    EXPECT_EQ(s.grid()->model()->index(1, 0).data().toLongLong(), older);
    QStringList headers;
    for (int c = 0; c < s.grid()->model()->columnCount(); ++c)
        headers << s.grid()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"COD", "CODPEDIDO", "DATAHORA", "JSON", "PLATAFORMA"}));
    // The window must be exposed before visualRect and viewport mouse positions mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.window.get()));
    const QRect cell = s.grid()->visualRect(s.grid()->model()->index(1, 1));
    QTest::mouseClick(s.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    // The double click lands on row 1, the older row, so MemoJsonBanco must show the whole
    // current-format document and not what row 0 holds.
    QTest::mouseDClick(s.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(s.child<QPlainTextEdit>("MemoJsonBanco")->toPlainText(), current);
}

// Each stored iFood document goes through the import of its format; a second import of the
// same row leaves one order; each new order reaches the desk.
TEST(JsonTestWindow, ImportarPedidoImportsEachFormatOnceAndListsTheOrder) {
    REQUIRE_TEST_DATABASE();
    Started s;
    const qlonglong current = storeJson("c-1", "IF", fixture("ifood/takeout_cash_change.json"));
    const qlonglong legacy =
        storeJson("LEG-1001", "IF", fixture("ifood-legacy/delivery_cash_change.json"));
    s.window->show();
    QSignalSpy added(&s.engine.desk(), &OrderDesk::entryAdded);
    // The legacy row is imported twice: the counts below prove the second pass added no order,
    // while the desk spy shows it was still announced.
    for (qlonglong row : {current, legacy, legacy}) {
        s.select(row);
        s.clickAndWait("btImportarPedido");
    }
    EXPECT_TRUE(s.messages.isEmpty()) << s.messages.join("; ").toStdString();
    EXPECT_EQ(s.window->statusText(), "Pedido importado.");
    EXPECT_EQ(count("select count(*) from ifoodmovimento where PLATAFORMA='IF';"), 2);
    EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO='LEG-1001';"), 1);
    const qlonglong cod =
        value("select COD from ifoodmovimento where CODPEDIDO='LEG-1001';").toLongLong();
    // The legacy fixture gives exactly one line and one payment; the next check proves the
    // current-format order wrote its own lines under another COD.
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {cod}), 1);
    EXPECT_EQ(count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {cod}), 1);
    EXPECT_GT(count("select count(*) from ifooddetmovimento where CODMOV<>:k0;", {cod}), 0);
    // Three announcements for only two distinct orders; the last one carries the single legacy
    // order's COD, so the repeat import points at the existing order.
    EXPECT_TRUE(waitUntil([&] { return added.size() >= 3; }));
    EXPECT_EQ(added.last().at(0).value<OrderEntry>().cod, cod);
}

TEST(JsonTestWindow, StoredRowsOfPlatformsWithoutReimportChangeNothing) {
    REQUIRE_TEST_DATABASE();
    Started s;
    const qlonglong ad = storeJson("ad-1", "AD", fixture("meupedido/order.json"));
    const qlonglong di = storeJson("di-1", "DI", fixture("opendelivery/delivery_pizza_cash.json"));
    s.window->show();
    // Taken after the grid is shown and before any click, so only the clicks below can change it.
    const QString before = dump();
    for (qlonglong row : {ad, di}) {
        s.select(row);
        QTest::mouseClick(s.child<QPushButton>("btImportarPedido"), Qt::LeftButton);
        // busy() is already false right after the click and the status names the refusal, so the
        // refusal happens within the click itself.
        EXPECT_FALSE(s.window->busy());
        EXPECT_TRUE(s.window->statusText().contains("não são importados"))
            << s.window->statusText().toStdString();
    }
    // The short wait lets any queued work reach the database before the dump is compared.
    QTest::qWait(200);
    EXPECT_EQ(dump(), before);
}

TEST(JsonTestWindow, ProcessarJsonRoutesByPlatformAndReportsEveryFailure) {
    REQUIRE_TEST_DATABASE();
    Started s;
    s.window->show();
    // The "PARVELA DELIVERY" entry routes to the GD connector: the order lands with PLATAFORMA GD
    // and the fixture's id od-pedido-1.
    s.process("PARVELA DELIVERY", fixture("opendelivery/delivery_pizza_cash.json"));
    EXPECT_TRUE(s.messages.isEmpty()) << s.messages.join("; ").toStdString();
    EXPECT_EQ(count("select count(*) from ifoodmovimento where PLATAFORMA='GD' and "
                    "CODPEDIDO='od-pedido-1';"),
              1);

    const QString before = dump();
    // Three ways to fail: a truncated document, a JSON array in place of an order object, and the
    // UBER EATS entry whose code UE is served by a fake connector answering with
    // SupportTools::kNotAvailable.
    const struct {
        QString entry, json, message;
    } failures[] = {
        {"IFOOD", "{\"id\": \"x\", \"items\": [", "não é um JSON de pedido válido"},
        {"MEU PEDIDO", "[1, 2]", "não é um JSON de pedido válido"},
        {"UBER EATS", fixture("meupedido/order.json"), SupportTools::kNotAvailable},
    };
    // Each failure must give exactly one message and leave btProcessarJson enabled. The dump after
    // the loop proves none of them wrote a row.
    for (const auto& f : failures) {
        s.messages.clear();
        s.process(f.entry, f.json);
        ASSERT_EQ(s.messages.size(), 1) << f.entry.toStdString();
        EXPECT_TRUE(s.messages[0].contains(f.message)) << s.messages[0].toStdString();
        EXPECT_TRUE(s.child<QPushButton>("btProcessarJson")->isEnabled());
    }
    EXPECT_EQ(dump(), before);
}

TEST(JsonTestWindow, CarregarJsonReadsTheFileAsUtf8) {
    REQUIRE_TEST_DATABASE();
    Started s;
    // The file holds UTF-8 bytes with non-ASCII letters, so reading it in any other encoding would
    // change the text shown in MemoJSON.
    s.dir.write("pedido.json", QString("{\"nome\": \"Conceição\"}").toUtf8());
    s.file = s.dir.file("pedido.json");
    s.window->show();
    QTest::mouseClick(s.child<QPushButton>("btCarregarJson"), Qt::LeftButton);
    EXPECT_EQ(s.child<QPlainTextEdit>("MemoJSON")->toPlainText(), "{\"nome\": \"Conceição\"}");
    s.file.clear(); // cancelled: the box keeps its text
    QTest::mouseClick(s.child<QPushButton>("btCarregarJson"), Qt::LeftButton);
    EXPECT_EQ(s.child<QPlainTextEdit>("MemoJSON")->toPlainText(), "{\"nome\": \"Conceição\"}");
}

TEST(JsonTestWindow, ChosenPlatformIsSelectedWhenTheWindowOpensAgain) {
    REQUIRE_TEST_DATABASE();
    Started s;
    s.window->show();
    auto* list = s.child<QComboBox>("cbPlataforma");
    // With nothing saved the list starts on IFOOD; its ten entries must be platformEntries() in
    // that order.
    EXPECT_EQ(list->currentText(), "IFOOD");
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    EXPECT_EQ(entries, TfrmTesteJson::platformEntries());
    EXPECT_EQ(entries.size(), 10);
    list->setCurrentIndex(int(entries.indexOf("MEU PEDIDO")));
    // setCurrentIndex alone does not emit activated, which Qt fires only on a user's choice, so
    // the test emits it to reach the window's handler.
    emit list->activated(list->currentIndex());
    s.window->close();
    // After close the choice is read back from GERAL/PLATAFORMATESTEJSON, and a second window on
    // the same Engine opens with it selected.
    EXPECT_EQ(LerIni("GERAL", "PLATAFORMATESTEJSON"), "MEU PEDIDO");
    TfrmTesteJson again(s.engine);
    again.show();
    EXPECT_EQ(again.findChild<QComboBox*>("cbPlataforma")->currentText(), "MEU PEDIDO");
}

// A Parvela Delivery document is deleted with its order only: the order of another platform
// with the same id stays, lines and payments included.
TEST(JsonTestWindow, ApagarPedidoMatchesOrderIdAndPlatform) {
    REQUIRE_TEST_DATABASE();
    Started s;
    const QString json = fixture("opendelivery/delivery_pizza_cash.json");
    // The same document is imported directly through the GD and DI connectors, giving two orders
    // with CODPEDIDO od-pedido-1 that differ only by platform.
    ASSERT_TRUE(s.engine.connectors().find("GD")->importTest("TESTE2", json, {}).ok);
    ASSERT_TRUE(s.engine.connectors().find("DI")->importTest("TESTE2", json, {}).ok);
    // COD of the order for one platform, or 0 when none exists, since an invalid QVariant converts
    // to 0.
    const auto codOf = [](const char* platform) {
        return value("select COD from ifoodmovimento where CODPEDIDO='od-pedido-1' and "
                     "PLATAFORMA=:k0;",
                     {platform})
            .toLongLong();
    };
    const qlonglong di = codOf("DI");
    const int diLines = count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {di});
    // The stored document row is a GD one, so deleting through it must touch only the GD order.
    const qlonglong row = storeJson("od-pedido-1", "GD", json);
    s.window->show();
    s.select(row);
    s.clickAndWait("btApagarPedido");
    EXPECT_EQ(codOf("GD"), 0);
    EXPECT_EQ(codOf("DI"), di);
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV=:k0;", {di}), diLines);
    EXPECT_GT(count("select count(*) from ifoodpagamentos where CODMOV=:k0;", {di}), 0);
    // No line may remain whose CODMOV points at a missing order, so the GD order's lines went with
    // it.
    EXPECT_EQ(count("select count(*) from ifooddetmovimento where CODMOV not in (select COD "
                    "from ifoodmovimento);"),
              0);
}

// The archive keeps its keys: after a deletion the next live order is numbered past them.
TEST(JsonTestWindow, ApagarPedidoNeverNumbersBelowTheArchive) {
    REQUIRE_TEST_DATABASE();
    Started s;
    // Archive row COD 50 sits above live rows 9 and 10. Once 10 is deleted the highest live COD is
    // 9, yet the next import must still get a COD above 50.
    s.database.run("insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
                   "(50, 'arquivado', 'IF', 'F');"
                   "insert into ifoodmovimento (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
                   "(9, 'vivo-9', 'MP', 'P'), (10, 'vivo-10', 'MP', 'P');");
    // The stored document is just {}, so the deletion works from the row's CODPEDIDO and
    // PLATAFORMA and not from an order parsed out of it.
    const qlonglong row = storeJson("vivo-10", "MP", "{}");
    s.window->show();
    s.select(row);
    s.clickAndWait("btApagarPedido");
    ASSERT_EQ(count("select count(*) from ifoodmovimento where COD=10;"), 0);
    // The MEU PEDIDO entry imports the fixture whose order id is mp-1001.
    s.process("MEU PEDIDO", fixture("meupedido/order.json"));
    const qlonglong next =
        value("select COD from ifoodmovimento where CODPEDIDO='mp-1001';").toLongLong();
    EXPECT_GT(next, 50);
}

TEST(JsonTestWindow, LimparPlataformasAsksFirstAndThenEmptiesLiveAndArchive) {
    REQUIRE_TEST_DATABASE();
    Started s;
    // One live order comes from a direct import. An archived order with one line and one payment
    // is inserted by hand, so both sets of tables hold rows.
    ASSERT_TRUE(s.engine.connectors()
                    .find("MP")
                    ->importTest("TESTE", fixture("meupedido/order.json"), {})
                    .ok);
    s.database.run("insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values "
                   "(70, 'arquivado', 'IF', 'F');"
                   "insert into ifooddetmovimentoam (COD, CODMOV, NOME) values (80, 70, 'x');"
                   "insert into ifoodpagamentosam (COD, CODMOV, NOME) values (90, 70, 'y');");
    s.window->show();
    const QString before = dump();
    // Answered no, btLimparPlataformas asks its single question and the dump stays the same.
    s.answer = false;
    QTest::mouseClick(s.child<QPushButton>("btLimparPlataformas"), Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_EQ(s.questions,
              QStringList({"Apagar todos os pedidos das plataformas, inclusive o histórico?"}));
    EXPECT_EQ(dump(), before);

    s.answer = true;
    QSignalSpy rebuilt(&s.engine.desk(), &OrderDesk::listRebuilt);
    // btLimparPlataformasArquivo asks again. Answered yes, every live and archive table in the
    // dump is empty, and the desk rebuilds its list with an empty second argument.
    s.clickAndWait("btLimparPlataformasArquivo");
    EXPECT_EQ(s.questions.size(), 2);
    EXPECT_EQ(dump(), "");
    ASSERT_TRUE(waitUntil([&] { return !rebuilt.isEmpty(); }));
    EXPECT_TRUE(rebuilt.last().at(1).value<QList<OrderEntry>>().isEmpty());
}

// Opt-in: VORNIC_SCREENSHOTS=<folder> saves each page of the window as it reads to a cashier.
TEST(JsonTestWindow, Screenshots) {
    // Skipped unless the variable names a folder. The images show the grid with the legacy
    // document opened, the same after its import, and the second tab with a GD document ready but
    // not processed.
    const QString folder = qEnvironmentVariable("VORNIC_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "VORNIC_SCREENSHOTS not set";
    REQUIRE_TEST_DATABASE();
    Started s;
    storeJson("c-1", "IF", fixture("ifood/takeout_cash_change.json"));
    const qlonglong legacy =
        storeJson("LEG-1001", "IF", fixture("ifood-legacy/delivery_cash_change.json"));
    storeJson("od-pedido-1", "GD", fixture("opendelivery/delivery_pizza_cash.json"));
    // A fixed size makes the saved images comparable between runs.
    s.window->resize(980, 640);
    s.window->show();
    s.select(legacy);
    QTest::mouseDClick(s.grid()->viewport(), Qt::LeftButton, {},
                       s.grid()->visualRect(s.grid()->currentIndex()).center());
    s.window->grab().save(folder + "/json-via-banco.png");
    s.clickAndWait("btImportarPedido");
    s.window->grab().save(folder + "/json-via-banco-importado.png");
    s.window->findChild<QTabWidget*>("pgcPrincipal")->setCurrentIndex(1);
    s.child<QComboBox>("cbPlataforma")->setCurrentText("PARVELA DELIVERY");
    s.child<QPlainTextEdit>("MemoJSON")
        ->setPlainText(fixture("opendelivery/delivery_pizza_cash.json"));
    s.window->grab().save(folder + "/json-via-arquivo.png");
}
