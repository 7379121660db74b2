// Stops and starts the private server under a running program (run alone, never beside other
// database tests).
#include "app/Engine.h"
#include "core/TimeScale.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

namespace {

// Runs the repository's scripts/db with the given action and waits up to 60 s for it. The ASSERTs
// return only from this helper, so the calling test keeps running after a failed stop or start.
void server(const QString& action) {
    QProcess p;
    p.start(QString(VORNIC_SOURCE_DIR) + "/scripts/db", {action});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Goes through the program's own db::connection(), so each call exercises how the store layer
// handles a lost or reopened link; while the server is down the test expects a DbError from it.
int countProducts() {
    Sql sql(db::connection(), "select count(*) from produtos;");
    sql.exec();
    sql.next();
    return sql.value(0).toInt();
}

} // namespace

TEST(Reconnect, ALostConnectionIsReopenedWhenTheServerReturns) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    ASSERT_GT(countProducts(), 0);

    // The two calls in a row check that a second query on the already broken connection still
    // raises a DbError.
    server("stop");
    EXPECT_THROW(countProducts(), DbError); // a clear error, no crash
    EXPECT_THROW(countProducts(), DbError);
    server("start");

    int products = 0;
    // Allows a second attempt after the restart before requiring a count. Each DbError still fails
    // the test with its description, but the loop goes on to the next try.
    for (int attempt = 0; attempt < 2 && products == 0; ++attempt) {
        try {
            products = countProducts();
        } catch (const DbError& e) {
            ADD_FAILURE() << e.describe().toStdString();
        }
    }
    EXPECT_GT(products, 0);
    // A non-empty diagnostics list shows that the outage and the reconnection left a record.
    EXPECT_GT(db::diagnostics().size(), 0);
}

TEST(Reconnect, EngineStartedWithoutADatabasePicksItUpWhenItComes) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    // Fills IDLOJAIF, the column the fake connector's descriptor requires below, so the final
    // check has a known value to read back.
    database.run("update configplataformas set IDLOJAIF='loja-1', TOKENAA='tok-aa' where COD=1;");
    WorkDir dir;
    // CONFIGREMOTA points at port 1 on localhost, an address that refuses connections.
    dir.write("Setup.ini",
              database.iniSection() + "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
    setTimeScale(0.01);
    server("stop");

    Engine engine;
    PlatformDescriptor descriptor = test::testDescriptor("IF");
    descriptor.configColumns = {"IDLOJAIF"};
    auto& ifood = engine.connectors().add<test::FakeConnector>(descriptor);
    QSignalSpy indicator(&engine, &Engine::databaseIndicator);
    engine.start();
    // The first databaseIndicator emission must report false, since the server was stopped before
    // start().
    ASSERT_TRUE(indicator.wait(20000));
    EXPECT_FALSE(indicator.first().first().toBool());
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "Banco de dados indisponível"));
    QThread::msleep(300); // several keep-alive ticks: no work timer may run without settings
    EXPECT_FALSE(engine.RespostaLiveTimer.load());

    server("start");
    // Waits in 100 ms steps, up to about 20 s, until the latest indicator emission reports true.
    for (int i = 0; i < 200 && !(indicator.size() > 0 && indicator.last().first().toBool()); ++i)
        indicator.wait(100);
    ASSERT_TRUE(indicator.last().first().toBool());
    // Gives the work timer up to 5 s (100 × 50 ms) to turn on once the settings can be loaded.
    for (int i = 0; i < 100 && !engine.RespostaLiveTimer; ++i)
        QThread::msleep(50);
    EXPECT_TRUE(engine.RespostaLiveTimer.load());
    engine.stop();
    // Read after stop: the connector's settings hold the value written at the start, so they were
    // loaded from the database after it returned.
    EXPECT_EQ(ifood.context().settings()->column("IDLOJAIF"), "loja-1");
    setTimeScale(1.0);
}
