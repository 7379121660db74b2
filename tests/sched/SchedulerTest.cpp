#include "sched/Scheduler.h"

#include "app/Engine.h"
#include "core/Settings.h"
#include "core/TimeScale.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QScopeGuard>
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
    for (const auto& info : test::testPlatforms())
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

    // Every platform, registered backwards: the ticks follow the descriptors' ranks.
    void registerAll(const QString& except = {}) {
        const auto& platforms = test::testPlatforms();
        for (auto it = platforms.rbegin(); it != platforms.rend(); ++it) {
            const QString code = it->code;
            if (except.contains(code))
                continue;
            auto& fake = engine.connectors().add<test::FakeConnector>(*it);
            fake.onToken = [this, code] { recorder.add("token " + code); };
            fake.onPoll = [this, code] { recorder.add("poll " + code); };
            fake.onSwitchedOff = [this, code] { recorder.add("off " + code); };
        }
    }
    // The ticks start jobs: their calls arrive shortly after.
    bool settled(int tokens, int polls) {
        return waitFor(
            [&] { return calls("token").size() >= tokens && calls("poll").size() >= polls; }, 3000);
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
        return test::waitUntil(done, ms);
    }

    QStringList calls(const QString& kind) const { return recorder.calls().filter(kind + " "); }

    // Until every job of the last ticks has ended and its completion ran.
    void waitIdle() {
        waitFor([&] {
            bool busy = false;
            onThread([&] {
                for (const auto& info : test::testPlatforms())
                    busy = busy || engine.scheduler().pollBusy(info.code) ||
                           engine.scheduler().tokenBusy(info.code);
            });
            return !busy;
        });
    }

    WorkDir dir;
    Engine engine;
    Recorder recorder;
};

// Sorted: the jobs of one tick run side by side on the pool.
QStringList prefixed(const QString& kind, const QStringList& codes) {
    QStringList out;
    for (const QString& code : codes)
        out << kind + " " + code;
    out.sort();
    return out;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList codes(const std::vector<Connector*>& connectors) {
    QStringList out;
    for (const Connector* c : connectors)
        out << c->descriptor().code;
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
    ASSERT_TRUE(settled(7, 9));
    EXPECT_EQ(sorted(calls("token")),
              prefixed("token", {"IF", "UE", "MP", "AF", "GD", "DI", "MC"}));
    EXPECT_EQ(sorted(calls("poll")),
              prefixed("poll", {"IF", "DD", "AA", "UE", "MP", "AF", "GD", "DI", "MC"}));
    ASSERT_TRUE(indicator.size() == 1 || indicator.wait(5000)); // Delivery Much shown offline
    EXPECT_EQ(calls("off"), QStringList{"off DM"});             // and told its switch is off
    EXPECT_EQ(indicator.first()[0].toString(), "DM");
    EXPECT_FALSE(indicator.first()[1].toBool());
    // The order each tick visits them in.
    using Order = ConnectorRegistry::Order;
    EXPECT_EQ(codes(engine.connectors().ordered(Order::Token)),
              QStringList({"IF", "DM", "UE", "MP", "AF", "GD", "DI", "MC"}));
    EXPECT_EQ(codes(engine.connectors().ordered(Order::Poll)),
              QStringList({"IF", "DD", "AA", "DM", "UE", "MP", "AF", "GD", "DI", "MC"}));
}

TEST_F(SchedulerTest, DeliveryMuchWithoutLoginEndsTheTickWithItsLogLine) {
    writeSettings(switches()); // no database: the settings row has no login
    registerAll();
    start();
    engine.RespostaLiveTimer = true;
    engine.logs().add(LogList::Geral, "linha antiga");
    run(&Scheduler::TokenTick);
    ASSERT_TRUE(settled(1, 0));
    QTest::qWait(50);
    EXPECT_EQ(calls("token"), QStringList{"token IF"});
    const QStringList geral = engine.logs().lines(LogList::Geral);
    ASSERT_EQ(geral.size(), 1); // cleared, then the one line
    EXPECT_TRUE(geral[0].endsWith(" - (DELIVERY MUCH) - ERRO: Login e senha não preenchidos em "
                                  "configurações."));
    run(&Scheduler::PollTick);
    ASSERT_TRUE(settled(1, 3));
    QTest::qWait(50);
    EXPECT_EQ(sorted(calls("poll")), prefixed("poll", {"IF", "DD", "AA"}));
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
    ASSERT_TRUE(settled(8, 11));
    EXPECT_EQ(sorted(calls("token")),
              prefixed("token", {"IF", "DM", "UE", "MP", "AF", "GD", "DI", "MC"}));
    EXPECT_EQ(sorted(calls("poll")),
              prefixed("poll", {"IF", "DD", "AA", "DM", "UE", "MP", "AD", "AF", "GD", "DI", "MC"}));
    engine.stop();
}

TEST_F(SchedulerTest, SwitchesAreReadAgainAtEveryTick) {
    writeSettings(switches("DM"));
    registerAll();
    start();
    engine.RespostaLiveTimer = true;
    run(&Scheduler::PollTick);
    waitIdle();
    EXPECT_EQ(recorder.count("poll IF"), 1);
    GravaIni("IFOOD", "HABILITARIF", "N");
    GravaIni("ANOTAAI", "HABILITARAA", "s"); // only exactly "S" is on
    run(&Scheduler::PollTick);
    waitIdle();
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
    waitIdle();
    EXPECT_EQ(recorder.count("token IF"), 1);
    EXPECT_EQ(recorder.count("poll IF"), 1);
    EXPECT_FALSE(engine.logs().contains(LogList::Geral, "linha antiga"));
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "(GERAL) - ERRO no monitor de pedidos"));
}

TEST_F(SchedulerTest, ASlowPollOrTokenIsNotStartedTwice) {
    writeSettings(switches("DM"));
    // On the heap, shared with the jobs: a job still waiting when a bound runs out must not
    // outlive what it touches.
    struct Slow {
        QSemaphore release, releaseToken;
        std::atomic<int> ifoodStarts{0}, directoStarts{0}, tokenStarts{0};
        std::atomic<bool> throwNext{false}, busyInDone{true};
        std::atomic<QThread*> doneThread{nullptr};
    };
    auto slow = std::make_shared<Slow>();
    auto& ifood = test::FakeConnector::add(engine.connectors(), "IF");
    ifood.onPoll = [slow] {
        ++slow->ifoodStarts;
        slow->release.tryAcquire(1, 5000);
        if (slow->throwNext)
            throw std::runtime_error("queda");
    };
    ifood.onPollFinished = [this, slow] {
        slow->doneThread = QThread::currentThread();
        slow->busyInDone = engine.scheduler().pollBusy("IF");
        recorder.add("done IF");
    };
    ifood.onToken = [slow] {
        ++slow->tokenStarts;
        slow->releaseToken.tryAcquire(1, 5000);
    };
    auto& direto = test::FakeConnector::add(engine.connectors(), "DD");
    direto.onPoll = [slow] { ++slow->directoStarts; };
    start();
    engine.RespostaLiveTimer = true;

    for (int i = 0; i < 3; ++i) {
        run(&Scheduler::PollTick);
        run(&Scheduler::TokenTick);
        // A quick poll is done by the next tick.
        waitFor([&] {
            bool busy = true;
            onThread([&] { busy = engine.scheduler().pollBusy("DD"); });
            return slow->directoStarts == i + 1 && !busy;
        });
    }
    EXPECT_EQ(slow->directoStarts, 3);
    EXPECT_TRUE(waitFor([&] { return slow->ifoodStarts >= 1 && slow->tokenStarts >= 1; }));
    EXPECT_EQ(slow->ifoodStarts, 1);
    EXPECT_EQ(slow->tokenStarts, 1); // the token refresh that hangs is not started again
    bool busy = false;
    onThread(
        [&] { busy = engine.scheduler().pollBusy("IF") && engine.scheduler().tokenBusy("IF"); });
    EXPECT_TRUE(busy);

    slow->throwNext = true; // a job that fails still clears its flag
    slow->release.release();
    ASSERT_TRUE(waitFor([&] { return recorder.count("done IF") == 1; }));
    EXPECT_EQ(slow->doneThread.load(), engine.integrationThread());
    EXPECT_FALSE(slow->busyInDone);
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "ERRO em polling IF: queda"));

    slow->throwNext = false;
    slow->release.release();
    slow->releaseToken.release();
    waitIdle();
    run(&Scheduler::PollTick);
    run(&Scheduler::TokenTick);
    EXPECT_TRUE(waitFor([&] { return recorder.count("done IF") == 2 && slow->tokenStarts == 2; }));
    EXPECT_EQ(slow->ifoodStarts, 2);
    slow->release.release(10); // whatever still waits ends now
    slow->releaseToken.release(10);
}

TEST_F(SchedulerTest, TokenJobsRunOnThePoolEveryTick) {
    writeSettings(switches("DM"));
    std::atomic<QThread*> jobThread{nullptr};
    auto& uber = test::FakeConnector::add(engine.connectors(), "UE");
    uber.onToken = [&] {
        jobThread = QThread::currentThread();
        recorder.add("job UE");
    };
    start();
    engine.RespostaLiveTimer = true;
    run(&Scheduler::TokenTick);
    waitIdle();
    run(&Scheduler::TokenTick);
    ASSERT_TRUE(waitFor([&] { return recorder.count("job UE") == 2; }));
    EXPECT_NE(jobThread.load(), engine.integrationThread());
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
    auto& ifood = test::FakeConnector::add(engine.connectors(), "IF");
    // Stopped before the locals its timers' jobs touch go, also when an assertion ends early.
    const auto stopFirst = qScopeGuard([this] { engine.stop(); });
    ifood.onToken = [this] { recorder.add("token IF"); };
    ifood.onPoll = [&] {
        qint64 none = -1;
        firstPoll.compare_exchange_strong(none, clock.elapsed());
        recorder.add("poll IF");
    };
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

// A platform with a follow-up tick gets its job only while it wants one, never two at once;
// a platform without one never gets it.
TEST_F(SchedulerTest, TheFollowUpTickRunsOnlyWhileTheConnectorWantsIt) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database; // the ticks wait for the database's first answer
    setTimeScale(0.01);    // 20 ms
    writeSettings(switches("DM"), &database);
    PlatformDescriptor withFollowUp = test::testPlatforms()[7]; // AF
    withFollowUp.followUpMs = 2000;
    auto& af = engine.connectors().add<test::FakeConnector>(withFollowUp);
    auto& mp = engine.connectors().add<test::FakeConnector>(test::testPlatforms()[5]);
    mp.wantsFollowUp = true; // no followUpMs: never asked
    std::atomic<int> running{0}, overlapped{0}, fetches{0};
    af.onFollowUp = [&] {
        if (++running > 1)
            ++overlapped;
        QThread::msleep(50); // longer than the tick: the next ticks find it busy
        ++fetches;
        --running;
    };
    const auto stopFirst = qScopeGuard([this] { engine.stop(); });
    start();
    QTest::qWait(100);
    EXPECT_EQ(fetches, 0);
    af.wantsFollowUp = true;
    EXPECT_TRUE(waitFor([&] { return fetches >= 3; }));
    af.wantsFollowUp = false;
    QTest::qWait(100); // a job started just before may still end
    const int stopped = fetches;
    QTest::qWait(100);
    EXPECT_EQ(fetches, stopped);
    EXPECT_EQ(overlapped, 0);
    EXPECT_EQ(mp.count("followUp MP"), 0);
}

TEST_F(SchedulerTest, TheUpdateCheckRunsEveryTwoHoursScaled) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database; // the monitor runs every millisecond meanwhile: give it tables
    setTimeScale(0.0001);  // two hours in 720 ms
    writeSettings(switches("DM"), &database);
    QElapsedTimer clock;
    std::atomic<qint64> firstCheck{-1};
    const auto stopFirst = qScopeGuard([this] { engine.stop(); });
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
