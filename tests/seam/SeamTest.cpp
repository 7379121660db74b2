// The seam as a new marketplace sees it, and the promise it makes to the others: a marketplace
// that hangs holds back nobody.
#include "app/Connectors.h"
#include "app/Engine.h"
#include "connectors/Connector.h"
#include "core/TimeScale.h"
#include "desk/DeskSeed.h"
#include "desk/OrderDesk.h"
#include "store/Db.h"
#include "store/OrderWriter.h"
#include "support/FakeConnector.h"
#include "support/FakeHttp.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace vornic;
using namespace vornic::test;

namespace {

// Hands the condition to waitUntil with 10000 ms as the default limit and returns false if the
// limit ran out first, so callers can wrap it in ASSERT_TRUE or EXPECT_TRUE.
bool eventually(const std::function<bool()>& done, int ms = 10000) {
    return waitUntil(done, ms);
}

// Binds the single :k parameter, runs the statement and returns the first column of the first row
// as text, or an empty QString when no row comes back; count queries therefore compare against "0"
// or "1".
QString value(const QString& statement, const QVariant& key) {
    Sql sql(db::connection(), statement);
    sql.bind(":k", key).exec();
    return sql.next() ? sql.value(0).toString() : QString();
}

// The smallest marketplace: its "API" is a queue of order ids; each poll stores them through the
// order writer and announces them; every action is recorded and accepted.
class TinyMarket : public Connector {
public:
    explicit TinyMarket(ConnectorContext context) : Connector(std::move(context)) {}

    // The code TS must match the platform the poll writes on each order and the platform the first
    // test maps the DIN payment for; the test's Setup.ini enables it by setting HABILITARTS=S
    // under [TINY].
    static PlatformDescriptor describe() {
        PlatformDescriptor d;
        d.code = "TS";
        d.name = "Tiny";
        d.logLabel = "(TINY)";
        d.iniSection = "TINY";
        d.switchKey = "HABILITARTS";
        d.statusBarRank = d.pollRank = d.tokenRank = 50;
        return d;
    }

    // Called from the test thread while the engine may be polling, so the queue is only touched
    // under the mutex.
    void place(const QString& id) {
        QMutexLocker lock(&mutex_);
        waiting_.push_back(id);
    }
    // Returns a copy taken under the lock, so the test can read the list while the connector is
    // still appending to it.
    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    // The queue is swapped out under the lock and the lock is released before any database work;
    // ids placed during the writes wait for the next poll.
    void poll() override {
        std::deque<QString> ids;
        {
            QMutexLocker lock(&mutex_);
            ids.swap(waiting_);
        }
        for (const QString& id : ids) {
            const QSqlDatabase db = db::connection();
            // A placeholder row is written before the full document, and the code writeOrder
            // returns is kept until pollFinished announces it.
            insertPlaceholder(db, "TS", id, {{"STATUSIFOOD", "PLACED"}});
            OrderDocument doc;
            doc.platform = "TS";
            doc.codPedido = id;
            doc.header = {{"CLIENTE", "Cliente " + id},
                          {"VALOR", 30.0},
                          {"TIPOATENDIMENTO", "E"},
                          {"ENTREGAR", "S"}};
            // The single line, the header VALOR and the payment all come to 30.0, so the order's
            // totals agree with each other.
            doc.lines = {{{"CODITEM", 1},
                          {"NOME", "Pizza"},
                          {"VALOR", 30.0},
                          {"QUANT", 1},
                          {"CODCARDAPIO", 0},
                          {"CODPAI", 0},
                          {"TIPO", "P"}}};
            // The payment code DIN is the one the first test maps in integracaotipospag for
            // platform TS.
            doc.payments = {{{"NOME", "Dinheiro"}, {"CODE", "DIN"}, {"VALOR", 30.0}}};
            doc.rawJson = "{\"id\": \"" + id + "\"}";
            imported_.push_back(writeOrder(db, doc, [](const QString&) {}));
        }
    }
    // std::exchange leaves imported_ empty, so each stored order is announced exactly once, after
    // its poll has finished.
    void pollFinished() override {
        for (qlonglong cod : std::exchange(imported_, {}))
            ctx_.orders().orderImported(cod, false);
    }
    // record always returns true, so confirmation always succeeds; this lets automatic acceptance
    // move the order to status A.
    bool confirm(const OrderRef& o) override { return record("confirm " + o.codPedido); }
    ActionResult dispatched(const OrderRef& o) override {
        record("dispatched " + o.codPedido);
        return ActionResult::Done;
    }
    ActionResult ready(const OrderRef& o) override {
        record("ready " + o.codPedido);
        return ActionResult::Done;
    }
    void concluded(const OrderRef& o) override { record("concluded " + o.codPedido); }
    void archived(const OrderRef& o) override { record("archived " + o.codPedido); }
    void cancel(const OrderRef& o, const CancelRequest&) override {
        record("cancel " + o.codPedido);
    }
    // Recorded as the action followed by the order code, in the same "verb code" form as the other
    // calls.
    void manualAction(const QString& a, const QString& c) override { record(a + " " + c); }

private:
    bool record(const QString& call) {
        QMutexLocker lock(&mutex_);
        calls_ << call;
        return true;
    }
    // Declared mutable so the const calls() can still lock it.
    mutable QMutex mutex_;
    std::deque<QString> waiting_;
    std::vector<qlonglong> imported_; // from the poll to its completion
    QStringList calls_;
};

// Each test gets a fresh TestDatabase, its own WorkDir and an Engine. The members are destroyed in
// reverse order, so the engine goes first, then the work directory, then the database.
class Seam : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_DATABASE();
        database = std::make_unique<TestDatabase>();
        setTimeScale(0.01); // keep-alive 50 ms, monitor 100 ms, polls every 10 ms
    }
    void TearDown() override {
        // Runs even when a test fails partway; restoring the time scale keeps later tests at
        // normal speed.
        engine.stop();
        setTimeScale(1.0);
    }
    void start(const QByteArray& ini) {
        // Setup.ini has to exist before engine.start reads it: the database section comes first,
        // then the fixed endpoint and check timer, and the test's own sections are appended last.
        dir.write("Setup.ini", database->iniSection() +
                                   "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n"
                                   "[CONFIG]\nTIMERCHECAGEMPEDIDO=1\n" +
                                   ini);
        engine.start();
        ASSERT_TRUE(eventually([&] { return engine.RespostaLiveTimer.load(); }));
    }
    // A queued invocation runs f on the engine object's thread, in the order the calls were
    // posted, rather than on the test thread.
    template <typename F> void onEngine(F f) {
        QMetaObject::invokeMethod(&engine, f, Qt::QueuedConnection);
    }

    std::unique_ptr<TestDatabase> database;
    WorkDir dir;
    Engine engine;
};

} // namespace

TEST_F(Seam, AMarketplaceDefinedOutsideTheProgramCarriesAnOrderFromPollToArchive) {
    // Maps payment code DIN for platform TS to the first row of tipospagamento, so the order's
    // cash payment resolves to a real payment type.
    database->run("insert into integracaotipospag (CODEPAGAMENTO, PLATAFORMA, CODTIPOPAG, NOME) "
                  "select 'DIN', 'TS', COD, NOME from tipospagamento limit 1;");
    // Registered before start, so the engine already knows TS when it reads Setup.ini.
    auto& tiny = engine.connectors().add<TinyMarket>(TinyMarket::describe());
    tiny.place("ts-1");
    start("[TINY]\nHABILITARTS=S\n[GERAL]\nACEITARPEDIDOAUTO=S\n");

    // Polled, stored whole, accepted automatically once the marketplace confirmed.
    const QString status = "select STATUS from ifoodmovimento where CODPEDIDO=:k";
    // "A" appears only after the connector's confirm has returned true and ACEITARPEDIDOAUTO=S has
    // accepted the order.
    ASSERT_TRUE(eventually([&] { return value(status, "ts-1") == "A"; }));
    // One detail row, matching the single pizza line in the document.
    EXPECT_EQ(value("select count(*) from ifooddetmovimento d join ifoodmovimento m on "
                    "m.COD=d.CODMOV where m.CODPEDIDO=:k",
                    "ts-1"),
              "1");
    EXPECT_EQ(value("select PLATAFORMA from ifoodpedidosjson where CODPEDIDO=:k", "ts-1"), "TS");

    // The point of sale sends it out, then closes the sale.
    insertRow("movimento", {{"CODPEDIDOIFOOD", "ts-1"},
                            {"STATUS", "T"},
                            {"STATUSIFOOD", "I"},
                            {"ABERTO", "S"},
                            {"TIPOATENDIMENTO", "E"}});
    // The order follows the point-of-sale row into status T once the row with STATUS T appears.
    ASSERT_TRUE(eventually([&] { return value(status, "ts-1") == "T"; }));
    // Closing the sale (ABERTO='N') is what moves the order into the archive table.
    execSql(db::connection(), "update movimento set ABERTO='N' where CODPEDIDOIFOOD='ts-1';");
    const QString archived = "select count(*) from ifoodmovimentoam where CODPEDIDO=:k";
    ASSERT_TRUE(eventually([&] { return value(archived, "ts-1") == "1"; }));
    // The archived call may arrive after the archive row is visible, so this waits again rather
    // than checking once.
    EXPECT_TRUE(eventually([&] { return tiny.calls().contains("archived ts-1"); }));
    EXPECT_EQ(value("select count(*) from ifoodmovimento where CODPEDIDO=:k", "ts-1"), "0");
    // The exact list also proves the order of calls and that ready and cancel were never sent for
    // this order.
    EXPECT_EQ(tiny.calls(),
              QStringList({"confirm ts-1", "dispatched ts-1", "concluded ts-1", "archived ts-1"}));
}

// iFood answers nothing for 10 s. Meanwhile an operator's request, another marketplace's poll
// and a monitor pass are each served within a second, and stopping does not wait for iFood.
TEST_F(Seam, AHungMarketplaceHoldsBackNobody) {
    // Lets the held handlers end early once the test is finished with them.
    std::atomic<bool> release{false};
    std::atomic<int> hanging{0};
    FakeHttpServer hung;
    // Each request waits in 10 ms steps for up to 1000 steps (10 s) unless release is set, then
    // answers 503; hanging counts the requests being held at that moment.
    auto hang = [&](const httplib::Request&, httplib::Response& res) {
        ++hanging;
        for (int i = 0; i < 1000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        --hanging;
        res.status = 503;
    };
    hung.server().Get(".*", hang);
    hung.server().Post(".*", hang);
    // Sixteen server threads let several held requests stay open together without queueing behind
    // each other inside the fake server.
    hung.server().new_task_queue = [] { return new httplib::ThreadPool(16); };
    hung.start();

    // Registers the program's real connectors; the IFOOD and IFOODLEGADO endpoints in Setup.ini
    // send them to the hung server.
    registerConnectors(engine.connectors()); // the real iFood, pointed at the hung server
    auto& other = FakeConnector::add(engine.connectors(), "DD");
    std::atomic<int> otherPolls{0};
    other.onPoll = [&] { ++otherPolls; };
    // The order the operator will accept, on platform IF.
    const qlonglong order = addAcceptableOrder("IF", {{"CODPEDIDO", "if-hang"}});
    // An order already in status A, used later to watch a monitor pass.
    const qlonglong printed = addOrder({{"CODPEDIDO", "impresso"}, {"STATUS", "A"}});
    // DATAEXPIRATOKENIF=now() makes the token count as expired, which starts the refresh.
    execSql(db::connection(), "update configplataformas set TOKENIF='t', REFRESHTOKENIF='r', "
                              "DATAEXPIRATOKENIF=now() where COD=1;");
    const QByteArray url = QByteArray::fromStdString(hung.url());
    start("[ENDPOINTS]\nIFOOD=" + url + "\nIFOODLEGADO=" + url +
          "\n[IFOOD]\nHABILITARIF=S\n[DELIVERYDIRETO]\nHABILITARDD=S\n");

    // The token refresh hangs at once; an operator accepts the iFood order: its confirmation
    // hangs too, and so does a manual action.
    QSignalSpy finished(&engine.desk(), &OrderDesk::acceptFinished);
    onEngine([&] { engine.desk().AceitarPedido(order, false); });
    onEngine([&] { engine.sendManualAction(LogList::IF, "DISPATCH", "if-hang"); });
    // Three held requests correspond to the token refresh, the confirmation and the manual action.
    ASSERT_TRUE(eventually([&] { return hanging >= 3; }, 5000));

    QElapsedTimer clock;
    clock.start();
    // An operator request queued behind them.
    QSignalSpy shown(&engine.desk(), &OrderDesk::detailsShown);
    // Posted after the two hung requests on the same engine thread; an answer within 1 s shows
    // that thread is not blocked.
    onEngine([&] { engine.desk().DetalhesPedido(order); });
    EXPECT_TRUE(eventually([&] { return !shown.isEmpty(); }, 1000));
    // Another marketplace's poll.
    const int polls = otherPolls;
    EXPECT_TRUE(eventually([&] { return otherPolls > polls; }, 1000));
    // A monitor pass.
    execSql(db::connection(), "update ifoodmovimento set STATUS='I' where COD=:c;",
            {{":c", printed}});
    EXPECT_TRUE(eventually(
        [&] { return value("select STATUS from ifoodmovimento where COD=:k", printed) == "C"; },
        1000));
    // All three checks together, not each on its own, must finish within 3 s.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_GE(hanging.load(), 1); // iFood still has not answered
    EXPECT_TRUE(finished.isEmpty());
    // The accepted order is still in P because its confirmation has not returned.
    EXPECT_EQ(value("select STATUS from ifoodmovimento where COD=:k", order), "P");

    clock.restart();
    engine.stop(); // the hung transfers are aborted, not waited for
    EXPECT_LT(clock.elapsed(), 3000);
    // Set only after stop has been timed, so the server's handlers end well before their 10 s
    // limit once the test ends.
    release = true;
}
