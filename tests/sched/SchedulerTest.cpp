#include "sched/Scheduler.h"

#include "app/Engine.h"
#include "app/Settings.h"
#include "app/TimeScale.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

namespace {

// What the ticks asked of the connectors, in order, from any thread.
class Recorder {
public:
    void add(const QString& call) {
        QMutexLocker lock(&mutex_);
        calls_ << call;
    }
    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    int count(const QString& call) const { return int(calls().count(call)); }
    void clear() {
        QMutexLocker lock(&mutex_);
        calls_.clear();
    }

private:
    mutable QMutex mutex_;
    QStringList calls_;
};

QByteArray switches(const QString& off = {}) {
    QByteArray ini;
    for (const auto& info : kPlatforms)
        ini += QString("[%1]\n%2=%3\n")
                   .arg(info.iniSection, info.switchKey, off.contains(info.code) ? "N" : "S")
                   .toUtf8();
    return ini;
}

class SchedulerTest : public ::testing::Test {
protected:
    void TearDown() override {
        engine.stop();
        setTimeScale(1.0);
    }

    // Setup.ini: no remote configuration, a database that refuses at once unless one is given.
    void writeSettings(const QByteArray& extra, const TestDatabase* database = nullptr) {
        dir.write("Setup.ini", (database ? database->iniSection()
                                         : QByteArray("[PARVELA]\nIPSERVER=127.0.0.1\nPORTA=1\n")) +
                                   "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n" + extra);
    }

    void registerAll(const QString& except = {}) {
        for (const auto& info : kPlatforms) {
            const QString code = info.code;
            if (except.contains(code))
                continue;
            PlatformTicks ticks{};
            ticks.platform = info.id;
            ticks.token = [this, code] { recorder.add("token " + code); };
            ticks.poll = [this, code] { recorder.add("poll " + code); };
            engine.scheduler().registerPlatform(ticks);
        }
    }

    void start() {
        QSignalSpy spy(&engine, &Engine::started);
        engine.start();
        ASSERT_TRUE(spy.wait(15000));
    }

    // Runs one tick on the integration thread and waits for it.
    void run(void (Scheduler::*tick)()) {
        QMetaObject::invokeMethod(
            &engine.scheduler(), [this, tick] { (engine.scheduler().*tick)(); },
            Qt::BlockingQueuedConnection);
    }
    void onThread(const std::function<void()>& work) {
        QMetaObject::invokeMethod(&engine.scheduler(), work, Qt::BlockingQueuedConnection);
    }

    // Waits (bounded) until done() holds.
    static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QTest::qWait(5);
        return done();
    }

    QStringList calls(const QString& kind) const { return recorder.calls().filter(kind + " "); }

    WorkDir dir;
    Engine engine;
    Recorder recorder;
};

QStringList prefixed(const QString& kind, const QStringList& codes) {
    QStringList out;
    for (const QString& code : codes)
        out << kind + " " + code;
    return out;
}

} // namespace

TEST_F(SchedulerTest, TicksVisitTheEnabledPlatformsWithAConnectorInOrder) {
    writeSettings(switches("DM"));
    registerAll("AD");
    start();
    engine.RespostaLiveTimer = true;
    QSignalSpy indicator(&engine, &Engine::platformIndicator);
    run(&Scheduler::TokenTick);
    run(&Scheduler::PollTick);
    EXPECT_EQ(calls("token"), prefixed("token", {"IF", "UE", "MP", "AF", "GD", "DI", "MC"}));
    EXPECT_EQ(calls("poll"),
              prefixed("poll", {"IF", "DD", "AA", "UE", "MP", "AF", "GD", "DI", "MC"}));
    ASSERT_TRUE(indicator.size() == 1 || indicator.wait(5000)); // Delivery Much shown offline
    EXPECT_EQ(indicator.first()[0].value<Platform>(), Platform::DM);
    EXPECT_FALSE(indicator.first()[1].toBool());
}

TEST_F(SchedulerTest, DeliveryMuchWithoutLoginEndsTheTickWithItsLogLine) {
    writeSettings(switches()); // no database: the settings row has no login
    registerAll();
    start();
    engine.RespostaLiveTimer = true;
    engine.logs().add(LogList::Geral, "linha antiga");
    run(&Scheduler::TokenTick);
    EXPECT_EQ(calls("token"), QStringList{"token IF"});
    const QStringList geral = engine.logs().lines(LogList::Geral);
    ASSERT_EQ(geral.size(), 1); // cleared, then the one line
    EXPECT_TRUE(geral[0].endsWith(" - (DELIVERY MUCH) - ERRO: Login e senha não preenchidos em "
                                  "configurações."));
    run(&Scheduler::PollTick);
    EXPECT_EQ(calls("poll"), prefixed("poll", {"IF", "DD", "AA"}));
    EXPECT_EQ(engine.logs().lines(LogList::Geral).filter("(DELIVERY MUCH) - ERRO").size(), 2);
}

TEST_F(SchedulerTest, DeliveryMuchWithLoginTakesItsTurn) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    database.run("update configplataformas set LOGINDM='loja@x.com', SENHADM='segredo';");
    writeSettings(switches(), &database);
    registerAll();
    start();
    engine.RespostaLiveTimer = true;
    run(&Scheduler::TokenTick);
    run(&Scheduler::PollTick);
    EXPECT_EQ(calls("token"), prefixed("token", {"IF", "DM", "UE", "MP", "AF", "GD", "DI", "MC"}));
    EXPECT_EQ(calls("poll"),
              prefixed("poll", {"IF", "DD", "AA", "DM", "UE", "MP", "AD", "AF", "GD", "DI", "MC"}));
    engine.stop();
}

TEST_F(SchedulerTest, SwitchesAreReadAgainAtEveryTick) {
    writeSettings(switches("DM"));
    registerAll();
    start();
    engine.RespostaLiveTimer = true;
    run(&Scheduler::PollTick);
    EXPECT_EQ(recorder.count("poll IF"), 1);
    GravaIni("IFOOD", "HABILITARIF", "N");
    GravaIni("ANOTAAI", "HABILITARAA", "s"); // only exactly "S" is on
    run(&Scheduler::PollTick);
    EXPECT_EQ(recorder.count("poll IF"), 1);
    EXPECT_EQ(recorder.count("poll AA"), 1);
    EXPECT_EQ(recorder.count("poll DD"), 2);
}

TEST_F(SchedulerTest, NothingRunsUntilTheDatabaseAnswered) {
    writeSettings(switches("DM"));
    registerAll();
    start(); // the keep-alive raises the flag after 5 s: the ticks below come first
    engine.logs().add(LogList::Geral, "linha antiga");
    run(&Scheduler::TokenTick);
    run(&Scheduler::PollTick);
    run(&Scheduler::StatusTick);
    EXPECT_TRUE(recorder.calls().isEmpty());
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "linha antiga")); // not cleared
    EXPECT_FALSE(engine.logs().contains(LogList::Geral, "monitor de pedidos"));

    engine.RespostaLiveTimer = true;
    run(&Scheduler::TokenTick);
    run(&Scheduler::StatusTick); // its database is unreachable: one line says so
    run(&Scheduler::PollTick);
    EXPECT_EQ(recorder.count("token IF"), 1);
    EXPECT_EQ(recorder.count("poll IF"), 1);
    EXPECT_FALSE(engine.logs().contains(LogList::Geral, "linha antiga"));
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "(GERAL) - ERRO no monitor de pedidos"));
}

TEST_F(SchedulerTest, ASlowGuardedPollIsNotStartedTwice) {
    writeSettings(switches("DM"));
    QSemaphore release;
    std::atomic<int> ifoodStarts{0}, directoStarts{0};
    std::atomic<bool> throwNext{false};
    QThread* doneThread = nullptr;
    bool busyInDone = true;
    PlatformTicks ifood{};
    ifood.platform = Platform::IF;
    ifood.pollBusyFlag = true;
    ifood.pollJob = [&] {
        ++ifoodStarts;
        release.tryAcquire(1, 5000);
        if (throwNext)
            throw std::runtime_error("queda");
    };
    ifood.pollDone = [&] {
        doneThread = QThread::currentThread();
        busyInDone = engine.scheduler().pollBusy(Platform::IF);
        recorder.add("done IF");
    };
    PlatformTicks direto{};
    direto.platform = Platform::DD;
    direto.pollJob = [&] { ++directoStarts; };
    engine.scheduler().registerPlatform(ifood);
    engine.scheduler().registerPlatform(direto);
    start();
    engine.RespostaLiveTimer = true;

    for (int i = 0; i < 3; ++i)
        run(&Scheduler::PollTick);
    // Unguarded: one per tick.
    EXPECT_TRUE(waitFor([&] { return directoStarts == 3 && ifoodStarts >= 1; }));
    EXPECT_EQ(ifoodStarts, 1);
    bool busy = false;
    onThread([&] { busy = engine.scheduler().pollBusy(Platform::IF); });
    EXPECT_TRUE(busy);

    throwNext = true; // a job that fails still clears its flag
    release.release();
    ASSERT_TRUE(waitFor([&] { return recorder.count("done IF") == 1; }));
    EXPECT_EQ(doneThread, engine.integrationThread());
    EXPECT_FALSE(busyInDone);
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "ERRO em polling IF: queda"));

    throwNext = false;
    release.release();
    run(&Scheduler::PollTick);
    EXPECT_TRUE(waitFor([&] { return recorder.count("done IF") == 2; }));
    EXPECT_EQ(ifoodStarts, 2);
}

TEST_F(SchedulerTest, TokenJobsRunOnThePoolEveryTickWithTheirCompletion) {
    writeSettings(switches("DM"));
    QThread* jobThread = nullptr;
    QThread* doneThread = nullptr;
    PlatformTicks uber{};
    uber.platform = Platform::UE;
    uber.tokenJob = [&] {
        jobThread = QThread::currentThread();
        recorder.add("job UE");
    };
    uber.tokenDone = [&] {
        doneThread = QThread::currentThread();
        recorder.add("done UE");
    };
    engine.scheduler().registerPlatform(uber);
    start();
    engine.RespostaLiveTimer = true;
    run(&Scheduler::TokenTick);
    run(&Scheduler::TokenTick);
    ASSERT_TRUE(waitFor([&] { return recorder.count("done UE") == 2; }));
    EXPECT_EQ(recorder.count("job UE"), 2);
    EXPECT_NE(jobThread, engine.integrationThread());
    EXPECT_EQ(doneThread, engine.integrationThread());
}

// The timers themselves, at a hundredth of their real intervals: keep-alive 50 ms, tokens
// 150 ms, polls 10 ms, monitor 100 ms.
TEST_F(SchedulerTest, TimersRunAtTheScaledRhythmOnceTheDatabaseAnswered) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    database.run("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) values "
                 "('impresso', 'IF', 'I');");
    setTimeScale(0.01);
    writeSettings(switches("DM") + "[CONFIG]\nTIMERCHECAGEMPEDIDO=1\n", &database);
    QElapsedTimer clock;
    std::atomic<qint64> firstPoll{-1};
    PlatformTicks ifood{};
    ifood.platform = Platform::IF;
    ifood.token = [this] { recorder.add("token IF"); };
    ifood.poll = [&] {
        qint64 none = -1;
        firstPoll.compare_exchange_strong(none, clock.elapsed());
        recorder.add("poll IF");
    };
    engine.scheduler().registerPlatform(ifood);
    clock.start();
    start();
    ASSERT_TRUE(
        waitFor([&] { return recorder.count("token IF") >= 2 && recorder.count("poll IF") >= 5; }));
    // Polls fire every 10 ms, but none before the keep-alive's first tick at 50 ms.
    EXPECT_GE(firstPoll.load(), 40);
    EXPECT_TRUE(waitFor([&] {
        Sql sql(db::connection(), "select STATUS from ifoodmovimento where CODPEDIDO='impresso'");
        sql.exec();
        return sql.next() && sql.text("STATUS") == "C";
    }));
    engine.stop(); // before its database goes
}

TEST_F(SchedulerTest, TheAiqFomeRefetchTimerStartsOffAndFollowsTheConnector) {
    setTimeScale(0.01); // 20 ms
    writeSettings(switches("DM"));
    std::atomic<int> fetches{0};
    start();
    onThread([&] { engine.scheduler().setPedidosIncompletosAF([&] { ++fetches; }); });
    QTest::qWait(100);
    EXPECT_EQ(fetches, 0);
    onThread([&] { engine.scheduler().setPedidoIncompletoAFEnabled(true); });
    EXPECT_TRUE(waitFor([&] { return fetches >= 3; }));
    onThread([&] { engine.scheduler().setPedidoIncompletoAFEnabled(false); });
    const int stopped = fetches;
    QTest::qWait(100);
    EXPECT_EQ(fetches, stopped);
}

TEST_F(SchedulerTest, TheUpdateCheckRunsEveryTwoHoursScaled) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database; // the monitor runs every millisecond meanwhile: give it tables
    setTimeScale(0.0001);  // two hours in 720 ms
    writeSettings(switches("DM"), &database);
    QElapsedTimer clock;
    std::atomic<qint64> firstCheck{-1};
    engine.scheduler().setUpdateCheck([&] {
        qint64 none = -1;
        firstCheck.compare_exchange_strong(none, clock.elapsed());
    });
    clock.start();
    start();
    ASSERT_TRUE(waitFor([&] { return firstCheck >= 0; }));
    EXPECT_GE(firstCheck.load(), 600);
    engine.stop();
}
