/*
 * Runs an Engine against a test database and checks the settings snapshot that each connector
 * holds. The snapshot carries only the configplataformas columns and endpoint keys that the
 * connector's descriptor names. A later read of the settings row replaces the snapshot rather than
 * changing the one already handed out.
 */
#include "app/Engine.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

TEST(EngineDatabase, EachMarketplaceGetsASnapshotOfItsSettingsReplacedWholeAtEveryRead) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    // In C++ the escaped \\n reaches SQL as \n inside the literal, and the test expects it back as
    // a real newline in the column.
    database.run("update configplataformas set IDLOJAIF='m-1,\\nm-2', IDLOJADD='dd-9' "
                 "where COD=1;");
    WorkDir dir;
    dir.write("Setup.ini", database.iniSection() + "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n"
                                                   "IFOOD=http://127.0.0.1:9/if\n");
    Engine engine;
    PlatformDescriptor descriptor = test::testDescriptor("IF");
    descriptor.configColumns = {"IDLOJAIF"};
    descriptor.endpointKeys = {"IFOOD"};
    auto& ifood = engine.connectors().add<test::FakeConnector>(descriptor);
    QSignalSpy indicator(&engine, &Engine::databaseIndicator);
    engine.start();
    ASSERT_TRUE(indicator.wait(15000));
    EXPECT_TRUE(indicator.first().first().toBool());
    const auto first = ifood.context().settings();
    EXPECT_EQ(first->column("IDLOJAIF"), "m-1,\nm-2");
    EXPECT_EQ(first->column("IDLOJADD"), ""); // another platform's column is not its business
    EXPECT_EQ(first->endpoint("IFOOD"), "http://127.0.0.1:9/if");

    // A new read hands out a new snapshot; whoever holds the old one keeps it unchanged.
    database.run("update configplataformas set IDLOJAIF='m-3' where COD=1;");
    bool read = false;
    // OpenSettingsRow runs on the engine's own thread through a blocking queued call, so the read
    // has finished and its result is set before stop.
    QMetaObject::invokeMethod(
        &engine, [&] { read = engine.OpenSettingsRow(); }, Qt::BlockingQueuedConnection);
    engine.stop();
    ASSERT_TRUE(read);
    EXPECT_EQ(ifood.context().settings()->column("IDLOJAIF"), "m-3");
    EXPECT_EQ(first->column("IDLOJAIF"), "m-1,\nm-2");
    EXPECT_EQ(engine.lsToken.value("dm_online"), "OFFLINE");
    EXPECT_FALSE(engine.configRow().blob("IMAGEICONIF").isEmpty());
}
