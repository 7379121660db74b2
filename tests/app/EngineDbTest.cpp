#include "app/Engine.h"
#include "store/TextHelpers.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

TEST(EngineDatabase, StartReadsThePlatformRowIntoFieldsAndTokens) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    const QString scrambled = AdicionaDados("C", "s3nh@MP");
    database.run(QString("update configplataformas set IDLOJAIF='m-1,\\nm-2', IDLOJADD='dd-9', "
                         "EMAILDD='dd@x.com', SENHADD='pdd', TOKENAA='tok-aa', "
                         "EMAILMP='mp@x.com', SENHAMP='%1', IDLOJAAD='ad-3', TOKENAD='tok-ad', "
                         "LOGINAF='af@x.com', SENHAAF='paf', IDLOJAGD='gd-1', IDLOJADI='di-1', "
                         "IDLOJAMC='mc-1' where COD=1;")
                     .arg(scrambled));
    WorkDir dir;
    dir.write("Setup.ini", database.iniSection() +
                               "[DELIVERYMUCH]\nTIMEOUT=7000\n"
                               "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
    Engine engine;
    QSignalSpy indicator(&engine, &Engine::databaseIndicator);
    engine.start();
    ASSERT_TRUE(indicator.wait(15000));
    engine.stop();
    EXPECT_TRUE(indicator.first().first().toBool());
    const PlatformFields& f = engine.fields;
    EXPECT_EQ(f.IdLojaIF, "m-1,\nm-2");
    EXPECT_EQ(f.TimeOutDM, 7000);
    EXPECT_EQ(f.IDLojaDD, "dd-9");
    EXPECT_EQ(f.EmailDD, "dd@x.com");
    EXPECT_EQ(f.SenhaDD, "pdd");
    EXPECT_EQ(f.EmailMP, "mp@x.com");
    EXPECT_EQ(f.SenhaMP, "s3nh@MP");
    EXPECT_EQ(f.IdLojaAD, "ad-3");
    EXPECT_EQ(f.EmailAF, "af@x.com");
    EXPECT_EQ(f.SenhaAF, "paf");
    EXPECT_EQ(f.IdLojaGD, "gd-1");
    EXPECT_EQ(f.IdLojaDI, "di-1");
    EXPECT_EQ(f.IdLojaMC, "mc-1");
    EXPECT_EQ(engine.lsToken.value("aa_access_token"), "tok-aa");
    EXPECT_EQ(engine.lsToken.value("ad_token"), "tok-ad");
    EXPECT_EQ(engine.lsToken.value("dm_online"), "OFFLINE");
    EXPECT_FALSE(engine.configRow().blob("IMAGEICONIF").isEmpty());
}
