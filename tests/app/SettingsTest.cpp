/*
 * Checks the Setup.ini helpers in the working directory: LerIni and GravaIni read and write a key
 * by section, IniSwitchOn tests a switch, and IniDefault fills an empty key. Every read goes back
 * to the file. The tests therefore rewrite the file between calls and check both the returned
 * values and the text on disk.
 */
#include "core/Settings.h"

#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::WorkDir;

TEST(Settings, MissingFileReadsEmptyAndWriteCreatesIt) {
    WorkDir dir;
    // With no file, a read returns an empty string, and the first write creates the file together
    // with its section.
    EXPECT_EQ(LerIni("CONFIG", "FUSO"), "");
    GravaIni("CONFIG", "FUSO", "-03:00");
    EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-03:00");
    EXPECT_TRUE(dir.read("Setup.ini").contains("[CONFIG]"));
    EXPECT_TRUE(dir.read("Setup.ini").contains("FUSO=-03:00"));
}

TEST(Settings, SectionsAndKeysCompareWithoutCase) {
    WorkDir dir;
    dir.write("Setup.ini", "[Parvela]\nipServer=10.0.0.5\n");
    EXPECT_EQ(LerIni("PARVELA", "IPSERVER"), "10.0.0.5");
    GravaIni("PARVELA", "IPSERVER", "10.0.0.6"); // replaces, never duplicates
    EXPECT_EQ(LerIni("parvela", "ipserver"), "10.0.0.6");
    EXPECT_EQ(dir.read("Setup.ini").count("10.0.0"), 1);
}

TEST(Settings, EveryReadSeesTheFileAsItIsNow) {
    WorkDir dir;
    dir.write("Setup.ini", "[IFOOD]\nHABILITARIF=N\n");
    EXPECT_FALSE(IniSwitchOn("IFOOD", "HABILITARIF"));
    dir.write("Setup.ini", "[IFOOD]\nHABILITARIF=S\n"); // edited by hand while running
    EXPECT_TRUE(IniSwitchOn("IFOOD", "HABILITARIF"));
}

TEST(Settings, WritingKeepsOtherSectionsAndAccents) {
    WorkDir dir;
    dir.write("Setup.ini", "[PARVELA]\nIPSERVER=servidor\n[GERAL]\nNOME=Pizzaria São João\n");
    // Writing a new section leaves the other sections, and the non-ASCII text in them, as they
    // were.
    GravaIni("CONFIG", "TIMERCHECAGEMPEDIDO", "30");
    EXPECT_EQ(LerIni("PARVELA", "IPSERVER"), "servidor");
    EXPECT_EQ(LerIni("GERAL", "NOME"), "Pizzaria São João");
    EXPECT_EQ(LerIni("CONFIG", "TIMERCHECAGEMPEDIDO"), "30");
}

TEST(Settings, OnlyExactlySIsOn) {
    WorkDir dir;
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"S", true}, {"s", false},   {"N", false},
                 {"", false}, {"SIM", false}, {"1", false}};
    // Only an uppercase S counts as on. Lowercase s, SIM and 1 do not, and an absent key reads as
    // off.
    for (const auto& c : cases) {
        GravaIni("UBEREATS", "HABILITARUE", c.value);
        EXPECT_EQ(IniSwitchOn("UBEREATS", "HABILITARUE"), c.on) << c.value;
    }
    EXPECT_FALSE(IniSwitchOn("UBEREATS", "MISSING"));
}

TEST(Settings, DefaultIsWrittenOnlyWhenEmpty) {
    WorkDir dir;
    dir.write("Setup.ini", "[CONFIG]\nTIMERCHECAGEMPEDIDO=45\nFUSO=\n");
    // 45 is kept because it is set. FUSO is present but empty, so the default is both returned and
    // written to the file.
    EXPECT_EQ(IniDefault("CONFIG", "TIMERCHECAGEMPEDIDO", "30"), "45");
    EXPECT_EQ(IniDefault("CONFIG", "FUSO", "-03:00"), "-03:00");
    EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-03:00");
}

// The sample Setup.ini of the README, read as the program reads it: every value comes out as
// the README says it should, with no comment glued to it.
TEST(Settings, ReadmeSampleReadsAsDocumented) {
    QFile readme(QString(VORNIC_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const auto block =
        QRegularExpression("```ini\n(.*?)```", QRegularExpression::DotMatchesEverythingOption)
            .match(QString::fromUtf8(readme.readAll()));
    ASSERT_TRUE(block.hasMatch());
    WorkDir dir;
    // The non-greedy match takes the first ini code block of README.md as the whole Setup.ini, and
    // each [PARVELA] value must read back exactly.
    dir.write("Setup.ini", block.captured(1).toUtf8());
    const struct {
        const char *key, *value;
    } cases[] = {{"IPSERVER", "192.168.0.10"},
                 {"PORTA", "3306"},
                 {"USUARIO", "kelmaro"},
                 {"SENHA", "40713"},
                 {"BANCO", "food"}};
    for (const auto& c : cases)
        EXPECT_EQ(LerIni("PARVELA", c.key), c.value) << c.key;
}
