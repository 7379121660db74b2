// The whole road on one machine: the sandbox places orders on the fake iFood and plays the point
// of sale, the program runs headless at a high time scale, and every order reaches the archive
// with its items and payments.
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

namespace {

int count(const QString& statement) {
    Sql sql(db::connection(), statement);
    sql.exec();
    return sql.next() ? sql.value(0).toInt() : -1;
}

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(20000)) << p.program().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.program().toStdString();
}

} // namespace

// Every marketplace of the sandbox at once: each one's orders are accepted, reported and archived.
TEST(EndToEnd, SandboxOrdersAreAcceptedReportedAndArchived) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    WorkDir dir;
    dir.write("Setup.ini", database.iniSection() +
                               "[CONFIG]\nTIMERCHECAGEMPEDIDO=10\n[GERAL]\nACEITARPEDIDOAUTO=S\n");
    constexpr int kOrders = 24; // at least two of each marketplace

    QProcess sandbox;
    sandbox.start(VORNIC_SANDBOX_BINARY,
                  {"--port", "0", "--orders-per-minute", "600", "--max-orders",
                   QString::number(kOrders), "--pos-delay", "1", "--db-port",
                   qEnvironmentVariable("VORNIC_TEST_DB_PORT"), "--db-name", database.name(),
                   "--write-ini", dir.file("Setup.ini")});
    ASSERT_TRUE(sandbox.waitForStarted(5000));
    for (int i = 0; i < 100 && !dir.read("Setup.ini").contains("CONFIGREMOTA"); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(dir.read("Setup.ini").contains("HABILITARIF=S"))
        << sandbox.readAllStandardOutput().toStdString();

    QProcess vornic;
    vornic.setWorkingDirectory(dir.path());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", dir.path());
    vornic.setProcessEnvironment(env);
    vornic.start(VORNIC_BINARY, {"--headless", "--time-scale", "0.05"});
    ASSERT_TRUE(vornic.waitForStarted(5000));

    QElapsedTimer clock;
    clock.start();
    int archived = 0, live = -1;
    while (clock.elapsed() < 120000 && !(archived >= kOrders && live == 0)) {
        QThread::msleep(500);
        archived = count("select count(distinct CODPEDIDO) from ifoodmovimentoam;");
        live = count("select count(*) from ifoodmovimento;");
    }
    stop(vornic);
    stop(sandbox);
    const QByteArray sandboxLog = sandbox.readAllStandardOutput();
    EXPECT_EQ(archived, kOrders) << sandboxLog.toStdString();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(count("select count(*) from ifoodmovimentoam;"), kOrders); // each exactly once
    EXPECT_EQ(count("select count(*) from ifoodmovimentoam m where not exists (select 1 from "
                    "ifooddetmovimentoam d where d.CODMOV=m.COD);"),
              0);
    EXPECT_EQ(count("select count(*) from ifoodmovimentoam m where not exists (select 1 from "
                    "ifoodpagamentosam p where p.CODMOV=m.COD);"),
              0);
    EXPECT_EQ(sandboxLog.count("PEDIDO-CRIADO"), kOrders);
    // "sandbox: iFood em http://127.0.0.1:PORT", one line per marketplace
    const QRegularExpression served(R"(sandbox: \S+ em http://127\.0\.0\.1:)");
    int marketplaces = 0;
    for (auto it = served.globalMatch(QString::fromUtf8(sandboxLog)); it.hasNext(); it.next())
        ++marketplaces;
    EXPECT_GE(marketplaces, 6);
    EXPECT_EQ(count("select count(distinct PLATAFORMA) from ifoodmovimentoam;"), marketplaces);
}
