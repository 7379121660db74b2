/*
 * Checks that JsonLog writes a raw document to a file named after the platform and order id, in a
 * folder per month and year under JsonLog, and that jsonLogPath predicts that path. It also checks
 * that an id cannot lead outside that folder and that a failed write does not throw.
 * JsonPedidoToBanco is checked to store the document unchanged, with its platform and a timestamp.
 */
#include "store/JsonArchive.h"

#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

TEST(JsonLog, WritesOneFilePerOrderUnderTheMonthFolderAndOverwrites) {
    WorkDir dir;
    JsonLog(QString::fromUtf8(R"({"nome":"D'Ávila"})"), "abc-1", "IF");
    // The second write to the same order replaces the file, so only the last document is left.
    JsonLog(QString::fromUtf8(R"({"nome":"João"})"), "abc-1", "IF");
    const QString path =
        dir.path() + "/JsonLog/" + QDate::currentDate().toString("MMyyyy") + "/(IF)abc-1.txt";
    EXPECT_EQ(jsonLogPath("abc-1", "IF"), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QString::fromUtf8(R"({"nome":"João"})"));
    // With an explicit date, August 2022 gives the folder 082022.
    EXPECT_EQ(jsonLogPath("1", "DM", QDate(2022, 8, 3)), dir.path() + "/JsonLog/082022/(DM)1.txt");
}

TEST(JsonLog, AnOrderIdCannotLeaveTheFolderAndFailuresAreSilent) {
    WorkDir dir;
    // An id containing ../ still produces a path inside JsonLog instead of a file two levels up.
    JsonLog("{}", "../../fora", "IF");
    EXPECT_FALSE(QFile::exists(dir.path() + "/fora.txt"));
    EXPECT_TRUE(jsonLogPath("../../fora", "IF").startsWith(dir.path() + "/JsonLog/"));
    // A plain file named JsonLog stops the folder from being created, and the next call must
    // return without throwing.
    dir.write("JsonLog", "a file where the folder should be");
    JsonLog("{}", "x", "IF"); // cannot be written: nothing happens
}

TEST(JsonPedidoToBanco, StoresTheRawDocument) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    auto db = db::connection();
    // An apostrophe, a non-ASCII letter and a quote followed by a comment marker must all come
    // back exactly as written.
    const QString json = QString::fromUtf8(R"({"customer":{"name":"D'Ávila"},"obs":"'; --"})");
    JsonPedidoToBanco(db, json, "pedido-1", "IF");
    Sql sql(db, "select JSON, PLATAFORMA, DATAHORA from ifoodpedidosjson where CODPEDIDO=:c;");
    sql.bind(":c", "pedido-1").exec();
    ASSERT_TRUE(sql.next());
    EXPECT_EQ(sql.text("JSON"), json);
    EXPECT_EQ(sql.text("PLATAFORMA"), "IF");
    EXPECT_TRUE(sql.value("DATAHORA").toDateTime().isValid());
}
