/*
 * Drives a whole update of a program folder against a fake download server and checks what is left
 * on disk, then checks the version and address helpers on their own. Each case of the main test
 * builds a fresh folder and serves one archive. It passes applyUpdate a move function that can
 * fail on a chosen call and a restart function that records what it started. The helpers
 * versaoNova, serviceBase and downloadUrl are checked with fixed inputs and settings files.
 */
#include "update/LiveUpdate.h"

#include "support/FakeUpdateServer.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::FakeUpdateServer;
using vornic::test::makeZip;
using vornic::test::ZipEntry;

namespace {

const QByteArray kOld = "#!/bin/sh\necho old program\n";
const std::string kNew = "#!/bin/sh\necho new program\n";

// Returns the marker "<missing>" when the file can't be opened, so an absent program or backup
// never compares equal to any expected content, not even an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Creates the parent folders first, because folders such as UpdateTMP do not exist yet in a
    // new case. ASSERT_TRUE only returns from this helper, so a failed open lets the test go on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Names outside the program folder that an escaping archive would write.
QString absoluteVictim() {
    // The process id keeps parallel test runs from sharing one victim path. The name is absolute,
    // so an archive entry carrying it must be refused before anything is written.
    return QDir::tempPath() + "/vornic-update-victim-" +
           QString::number(QCoreApplication::applicationPid());
}

struct Case {
    const char* name;
    // Called once to serve each case, and called again after a success to learn the archive's size
    // for the progress check.
    std::function<std::string()> archive;
    // Selects how the fake server delivers the archive: whole, slowly, truncated or as a 404 page.
    FakeUpdateServer::Serve serve = FakeUpdateServer::Serve::Whole;
    int failingMove = 0; // the move (1-based) that fails; 0: none
    bool restartFails = false;
    const char* reason = nullptr; // a fragment of the reason; nullptr: the update succeeds
};

std::string good() {
    // Holds a file in a subfolder as well, so a success also proves that nested paths are unpacked
    // under UpdateTMP.
    return makeZip({{"vornic", kNew}, {"README.txt", "notas"}, {"sons/NovoPedido.wav", "RIFF"}});
}

} // namespace

// One program folder per case: the running program, a backup of the same version left by an
// earlier update and a stale program in UpdateTMP. After every failure the program file is
// byte-identical and nothing was written outside the folder; after success the new program is
// in place, executable, started with the old one backed up.
TEST(LiveUpdate, TheProgramIsReplacedOnlyByAVerifiedArchive) {
    // Computed once and captured by value in the absolute-path case, so the check after each case
    // looks at the same path the archive named.
    const QString victim = absoluteVictim();
    const std::vector<Case> cases{
        {"good archive", good},
        {"good archive, slow", good, FakeUpdateServer::Serve::Slow},
        {"truncated download", good, FakeUpdateServer::Serve::Truncated, 0, false, "incompleto"},
        {"404 with an HTML page", good, FakeUpdateServer::Serve::NotFound, 0, false, "HTTP 404"},
        {"not a zip", [] { return std::string("<html>manutenção</html>"); },
         FakeUpdateServer::Serve::Whole, 0, false, "inválido"},
        {"empty archive", [] { return makeZip({}); }, FakeUpdateServer::Serve::Whole, 0, false,
         "sem o programa"},
        {"no executable (a stale one waits in UpdateTMP)",
         [] {
             return makeZip({{"README.txt", "x"}});
         },
         FakeUpdateServer::Serve::Whole, 0, false, "sem o programa"},
        {"empty executable",
         [] {
             return makeZip({{"vornic", ""}});
         },
         FakeUpdateServer::Serve::Whole, 0, false, "sem o programa"},
        {"parent step",
         [] {
             return makeZip({{"vornic", kNew}, {"../evil.txt", "x"}});
         },
         FakeUpdateServer::Serve::Whole, 0, false, "../evil.txt"},
        {"parent step inside a folder",
         [] {
             return makeZip({{"vornic", kNew}, {"sons/../../evil.txt", "x"}});
         },
         FakeUpdateServer::Serve::Whole, 0, false, "sairia"},
        {"absolute path",
         [victim] {
             return makeZip({{"vornic", kNew}, {victim.toStdString(), "x"}});
         },
         FakeUpdateServer::Serve::Whole, 0, false, "sairia"},
        {"drive letter",
         [] {
             return makeZip({{"vornic", kNew}, {"C:\\evil.txt", "x"}});
         },
         FakeUpdateServer::Serve::Whole, 0, false, "sairia"},
        {"symbolic link",
         [] {
             return makeZip({{"link", "/etc", true}, {"vornic", kNew}});
         },
         FakeUpdateServer::Serve::Whole, 0, false, "sairia"},
        {"the program is a link",
         [] {
             return makeZip({{"vornic", "/bin/sh", true}});
         },
         FakeUpdateServer::Serve::Whole, 0, false, "sairia"},
        {"backup move fails", good, FakeUpdateServer::Serve::Whole, 1, false, "nada foi alterado"},
        {"second move fails", good, FakeUpdateServer::Serve::Whole, 2, false, "restaurada"},
        {"the new program does not start", good, FakeUpdateServer::Serve::Whole, 0, true,
         "restaurada"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and temporary root for each case keep downloads, counters and files from
        // leaking into the next case.
        FakeUpdateServer server;
        server.setArchive(c.archive(), c.serve);
        QTemporaryDir root;
        const QString dir = root.filePath("programa");
        const auto folder = update::ProgramFolder::of(dir + "/vornic", "20220803");
        writeFile(folder.exe(), kOld);
        // The old program starts out executable, so the executable check after every case also
        // covers failures that must leave it untouched.
        QFile::setPermissions(folder.exe(), QFile::permissions(folder.exe()) | QFile::ExeOwner);
        // A backup that is already there must be overwritten with the running program on success,
        // which is checked against kOld below.
        writeFile(folder.backup(), "older backup");
        // Stale content in UpdateTMP. A success requires libantiga.so to be gone, and the case
        // without an executable must not install this stale vornic.
        writeFile(folder.unpackDir() + "/vornic", "stale program");
        writeFile(folder.unpackDir() + "/libantiga.so", "stale library");

        int moves = 0;
        const update::MoveFn move = [&](const QString& from, const QString& to) {
            // Counts every move. The call whose count equals failingMove returns false without
            // moving anything. The count starts at 1, so failingMove 0 never matches. Example:
            // failingMove 2 lets the first move through and fails the next one, which must end
            // with "restaurada".
            return ++moves != c.failingMove && update::moveFile(from, to);
        };
        QStringList restarted;
        const update::RestartFn restart = [&](const QString& program) {
            // Records the path together with the file's contents at the moment of the restart. A
            // success therefore proves the new bytes were in place when the program was started.
            restarted << program + ":" + readFile(program);
            return !c.restartFails;
        };
        // -1 stays if progress is never reported, which then fails the comparison with the archive
        // size.
        qint64 lastDone = -1, lastTotal = -1;
        const auto progress = [&](qint64 done, qint64 total) {
            lastDone = done;
            lastTotal = total;
        };
        const QString url = QString::fromStdString(server.baseUrl()) + "/Arquivos/Update/vornic/" +
                            FakeUpdateServer::kVersion + "/Vornic.zip";

        const update::Outcome outcome = update::applyUpdate(folder, url, progress, move, restart);

        // These three hold for every case, successful or not: nothing landed beside the folder or
        // at the absolute victim path, and the program file is still executable.
        EXPECT_FALSE(QFileInfo::exists(root.filePath("evil.txt")));
        EXPECT_FALSE(QFileInfo::exists(victim));
        EXPECT_TRUE(QFileInfo(folder.exe()).isExecutable());
        if (!c.reason) {
            EXPECT_TRUE(outcome.ok) << outcome.reason.toStdString();
            EXPECT_EQ(readFile(folder.exe()).toStdString(), kNew);
            EXPECT_EQ(readFile(folder.backup()), kOld);
            EXPECT_EQ(restarted, QStringList{folder.exe() + ":" + QString::fromStdString(kNew)});
            EXPECT_EQ(readFile(folder.unpackDir() + "/README.txt"), "notas");
            EXPECT_EQ(readFile(folder.unpackDir() + "/sons/NovoPedido.wav"), "RIFF");
            EXPECT_FALSE(QFileInfo::exists(folder.unpackDir() + "/libantiga.so"));
            // The last progress report must have done and total both equal to the archive's byte
            // count.
            const auto size = static_cast<qint64>(c.archive().size());
            EXPECT_EQ(lastDone, size);
            EXPECT_EQ(lastTotal, size);
            continue;
        }
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.reason.contains(c.reason)) << outcome.reason.toStdString();
        EXPECT_EQ(readFile(folder.exe()), kOld);
        // Only the case whose restart fails gets as far as starting a program, and it does so
        // exactly once. Every other failure stops before any restart.
        EXPECT_EQ(restarted.size(), c.restartFails ? 1 : 0);
        // No partial download may stay in the program folder after a failure.
        EXPECT_FALSE(QFileInfo::exists(folder.dir + "/Vornic.zip.part"));
    }
    // Removes the victim in case an escaping entry did write it, so later runs start clean.
    QFile::remove(victim);
}

TEST(LiveUpdate, VersionsAreEightDigitsFormingADate) {
    const std::vector<std::pair<QString, QString>> cases{
        {"20240115", "2024.01.15"},
        {"20220803", "2022.08.03"},
        {"2024011x", ""},
        {"20240230", ""},
        {"2024115", ""},
        {"202401150", ""},
        {"../../x1", ""},
        {"", ""},
    };
    // Only eight digits forming a real calendar date turn into the dotted form. 20240230 fails
    // because February has no 30th. Wrong lengths, letters, path steps and the empty string all
    // give an empty result.
    for (const auto& [versao, expected] : cases)
        EXPECT_EQ(update::versaoNova(versao), expected) << versao.toStdString();
}

TEST(LiveUpdate, TheServiceBaseFollowsTheSettingsOrder) {
    // Settings are written into a temporary working folder. With no Setup.ini, the built-in base
    // is returned.
    test::WorkDir dir;
    EXPECT_EQ(update::serviceBase(), "https://update.vornic.com.br");
    dir.write("Setup.ini", "[CONFIG]\nURLAPILIVEUPDATE=http://remoto/api\n");
    EXPECT_EQ(update::serviceBase(), "http://remoto/api");
    // With both keys present, LIVEUPDATE under [ENDPOINTS] wins over URLAPILIVEUPDATE under
    // [CONFIG].
    dir.write("Setup.ini", "[CONFIG]\nURLAPILIVEUPDATE=http://remoto/api\n[ENDPOINTS]\n"
                           "LIVEUPDATE=http://127.0.0.1:9/update\n");
    EXPECT_EQ(update::serviceBase(), "http://127.0.0.1:9/update");
    // The download address does not follow the configured service base. Even with both keys set it
    // stays on its own fixed host, with the dotted version as a path segment.
    EXPECT_EQ(update::downloadUrl("2024.01.15"),
              "https://download.vornic.com.br/Arquivos/Update/vornic/2024.01.15/Vornic.zip");
}
