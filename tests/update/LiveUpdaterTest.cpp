/*
 * Exercises the updater against a fake server named in Setup.ini, with its job completions run on
 * the test thread. The Updater fixture gives each test a program file under programa, a restart
 * hook that records the path and a quit hook that only counts. Applying an update therefore
 * changes files but never ends the test process. The tests cover how each answer to a check is
 * announced or logged, what the request carries, refusals for a missing identity or headless mode,
 * a hung service, one update at a time and a retry after a failure.
 */
#include "app/LiveUpdater.h"

#include "core/Jobs.h"
#include "core/LogBook.h"
#include "support/FakeUpdateServer.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::FakeUpdateServer;
using vornic::test::waitUntil;

namespace {

const update::Identity kBella{"12345678000199", "Bella Massa & Cia", "Bella Massa Ltda ME"};

// The updater as the Engine holds it, with its completions run on the test's thread.
struct Updater {
    // Members are built in this order and torn down in reverse. jobs needs home and logs, the
    // updater needs logs and jobs, and the spy needs the updater, so reordering them breaks
    // construction.
    FakeUpdateServer server;
    test::WorkDir dir;
    QObject home;
    LogBook logs;
    JobRunner jobs{home, logs};
    LiveUpdater updater{logs, jobs, "20220803"};
    QSignalSpy available{&updater, &LiveUpdater::updateAvailable};
    QStringList restarted;
    int quits = 0;

    // Points the settings at the fake server and puts a program file in place before any check or
    // update runs.
    Updater() {
        dir.write("Setup.ini", server.endpoints());
        QDir(dir.path()).mkpath("programa");
        dir.write("programa/vornic", "old program");
        updater.setProgramFile(dir.file("programa/vornic"));
        updater.setRestart([this](const QString& program) {
            restarted << program;
            return true;
        });
        // Counts quits instead of ending the process, so a test can assert that the program would
        // have ended once.
        updater.setQuit([this] { ++quits; });
    }
    ~Updater() {
        // Stops the runner and waits for running jobs before the members they use are destroyed,
        // which happens only after this body.
        jobs.stop();
        jobs.wait();
    }
    // Runs a check and waits for its completion.
    void check(const update::Identity& identity = kBella) {
        // Counting from the current number of requests lets check run several times on one
        // fixture.
        const auto before = server.checks().size();
        updater.checkFor(identity);
        EXPECT_TRUE(waitUntil([&] { return server.checks().size() > before; }, 15000));
        // The request reaching the server is not the end. The job must also finish, and
        // processEvents then delivers its completion on this thread, where the signals and log
        // lines appear.
        EXPECT_TRUE(waitUntil([&] { return jobs.active() == 0; }, 15000));
        QCoreApplication::processEvents();
    }
    QString geral() const { return logs.lines(LogList::Geral).join("\n"); }
};

} // namespace

// What each answer of the service leads to: the window's signal, or a log line of the general
// list in the form "<time> | /atualizacoes/checar | ...".
TEST(LiveUpdater, EachCheckAnswerIsAnnouncedOrLogged) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* versaoNova; // announced; nullptr: nothing announced
        const char* logged;     // a fragment of the logged line; nullptr: nothing logged
    };
    // An answer that is not newer ("atualizar": false) and an empty object both stay silent. Only
    // transport, parsing and version errors are logged. An accepted version is announced in dotted
    // form, so 20240115 becomes 2024.01.15.
    const std::vector<Case> cases{
        {"update", 200, R"({"versao":"20240115","descricao":"Correções"})", "2024.01.15", nullptr},
        {"nothing due", 200, R"({"versao":"20220803","atualizar":false})", nullptr, nullptr},
        {"empty answer", 200, "{}", nullptr, nullptr},
        {"server error", 500, "{}", nullptr, "Token: 12345678000199 | Erro: HTTP 500"},
        {"not JSON", 200, "<html>", nullptr, "Token: 12345678000199 | Erro: resposta inválida"},
        {"version not a date", 200, R"({"versao":"2024011x","descricao":"x"})", nullptr,
         "Erro: versão inválida"},
        {"version escaping", 200, R"({"versao":"../../..","descricao":"x"})", nullptr,
         "Erro: versão inválida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Updater u;
        u.server.setCheckAnswer(c.status, c.body);
        u.check();
        if (c.versaoNova) {
            ASSERT_EQ(u.available.size(), 1);
            EXPECT_EQ(u.available[0][0].toString(), c.versaoNova);
            EXPECT_EQ(u.available[0][1].toString(), "Correções");
        } else {
            EXPECT_EQ(u.available.size(), 0);
        }
        if (c.logged) {
            ASSERT_EQ(u.logs.lines(LogList::Geral).size(), 1);
            const QString line = u.logs.lines(LogList::Geral).first();
            // Every logged line starts with the date and time as dd/mm/yyyy hh:mm:ss, followed by
            // the endpoint between pipes.
            EXPECT_TRUE(line.contains(QRegularExpression(
                R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \| /atualizacoes/checar \| )")))
                << line.toStdString();
            EXPECT_TRUE(line.contains(c.logged)) << line.toStdString();
        } else {
            EXPECT_EQ(u.geral(), "");
        }
    }
}

TEST(LiveUpdater, TheCheckSendsTheIdentityIntactWithTheServiceCredentials) {
    Updater u;
    u.check();
    ASSERT_EQ(u.server.checks().size(), 1u);
    // The whole form must match. token and cnpj both carry the CNPJ, and versao is the running
    // version in its eight-digit form, not dotted.
    const std::multimap<std::string, std::string> expected{
        {"programa", "VORNIC"},
        {"token", "12345678000199"},
        {"versao", "20220803"},
        {"fantasia", "Bella Massa & Cia"},
        {"razaosocial", "Bella Massa Ltda ME"},
        {"cnpj", "12345678000199"},
    };
    EXPECT_EQ(u.server.checks()[0], expected);
    EXPECT_EQ(u.server.checkHeaders("Accept")[0], "application/json");
    EXPECT_EQ(u.server.checkHeaders("Content-Type")[0], "application/x-www-form-urlencoded");
    EXPECT_EQ(u.geral(), ""); // a 401 would have been logged
}

TEST(LiveUpdater, AMissingIdentityIsAnAlertAndNoRequest) {
    // Each identity lacks one of the three fields, and any one of them missing is enough to refuse
    // the check.
    for (const update::Identity& identity :
         {update::Identity{"", "Bella", "Bella Ltda"}, update::Identity{"1", "", "Bella Ltda"},
          update::Identity{"1", "Bella", ""}}) {
        Updater u;
        u.updater.checkFor(identity);
        QCoreApplication::processEvents();
        // Checked right after the call, so the refusal must happen before any job is queued, not
        // inside a job that fails later.
        EXPECT_EQ(u.jobs.active(), 0);
        EXPECT_TRUE(u.server.checks().empty());
        EXPECT_TRUE(u.geral().endsWith(
            " | /atualizacoes/checar | Alerta: Verificar todos os dados no Parvela, menu Sistema "
            "--> Configurações --> Dados. Definir CNPJ, Fantasia e Razão Social."))
            << u.geral().toStdString();
    }
}

// A service that never answers costs one time-out on a pool thread, then an error line.
TEST(LiveUpdater, AHungServiceEndsInAnErrorLine) {
    Updater u;
    // The server holds its answer for 40 seconds while the wait below gives up after 20. The
    // updater must therefore time out on its own before then.
    u.server.setCheckAnswer(200, R"({"versao":"20240115","descricao":"x"})",
                            std::chrono::seconds(40));
    u.updater.checkFor(kBella);
    EXPECT_TRUE(waitUntil([&] { return !u.geral().isEmpty(); }, 20000));
    // Only the start of the line is fixed; the wording of the time-out error is not checked.
    EXPECT_TRUE(u.geral().contains("Token: 12345678000199 | Erro: ")) << u.geral().toStdString();
    EXPECT_EQ(u.available.size(), 0);
}

TEST(LiveUpdater, HeadlessLogsAnAvailableUpdateAndNeverAppliesIt) {
    Updater u;
    // In headless mode an available update is logged instead of emitting updateAvailable.
    u.updater.setHeadless(true);
    u.server.setCheckAnswer(200, R"({"versao":"20240115","descricao":"Correções"})");
    u.server.setArchive(test::makeZip({{"vornic", "new program"}}));
    u.check();
    EXPECT_EQ(u.available.size(), 0);
    EXPECT_TRUE(u.geral().endsWith(" - Atualização disponível: v.2024.01.15"))
        << u.geral().toStdString();
    // Even a direct request to update downloads nothing in headless mode.
    u.updater.Atualizar();
    QCoreApplication::processEvents();
    EXPECT_EQ(u.server.downloads(), 0);
    EXPECT_EQ(u.dir.read("programa/vornic"), "old program");
}

// While an update downloads, a second request to update and the periodic check do nothing;
// the update then installs the new program, starts it and ends this one.
TEST(LiveUpdater, OneUpdateAtATimeAndNoCheckMeanwhile) {
    Updater u;
    u.server.setCheckAnswer(200, R"({"versao":"20240115","descricao":"Correções"})");
    // Slow serving keeps the download going long enough for the second request and the check below
    // to arrive while it runs.
    u.server.setArchive(test::makeZip({{"vornic", "new program"}}), FakeUpdateServer::Serve::Slow);
    u.check();
    ASSERT_EQ(u.available.size(), 1);
    QSignalSpy applied(&u.updater, &LiveUpdater::updateApplied);
    QSignalSpy progress(&u.updater, &LiveUpdater::progress);
    u.updater.Atualizar();
    // updating() turns true at once, before the download ends.
    EXPECT_TRUE(u.updater.updating());
    u.updater.Atualizar();
    u.updater.checkFor(kBella);
    EXPECT_TRUE(waitUntil([&] { return applied.size() == 1; }, 15000));
    EXPECT_EQ(u.server.downloads(), 1);
    // Still one request: the check made during the download sent nothing.
    EXPECT_EQ(u.server.checks().size(), 1u);
    EXPECT_EQ(u.restarted, QStringList{u.dir.file("programa/vornic")});
    EXPECT_EQ(u.quits, 1);
    EXPECT_EQ(u.dir.read("programa/vornic"), "new program");
    // The backup is filed under Backup/<running version>/ next to the program.
    EXPECT_EQ(u.dir.read("programa/Backup/20220803/vornic"), "old program");
    EXPECT_GE(progress.size(), 3); // the slow archive arrives in ten chunks
}

TEST(LiveUpdater, AFailedUpdateIsReportedAndAllowsAnotherTry) {
    Updater u;
    u.server.setCheckAnswer(200, R"({"versao":"20240115","descricao":"Correções"})");
    // A 404 for the archive makes the update fail before any file is moved.
    u.server.setArchive({}, FakeUpdateServer::Serve::NotFound);
    u.check();
    QSignalSpy failed(&u.updater, &LiveUpdater::updateFailed);
    u.updater.Atualizar();
    EXPECT_TRUE(waitUntil([&] { return failed.size() == 1; }, 15000));
    EXPECT_TRUE(failed[0][0].toString().contains("HTTP 404"));
    // The busy flag is cleared on failure, which is what lets the check below run again.
    EXPECT_FALSE(u.updater.updating());
    EXPECT_EQ(u.quits, 0);
    EXPECT_EQ(u.dir.read("programa/vornic"), "old program");
    EXPECT_TRUE(u.geral().contains("Atualização não concluída"));
    u.check(); // checks run again
    // Two announcements: one from the first check and one from the check after the failure.
    EXPECT_EQ(u.available.size(), 2);
}
