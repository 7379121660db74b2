/*
 * Creates a uniquely named database on the test MariaDB server by feeding SQL text and the schema
 * and sample files to the mariadb command-line client. It then points the program's db layer at
 * that database with db::configure. Every connection setting comes from the VORNIC_TEST_DB_*
 * environment variables, read anew on each use. The destructor closes this thread's Qt SQL
 * connections, then drops the database.
 */
#include "support/TestDatabase.h"

#include "store/Db.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <gtest/gtest.h>

namespace vornic::test {

namespace {
QString env(const char* name) {
    return qEnvironmentVariable(name);
}
} // namespace

bool TestDatabase::available() {
    return !env("VORNIC_TEST_DB_PORT").isEmpty();
}

TestDatabase::TestDatabase(Content content) {
    static QAtomicInteger<int> counter;
    // Example: application "vornic-tests", pid 4242, third object in the process gives
    // t_vornictests_4242_3. Removing hyphens keeps it a plain identifier for the unquoted SQL
    // below, and the counter separates databases within one process.
    name_ = QString("t_%1_%2_%3")
                .arg(QCoreApplication::applicationName().remove('-'))
                .arg(QCoreApplication::applicationPid())
                .arg(++counter);
    // No database argument: the client runs the DROP and CREATE read from standard input.
    client({}, {}, QString("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(name_).toUtf8());
    // The schema file becomes the client's standard input, with the new database selected by its
    // argument.
    client({name_}, env("VORNIC_TEST_DB_SCHEMA"), {});
    if (content == WithSample)
        client({name_}, env("VORNIC_TEST_DB_SAMPLE"), {});
    db::Params p;
    p.host = env("VORNIC_TEST_DB_HOST");
    p.port = env("VORNIC_TEST_DB_PORT").toInt();
    p.user = env("VORNIC_TEST_DB_USER");
    p.password = env("VORNIC_TEST_DB_PASSWORD");
    p.database = name_;
    db::configure(p);
}

// Only connections known to this thread are closed, and none are removed; after the drop they
// would refer to a database that no longer exists.
TestDatabase::~TestDatabase() {
    // Connections of this thread still point at the dropped database: close them.
    for (const QString& connection : QSqlDatabase::connectionNames())
        QSqlDatabase::database(connection, false).close();
    client({}, {}, QString("DROP DATABASE IF EXISTS %1;").arg(name_).toUtf8());
}

void TestDatabase::run(const QString& sql) const {
    client({name_}, {}, sql.toUtf8());
}

QByteArray TestDatabase::iniSection() const {
    return QString("[PARVELA]\nIPSERVER=%1\nPORTA=%2\nUSUARIO=%3\nSENHA=%4\nBANCO=%5\n")
        .arg(env("VORNIC_TEST_DB_HOST"), env("VORNIC_TEST_DB_PORT"), env("VORNIC_TEST_DB_USER"),
             env("VORNIC_TEST_DB_PASSWORD"), name_)
        .toUtf8();
}

void TestDatabase::client(const QStringList& args, const QString& inputFile,
                          const QByteArray& input) const {
    QProcess p;
    p.setProgram("mariadb");
    // --no-defaults keeps the client from reading option files, so only these arguments apply. The
    // password is joined to -p with no space, as the client requires for an inline password.
    p.setArguments(QStringList{"--no-defaults", "--protocol=tcp", "-h", env("VORNIC_TEST_DB_HOST"),
                               "-P", env("VORNIC_TEST_DB_PORT"), "-u", env("VORNIC_TEST_DB_USER"),
                               "-p" + env("VORNIC_TEST_DB_PASSWORD"),
                               "--default-character-set=utf8mb4"} +
                   args);
    if (!inputFile.isEmpty())
        p.setStandardInputFile(inputFile);
    p.start();
    // Without a file, the SQL text is written to standard input and the channel closed, so the
    // client sees end of input and exits.
    if (inputFile.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    const bool finished = p.waitForFinished(60000);
    // The ASSERT returns only from this helper, so a failed client run is reported but the calling
    // constructor or run() continues.
    ASSERT_TRUE(finished && p.exitCode() == 0)
        << "mariadb client failed: " << p.readAllStandardError().toStdString();
}

} // namespace vornic::test
