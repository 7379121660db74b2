/*
 * Tests the update window against a LiveUpdater whose server is a local fake, inside a temporary
 * working folder. The Window harness writes the fake server's endpoints to Setup.ini and plants an
 * old program file for the update to replace. It stubs restart to succeed, counts quit calls
 * instead of leaving the process, and has the server announce a newer version with notes.
 * announce() runs a check and waits for the window, which is hidden until an announcement. The
 * tests walk the first page, a slow download with real progress, and a failed download followed by
 * a fresh check.
 */
#include "windows/LiveUpdateWindow.h"

#include "app/LiveUpdater.h"
#include "core/Jobs.h"
#include "core/LogBook.h"
#include "support/FakeUpdateServer.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::FakeUpdateServer;
using vornic::test::waitUntil;

namespace {

// VORNIC_SCREENSHOTS=<folder> saves what the operator sees at each step.
void screenshot(QWidget* window, const QString& name) {
    // Saves only when the variable is set, so normal runs write no images.
    const QString folder = qEnvironmentVariable("VORNIC_SCREENSHOTS");
    if (!folder.isEmpty())
        window->grab().save(folder + "/" + name + ".png");
}

// Members are built in order: the log book and job runner exist before the updater that takes
// them, and the updater before the window bound to it.
struct Window {
    FakeUpdateServer server;
    test::WorkDir dir;
    QObject home;
    LogBook logs;
    JobRunner jobs{home, logs};
    LiveUpdater updater{logs, jobs, "20220803"};
    TfrmLiveUpdate window{updater};
    int quits = 0;

    Window() {
        dir.write("Setup.ini", server.endpoints());
        QDir(dir.path()).mkpath("programa");
        dir.write("programa/vornic", "old program");
        updater.setProgramFile(dir.file("programa/vornic"));
        updater.setRestart([](const QString&) { return true; });
        // Restart always reports success and quit only counts, so a finished update shows as quits
        // == 1 while the test process keeps running.
        updater.setQuit([this] { ++quits; });
        server.setCheckAnswer(200, R"({"versao":"20240115","descricao":"Correções:\n- Pedidos )"
                                   R"(do iFood com observações longas\n- Impressão mais rápida"})");
    }
    // Stops the job runner and waits for it before the members are destroyed, so no job outlives
    // the updater or the window.
    ~Window() {
        jobs.stop();
        jobs.wait();
    }
    void announce() {
        updater.checkFor({"12345678000199", "Bella Massa & Cia", "Bella Massa Ltda"});
        // The check goes through the job runner, so the window appears only later; the wait allows
        // 15 s.
        EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }, 15000));
    }
    template <typename T> T* find(const char* name) { return window.findChild<T*>(name); }
    QString text(const char* name) { return find<QLabel>(name)->text(); }
};

} // namespace

TEST(LiveUpdateWindow, AnAvailableUpdateShowsItsVersionAndNotes) {
    Window w;
    EXPECT_FALSE(w.window.isVisible());
    w.announce();
    EXPECT_EQ(w.window.windowTitle(), "Live Update");
    EXPECT_EQ(w.window.pages()->currentWidget()->objectName(), "tbEtapa1");
    // The version label shows the server's version string regrouped with dots behind a "v."
    // prefix.
    EXPECT_EQ(w.text("lbNovaVersao"), "v.2024.01.15");
    auto* notes = w.find<QPlainTextEdit>("MemoDescricao");
    EXPECT_TRUE(notes->toPlainText().startsWith("Correções:\n- Pedidos do iFood"));
    EXPECT_TRUE(notes->isReadOnly());
    EXPECT_EQ(w.find<QPushButton>("btAtualizar")->text(), "ATUALIZAR");
    EXPECT_TRUE(w.find<QPushButton>("btAtualizar")->isEnabled());
    screenshot(&w.window, "liveupdate-1-nova-versao");
    // Closing leaves everything as it was; nothing was downloaded.
    QTest::mouseClick(w.find<QPushButton>("btClose"), Qt::LeftButton);
    EXPECT_FALSE(w.window.isVisible());
    EXPECT_EQ(w.server.downloads(), 0);
}

TEST(LiveUpdateWindow, AtualizarShowsTheDownloadsRealProgress) {
    Window w;
    const std::string archive = test::makeZip({{"vornic", std::string(40000, 'n')}});
    // Serve::Slow keeps the transfer going long enough to catch a partial value on the bar.
    w.server.setArchive(archive, FakeUpdateServer::Serve::Slow);
    w.announce();
    auto* atualizar = w.find<QPushButton>("btAtualizar");
    auto* close = w.find<QPushButton>("btClose");
    auto* bar = w.find<QProgressBar>("ProgressBar1");
    QTest::mouseClick(atualizar, Qt::LeftButton);
    EXPECT_EQ(w.window.pages()->currentWidget()->objectName(), "tbEtapa2");
    EXPECT_EQ(w.text("lbStatus"), "Baixando Vornic...");
    EXPECT_FALSE(atualizar->isEnabled());
    EXPECT_FALSE(close->isEnabled());

    // Mid-download: a second click, a new announcement and a close change nothing.
    const auto total = static_cast<int>(archive.size());
    ASSERT_TRUE(waitUntil([&] { return bar->value() > 0 && bar->value() < total; }, 15000));
    // The maximum is the archive's byte count as served, the zipped size, and not the 40000 bytes
    // it unpacks to.
    EXPECT_EQ(bar->maximum(), total);
    EXPECT_TRUE(w.text("lbProgresso").endsWith(QString("/%1 bytes").arg(total)));
    screenshot(&w.window, "liveupdate-2-progresso");
    // During the download a second click, a new updateAvailable and a close are all ignored: the
    // window stays visible on tbEtapa2.
    QTest::mouseClick(atualizar, Qt::LeftButton);
    emit w.updater.updateAvailable("2099.01.01", "outra");
    w.window.close();
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_EQ(w.window.pages()->currentWidget()->objectName(), "tbEtapa2");

    ASSERT_TRUE(waitUntil([&] { return w.quits == 1; }, 15000));
    // Lets the window take any last queued progress update before the bar is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(w.text("lbProgresso"), QString("%1/%1 bytes").arg(total));
    EXPECT_EQ(w.server.downloads(), 1);
    // The program file now holds the archive's single 40000-byte entry.
    EXPECT_EQ(w.dir.read("programa/vornic").size(), 40000);
    screenshot(&w.window, "liveupdate-3-concluido");
}

TEST(LiveUpdateWindow, AFailureShowsTheReasonAndCloseClosesTheWindow) {
    Window w;
    w.server.setArchive({}, FakeUpdateServer::Serve::NotFound);
    w.announce();
    QTest::mouseClick(w.find<QPushButton>("btAtualizar"), Qt::LeftButton);
    auto* close = w.find<QPushButton>("btClose");
    ASSERT_TRUE(waitUntil([&] { return close->isEnabled(); }, 15000));
    // The status label carries both the HTTP reason and the notice that the program stays as it
    // was; only the close button is enabled again.
    EXPECT_TRUE(w.text("lbStatus").contains("HTTP 404")) << w.text("lbStatus").toStdString();
    EXPECT_TRUE(w.text("lbStatus").contains("O Vornic continua na versão atual."));
    EXPECT_FALSE(w.find<QPushButton>("btAtualizar")->isEnabled());
    EXPECT_EQ(w.find<QProgressBar>("ProgressBar1")->value(), 0); // the 404 page is no download
    EXPECT_EQ(w.text("lbProgresso"), "");
    EXPECT_EQ(w.dir.read("programa/vornic"), "old program");
    EXPECT_EQ(w.quits, 0);
    screenshot(&w.window, "liveupdate-4-falha");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(w.window.isVisible());
    // The next check shows the window again on its first page.
    w.announce();
    EXPECT_EQ(w.window.pages()->currentWidget()->objectName(), "tbEtapa1");
    EXPECT_TRUE(w.find<QPushButton>("btAtualizar")->isEnabled());
}
