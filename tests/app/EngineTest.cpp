/*
 * Covers the Engine's start-up and its traffic with connectors: Setup.ini defaults and overrides,
 * the remote configuration file, manual actions routed by log tab, background jobs and the
 * auto-accept switch. It also covers the LogBook's size bounds and its batched announcements. Each
 * Engine test writes a Setup.ini into a temporary working directory, starts the engine on its
 * integration thread, and reaches it only through queued or blocking queued calls before stop.
 * Every test but one points CONFIGREMOTA at local port 1, so the remote configuration fails at
 * once.
 */
#include "app/Engine.h"

#include "app/Connectors.h"
#include "core/Endpoints.h"
#include "core/Settings.h"
#include "support/FakeConnector.h"
#include "support/FakeHttp.h"
#include "support/TempDir.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace vornic;
using vornic::test::FakeHttpServer;
using vornic::test::WorkDir;

namespace {

// Starts an Engine on its integration thread and waits for the end of start-up.
StartupState startEngine(Engine& engine) {
    QSignalSpy spy(&engine, &Engine::started);
    engine.start();
    EXPECT_TRUE(spy.wait(15000));
    // If started never fires within the wait, the spy is empty and a default StartupState is
    // returned. The label checks then fail, instead of the test indexing an empty list.
    return spy.isEmpty() ? StartupState{} : spy.first().first().value<StartupState>();
}

} // namespace

TEST(Engine, StartWritesTheThreeDefaultsAndShowsTheLabels) {
    WorkDir dir;
    // Only IPSERVER is given, so the three keys checked below are all absent and start has to
    // write their defaults.
    dir.write("Setup.ini", "[PARVELA]\nIPSERVER=pdv-servidor\n[ENDPOINTS]\n"
                           "CONFIGREMOTA=http://127.0.0.1:1\n");
    Engine engine;
    const StartupState state = startEngine(engine);
    engine.stop();
    EXPECT_EQ(state.versionLabel, "V.2022.08.03");
    EXPECT_EQ(state.serverLabel, "Servidor: pdv-servidor");
    EXPECT_EQ(state.checkIntervalLabel, "Tempo Checagem: 30seg.");
    EXPECT_FALSE(state.autoAccept);
    EXPECT_EQ(engine.pollIntervalSeconds(), 30);
    EXPECT_EQ(LerIni("CONFIG", "TIMERCHECAGEMPEDIDO"), "30");
    EXPECT_EQ(LerIni("IFOOD", "ICONNECT"), "N");
    EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-03:00");
    EXPECT_EQ(engine.lsToken.value("dm_online"), "OFFLINE");
    EXPECT_FALSE(engine.RespostaLiveTimer.load());
}

TEST(Engine, KeepsSettingsThatArePresent) {
    WorkDir dir;
    // Every value present is kept. ACEITARPEDIDOAUTO=S shows up as autoAccept in the start-up
    // state, and HABILITARALARMEPEDIDO=S shows up in the engine's alarm flag.
    dir.write("Setup.ini", "[CONFIG]\nTIMERCHECAGEMPEDIDO=45\nFUSO=-04:00\n[IFOOD]\nICONNECT=S\n"
                           "[GERAL]\nACEITARPEDIDOAUTO=S\nHABILITARALARMEPEDIDO=S\n"
                           "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n"
                           "IFOOD=http://127.0.0.1:9/ifood\n");
    Engine engine;
    // The real connectors are registered here because the find("IF") lookup below needs an iFood
    // connector to exist.
    registerConnectors(engine.connectors());
    const StartupState state = startEngine(engine);
    engine.stop();
    EXPECT_EQ(state.checkIntervalLabel, "Tempo Checagem: 45seg.");
    EXPECT_TRUE(state.autoAccept);
    EXPECT_TRUE(engine.HabilitarAlarmePedido.load());
    EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-04:00");
    EXPECT_EQ(LerIni("IFOOD", "ICONNECT"), "S");
    // [ENDPOINTS] override, in iFood's settings even before the database answered.
    const auto ifood = engine.connectors().find("IF")->context().settings();
    EXPECT_EQ(ifood->endpoint("IFOOD"), "http://127.0.0.1:9/ifood");
    // A key that [ENDPOINTS] does not override falls back to the value compiled into the program.
    EXPECT_EQ(ifood->endpoint("IFOODLEGADO"), compiledEndpoint("IFOODLEGADO"));
}

TEST(Engine, UnusableCheckIntervalFallsBackTo30WithALogLine) {
    WorkDir dir;
    dir.write("Setup.ini", "[CONFIG]\nTIMERCHECAGEMPEDIDO=trinta\n[ENDPOINTS]\n"
                           "CONFIGREMOTA=http://127.0.0.1:1\n");
    Engine engine;
    const StartupState state = startEngine(engine);
    engine.stop();
    // trinta is not a number, so the interval falls back to 30 and the general log names the key.
    EXPECT_EQ(state.checkIntervalLabel, "Tempo Checagem: 30seg.");
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "TIMERCHECAGEMPEDIDO"));
}

TEST(Engine, RemoteConfigurationStoresTheServerAddress) {
    FakeHttpServer fake;
    // The handler sits on the path the engine requests under the CONFIGREMOTA base /cfg. Its
    // SERVER line is what replaces URLAPILIVEUPDATE.
    fake.server().Get("/cfg/Arquivos/Configs/configVornic.txt", [](const httplib::Request&,
                                                                   httplib::Response& res) {
        res.set_content("VERSAO=2\r\nSERVER=http://update.local:8080\r\n", "text/plain");
    });
    fake.start();
    WorkDir dir;
    dir.write("Setup.ini", QByteArray("[ENDPOINTS]\nCONFIGREMOTA=") + fake.url("/cfg").c_str() +
                               "\n[CONFIG]\nURLAPILIVEUPDATE=http://old\n");
    Engine engine;
    startEngine(engine);
    engine.stop();
    EXPECT_EQ(LerIni("CONFIG", "URLAPILIVEUPDATE"), "http://update.local:8080");
}

TEST(Engine, UnreachableRemoteConfigurationKeepsTheStoredAddress) {
    WorkDir dir;
    dir.write("Setup.ini", "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n"
                           "[CONFIG]\nURLAPILIVEUPDATE=http://old\n");
    Engine engine;
    startEngine(engine);
    engine.stop();
    // Nothing answers on port 1, so the stored address stays and the general log says the remote
    // configuration is unavailable.
    EXPECT_EQ(LerIni("CONFIG", "URLAPILIVEUPDATE"), "http://old");
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "Configuração remota indisponível"));
}

TEST(Engine, ManualActionsReachTheTabsConnectorOrSayItIsMissing) {
    WorkDir dir;
    dir.write("Setup.ini", "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
    Engine engine;
    // Fake connectors are registered for UE, MP and AD, but none for IF, so the iFood tab has no
    // connector to reach.
    auto* ue = &test::FakeConnector::add(engine.connectors(), "UE");
    auto* meuPedido = &test::FakeConnector::add(engine.connectors(), "MP");
    auto* amo = &test::FakeConnector::add(engine.connectors(), "AD");
    startEngine(engine);
    // sendManualAction is invoked by name with blocking queued calls, so each action has been
    // handled on the engine's thread before the next one is sent.
    auto send = [&](LogList tab, const char* action, const char* code) {
        QMetaObject::invokeMethod(&engine, "sendManualAction", Qt::BlockingQueuedConnection,
                                  Q_ARG(vornic::LogList, tab), Q_ARG(QString, action),
                                  Q_ARG(QString, code));
    };
    send(LogList::IF, "DISPATCH", "abc-123");
    send(LogList::UE, "ACCEPT", "u-1");
    send(LogList::AD, "READY", "ad-1"); // the Amo Delivery panel speaks Meu Pedido
    // ListarPedidosAD from the same AD tab goes to the AD connector, not to Meu Pedido. Its empty
    // code leaves a trailing space in the recorded call.
    send(LogList::AD, "ListarPedidosAD", "");
    engine.stop();
    // With no IF connector, the action is logged on the IF tab as a missing platform, together
    // with the order code.
    EXPECT_TRUE(engine.logs().contains(LogList::IF, "(IFOOD) - Plataforma não disponível"));
    EXPECT_TRUE(engine.logs().contains(LogList::IF, "abc-123"));
    EXPECT_EQ(ue->calls(), QStringList{"manual ACCEPT u-1"});
    EXPECT_EQ(meuPedido->calls(), QStringList{"manual READY ad-1"});
    EXPECT_EQ(amo->calls(), QStringList{"manual ListarPedidosAD "}); // its own button
}

TEST(Engine, JobsHandTheirResultBackToTheIntegrationThreadEvenWhenTheyThrow) {
    WorkDir dir;
    dir.write("Setup.ini", "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
    Engine engine;
    startEngine(engine);
    QThread* doneThread = nullptr;
    QThread* bodyThread = nullptr;
    bool failedDone = false;
    QMetaObject::invokeMethod(
        &engine,
        [&] {
            // The body runs on a thread other than the integration thread, and the completion
            // comes back to run on the integration thread.
            engine.jobs().run(
                "teste", [&] { bodyThread = QThread::currentThread(); },
                [&] { doneThread = QThread::currentThread(); });
            // The body throws, yet its completion still runs, and the error is logged as ERRO em
            // followed by the job name and the exception message.
            engine.jobs().run(
                "falha", [] { throw std::runtime_error("explodiu"); }, [&] { failedDone = true; });
        },
        Qt::BlockingQueuedConnection);
    QThread* integration = engine.integrationThread();
    engine.stop(); // waits for both jobs and their completions
    EXPECT_NE(bodyThread, nullptr);
    EXPECT_NE(bodyThread, integration);
    EXPECT_EQ(doneThread, integration);
    EXPECT_TRUE(failedDone);
    EXPECT_TRUE(engine.logs().contains(LogList::Geral, "ERRO em falha: explodiu"));
}

TEST(Engine, AutoAcceptToggleWritesTheSwitch) {
    WorkDir dir;
    dir.write("Setup.ini", "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
    Engine engine;
    startEngine(engine);
    QSignalSpy spy(&engine, &Engine::autoAcceptChanged);
    // Starting from an unset switch, the first toggle writes S and the second writes N. Each
    // toggle emits autoAcceptChanged with the new value.
    QMetaObject::invokeMethod(&engine, "toggleAutoAccept", Qt::BlockingQueuedConnection);
    EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "S");
    QMetaObject::invokeMethod(&engine, "toggleAutoAccept", Qt::BlockingQueuedConnection);
    EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "N");
    engine.stop();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());
}

TEST(LogBook, BoundsHugeLinesAndTheCharactersOfAList) {
    LogBook book;
    // A marketplace answer far larger than a log line.
    const QString body(qsizetype{200} * 1024, 'x');
    // 100 lines of 200 Ki characters would total about 20 million characters. The book has to cut
    // each line and drop old ones, so that the list stays within kMaxChars.
    for (int i = 0; i < 100; ++i)
        book.add(LogList::IF, body);
    const QStringList lines = book.lines(LogList::IF);
    qsizetype chars = 0;
    for (const QString& line : lines)
        chars += line.size();
    EXPECT_LE(chars, LogBook::kMaxChars);
    EXPECT_TRUE(lines.last().endsWith("(cortado)"));
    // The cut line may exceed kMaxLineChars by at most 20 characters.
    EXPECT_LE(lines.last().size(), LogBook::kMaxLineChars + 20);
    book.add(LogList::IF, "curta");
    // A short line added after the cut ones is kept whole, after its " - " separator.
    EXPECT_TRUE(book.lines(LogList::IF).last().endsWith(" - curta"));
}

TEST(LogBook, KeepsTheNewestLinesOnly) {
    LogBook book;
    // Adding kMaxLines + 5 lines pushes out the first five. The oldest line kept is linha 5 and
    // the newest is linha kMaxLines + 4.
    for (int i = 0; i < LogBook::kMaxLines + 5; ++i)
        book.add(LogList::AF, QString("linha %1").arg(i));
    const QStringList lines = book.lines(LogList::AF);
    ASSERT_EQ(lines.size(), LogBook::kMaxLines);
    EXPECT_TRUE(lines.first().endsWith(" - linha 5"));
    EXPECT_TRUE(lines.last().endsWith(QString(" - linha %1").arg(LogBook::kMaxLines + 4)));
    // Lines are stored only in the list they were added to, so Geral stays empty.
    EXPECT_TRUE(book.lines(LogList::Geral).isEmpty());
    // "dd/MM/yyyy HH:mm:ss - message"
    EXPECT_TRUE(QRegularExpression(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d - linha 5$)")
                    .match(lines.first())
                    .hasMatch());
}

TEST(LogBook, AnnouncesALongListOfLinesFromAnotherThreadAsOneBatchInOrder) {
    LogBook book;
    QSignalSpy spy(&book, &LogBook::linesAdded);
    // A poll logging a line per order of its list, on a worker thread.
    std::unique_ptr<QThread> worker(QThread::create([&book] {
        for (int i = 0; i < 500; ++i)
            book.add(LogList::AA, QString("pedido %1").arg(i));
        book.add(LogList::Geral, "fim");
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    // The worker has already finished, but the batches are announced later through the event loop.
    // The test therefore waits for the signal, then processes the remaining events so the second
    // batch arrives.
    ASSERT_TRUE(spy.wait(5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.size(), 2); // one batch per list, in the order of the lists
    // Geral's single line is announced before AA's 500 lines, although it was added last.
    EXPECT_EQ(spy[0][0].value<LogList>(), LogList::Geral);
    ASSERT_EQ(spy[1][0].value<LogList>(), LogList::AA);
    const auto aa = spy[1][1].toStringList();
    ASSERT_EQ(aa.size(), 500);
    EXPECT_TRUE(aa.first().endsWith(" - pedido 0"));
    EXPECT_TRUE(aa.last().endsWith(" - pedido 499"));
}

TEST(LogBook, ClearingAListDropsItsLinesNotYetAnnounced) {
    LogBook book;
    QSignalSpy spy(&book, &LogBook::linesAdded);
    book.add(LogList::IF, "antes");
    book.add(LogList::UE, "fica");
    book.clear(LogList::IF);
    // clear drops IF's line before it was announced, so announcePending emits only the UE batch.
    book.announcePending();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<LogList>(), LogList::UE);
}
