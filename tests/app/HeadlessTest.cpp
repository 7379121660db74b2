// The program itself, started as an operator's service would start it.
#include "support/TempDir.h"

#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using vornic::test::WorkDir;

namespace {

// Starts the built program, headless by default, with dir as its working directory, so it reads
// and writes that directory's Setup.ini. The QProcess belongs to parent and is deleted with it.
QProcess* startVornic(const WorkDir& dir, const QString& lockDir, QObject* parent,
                      const QStringList& args = {"--headless"}) {
    auto* p = new QProcess(parent);
    p->setWorkingDirectory(dir.path());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", lockDir); // a private single-instance lock
    p->setProcessEnvironment(env);
    p->start(VORNIC_BINARY, args);
    p->waitForStarted(5000);
    return p;
}

bool waitForOutput(QProcess* p, const QByteArray& text, int ms) {
    QByteArray seen;
    // Polls stdout in 100 ms steps until text appears or ms runs out. Output is accumulated, so
    // text split across two reads is still found.
    for (int waited = 0; waited < ms && !seen.contains(text); waited += 100) {
        p->waitForReadyRead(100);
        seen += p->readAllStandardOutput();
    }
    return seen.contains(text);
}

} // namespace

TEST(Headless, RunsWithDefaultsRefusesASecondInstanceAndStopsOnSigterm) {
    WorkDir dir;
    WorkDir locks;
    // Only [PARVELA] keys; nothing listens on the database port or the configuration address.
    dir.write("Setup.ini", "[PARVELA]\nIPSERVER=127.0.0.1\nPORTA=1\n[ENDPOINTS]\n"
                           "CONFIGREMOTA=http://127.0.0.1:1\n");
    QObject owner;
    QProcess* first = startVornic(dir, locks.path(), &owner);
    // This label in stdout shows that start-up finished with the default 30-second interval.
    ASSERT_TRUE(waitForOutput(first, "Tempo Checagem: 30seg.", 15000));
    EXPECT_EQ(first->state(), QProcess::Running);

    QProcess* second = startVornic(dir, locks.path(), &owner);
    // The second copy shares the first one's lock directory, exits with code 0 and leaves the
    // first copy running.
    EXPECT_TRUE(second->waitForFinished(3000)); // ends silently within a second or so
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    // SIGTERM ends the program normally with exit code 0. By then the defaults have been written
    // to Setup.ini, as the checks below read back.
    ASSERT_TRUE(first->waitForFinished(15000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    const QByteArray ini = dir.read("Setup.ini");
    EXPECT_TRUE(ini.contains("TIMERCHECAGEMPEDIDO=30"));
    EXPECT_TRUE(ini.contains("ICONNECT=N"));
    EXPECT_TRUE(ini.contains("FUSO=-03:00"));
}

TEST(Headless, UpdatedInstanceSkipsTheLockAndMakesAPlainStartQuit) {
    WorkDir dir;
    WorkDir locks;
    dir.write("Setup.ini", "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
    QObject owner;
    QProcess* old = startVornic(dir, locks.path(), &owner);
    ASSERT_TRUE(waitForOutput(old, "[Início]", 15000));
    // With UPDATE as the first argument, the lock is skipped and the updated copy starts even
    // though the old one still holds it.
    QProcess* updated = startVornic(dir, locks.path(), &owner, {"UPDATE", "--headless"});
    ASSERT_TRUE(waitForOutput(updated, "[Início]", 15000)); // runs beside the old one
    ::kill(static_cast<pid_t>(old->processId()), SIGTERM);
    ASSERT_TRUE(old->waitForFinished(15000));

    QProcess* plain = startVornic(dir, locks.path(), &owner);
    // After the old copy has gone, a plain start still quits while the updated copy keeps running.
    EXPECT_TRUE(plain->waitForFinished(3000));
    EXPECT_EQ(updated->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(updated->processId()), SIGTERM);
    ASSERT_TRUE(updated->waitForFinished(15000));
    EXPECT_EQ(updated->exitCode(), 0);
}
