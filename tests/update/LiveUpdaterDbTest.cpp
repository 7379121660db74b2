/*
 * Checks, against the real test database, that a check for updates takes its identity from the
 * config table and sends it to the fake service unchanged. An empty company name turns the check
 * into an alert and no request. A database that can't be reached makes the check do nothing at
 * all: no request and no log line.
 */
#include "app/LiveUpdater.h"
#include "core/Jobs.h"
#include "core/LogBook.h"
#include "store/Db.h"
#include "support/FakeUpdateServer.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::FakeUpdateServer;
using vornic::test::TestDatabase;

// The identity comes from the point of sale's config table, quotes and ampersands intact; without
// a database there is nothing to identify the restaurant with and the check does nothing.
TEST(LiveUpdaterDb, TheCheckIdentifiesTheRestaurantFromConfig) {
    REQUIRE_TEST_DATABASE();
    FakeUpdateServer server;
    server.setCheckAnswer(200, R"({"versao":"20240115","descricao":"Correções"})");
    test::WorkDir dir;
    dir.write("Setup.ini", server.endpoints());
    QObject home;
    LogBook logs;
    JobRunner jobs(home, logs);
    LiveUpdater updater(logs, jobs, "20220803");
    QSignalSpy available(&updater, &LiveUpdater::updateAvailable);
    {
        TestDatabase database;
        // The doubled quote is SQL escaping, so the service must receive a single apostrophe. The
        // ampersand must also survive the form encoding.
        database.run("UPDATE config SET CNPJ = '12345678000199', EMPRESA = 'Bella Massa & Cia', "
                     "RAZAOSOCIAL = 'D''Ávila Alimentos Ltda';");
        updater.ChecarAtualizacao();
        EXPECT_TRUE(test::waitUntil([&] { return available.size() == 1; }, 15000));
        ASSERT_EQ(server.checks().size(), 1u);
        const auto query = server.checks()[0];
        EXPECT_EQ(query.find("fantasia")->second, "Bella Massa & Cia");
        EXPECT_EQ(query.find("razaosocial")->second, "D'Ávila Alimentos Ltda");
        EXPECT_EQ(query.find("token")->second, "12345678000199");

        database.run("UPDATE config SET EMPRESA = '';");
        updater.ChecarAtualizacao();
        EXPECT_TRUE(logs.contains(LogList::Geral, "Alerta: Verificar todos os dados no Parvela"));
        // Still one request: the alert took the place of the request.
        EXPECT_EQ(server.checks().size(), 1u);
    }
    db::Params nowhere;
    nowhere.host = "127.0.0.1";
    nowhere.port = 1;
    // Port 1 has no listener, so reading the identity fails. The scoped test database has already
    // been destroyed by this point.
    db::configure(nowhere);
    logs.clear(LogList::Geral);
    updater.ChecarAtualizacao();
    // Lets any queued completion run before the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.checks().size(), 1u);
    EXPECT_TRUE(logs.lines(LogList::Geral).isEmpty());
    // The job runner is stopped and drained before home and logs go out of scope.
    jobs.stop();
    jobs.wait();
}
