/*
 * Tests the main window on a started Engine that holds a fake connector for every test platform.
 * Started writes the given ini text to Setup.ini, registers the fakes in reverse order and builds
 * the window before starting the Engine and waiting for started. The tests read labels and the
 * order of the platform groups, and toggle automatic acceptance and read the setting back. They
 * also check the close question, watch a connection indicator follow the Engine, and drive the
 * store panel through the Engine and a fake connector.
 */
#include "app/MainWindow.h"

#include "app/Engine.h"
#include "core/Settings.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::WorkDir;

namespace {

struct Started {
    WorkDir dir;
    Engine engine;
    std::unique_ptr<TfrmInicial> window;

    explicit Started(const QByteArray& ini) {
        // The ini text goes before the ENDPOINTS section, so a test passes only the sections it
        // needs, or "" for none.
        dir.write("Setup.ini", ini + "\n[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
        // Registered backwards: the status bar follows the descriptors' ranks.
        const auto& platforms = test::testPlatforms();
        for (auto it = platforms.rbegin(); it != platforms.rend(); ++it)
            engine.connectors().add<test::FakeConnector>(*it);
        // Built before start() so the window receives the started signal.
        window = std::make_unique<TfrmInicial>(engine);
        QSignalSpy spy(&engine, &Engine::started);
        engine.start();
        EXPECT_TRUE(spy.wait(15000));
        QCoreApplication::processEvents(); // the window's queued copy of the signal
    }
    ~Started() {
        engine.stop();
        window.reset();
    }
    QString text(const char* name) { return window->findChild<QLabel*>(name)->text(); }
    QPushButton* autoAccept() { return window->findChild<QPushButton*>("btAceitarAuto"); }
};

} // namespace

TEST(MainWindow, ShowsCaptionVersionServerAndCheckInterval) {
    // The server label echoes PARVELA/IPSERVER; with no interval in the ini, the check label reads
    // 30 seconds.
    Started s("[PARVELA]\nIPSERVER=192.168.0.10\n");
    EXPECT_EQ(s.window->windowTitle(), "Vornic - Módulo Integrador de Plataformas de Delivery");
    EXPECT_EQ(s.text("lbVersao"), "V.2022.08.03");
    EXPECT_EQ(s.text("lbServidor"), "Servidor: 192.168.0.10");
    EXPECT_EQ(s.text("lbTempoChecagem"), "Tempo Checagem: 30seg.");
    EXPECT_EQ(s.text("lbTitulo"), "Vornic");
    int lastX = -1;
    s.window->show();
    // Each group's x must grow left to right in this rank order even though the fakes were
    // registered the other way round. The window is shown first so layout has placed the groups.
    for (const char* code : {"IF", "DD", "DM", "AA", "UE", "MP", "AD", "AF", "GD", "DI", "MC"}) {
        auto* group = s.window->findChild<QWidget*>(QString("grp") + code);
        ASSERT_NE(group, nullptr) << code;
        EXPECT_GT(group->x(), lastX) << code;
        lastX = group->x();
    }
}

TEST(MainWindow, AutoAcceptButtonShowsBothStatesAndToggles) {
    // An empty ini and ACEITARPEDIDOAUTO=N both read as off in red; only S reads as on in green.
    const struct {
        const char* ini;
        const char* text;
        const char* colour;
    } cases[] = {
        {"", "Aceitar Auto. (Desativado)", "#FF0000"},
        {"[GERAL]\nACEITARPEDIDOAUTO=N\n", "Aceitar Auto. (Desativado)", "#FF0000"},
        {"[GERAL]\nACEITARPEDIDOAUTO=S\n", "Aceitar Auto. (Ativado)", "#008000"},
    };
    for (const auto& c : cases) {
        Started s(c.ini);
        EXPECT_EQ(s.autoAccept()->text(), c.text);
        EXPECT_TRUE(s.autoAccept()->styleSheet().contains(c.colour));
    }

    Started s("");
    // Each click flips the state. The label is polled for up to 5 s, and the new value is written
    // to GERAL/ACEITARPEDIDOAUTO as S or N.
    QTest::mouseClick(s.autoAccept(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(s.autoAccept()->text(), QString("Aceitar Auto. (Ativado)"), 5000);
    EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "S");
    QTest::mouseClick(s.autoAccept(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(s.autoAccept()->text(), QString("Aceitar Auto. (Desativado)"), 5000);
    EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "N");
}

TEST(MainWindow, ClosingAsksAndNoKeepsItRunning) {
    Started s("");
    int asked = 0;
    bool answer = false;
    s.window->setCloseQuestion([&] {
        ++asked;
        return answer;
    });
    s.window->show();
    // Answered no, close() returns false and the window stays; the question is asked on every
    // attempt, twice here.
    EXPECT_FALSE(s.window->close());
    EXPECT_TRUE(s.window->isVisible());
    EXPECT_NE(s.engine.integrationThread(), nullptr); // the Engine and its timers go on
    answer = true;
    EXPECT_TRUE(s.window->close());
    EXPECT_EQ(asked, 2);
}

TEST(MainWindow, IndicatorsFollowTheEngine) {
    Started s("");
    auto* on = s.window->findChild<QLabel*>("imgConectadoIF");
    auto* off = s.window->findChild<QLabel*>("imgDesconectadoIF");
    s.window->show();
    // Before any signal only the IF disconnected light shows; platformIndicator("IF", true) swaps
    // the two.
    EXPECT_FALSE(on->isVisible());
    EXPECT_TRUE(off->isVisible());
    emit s.engine.platformIndicator("IF", true);
    QTRY_VERIFY_WITH_TIMEOUT(on->isVisible(), 2000);
    EXPECT_FALSE(off->isVisible());
}

// Either Delivery Much light opens the store panel; the switch asks the Engine and shows what
// the marketplace answered.
TEST(MainWindow, TheStorePanelOpensAndClosesTheStore) {
    Started s("");
    s.window->show();
    // The DM connector is the test fake, whose calls() records what the Engine asked of it.
    auto* fake = static_cast<test::FakeConnector*>(s.engine.connectors().find("DM"));
    ASSERT_NE(fake, nullptr);
    // No panel exists until a DM light is clicked.
    EXPECT_EQ(s.window->storePanel(), nullptr);
    QTest::mouseClick(s.window->findChild<QLabel*>("imgDesconectadoDM"), Qt::LeftButton);
    QFrame* panel = s.window->storePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    auto* sw = panel->findChild<QCheckBox*>("swAbrirLojaDM");
    auto* label = panel->findChild<QLabel*>("lbStatusLojaDM");
    EXPECT_FALSE(sw->isChecked());
    EXPECT_EQ(label->text(), "Loja fechada.");

    QTest::mouseClick(sw, Qt::LeftButton);
    // The switch shows a waiting text at once. The label takes the marketplace's text only when
    // the Engine announces it, and the switch's checked state follows that announcement.
    EXPECT_EQ(label->text(), "Aguarde...");
    QTRY_VERIFY_WITH_TIMEOUT(fake->calls().contains("store on"), 5000);
    s.engine.announceStoreStatus("DM", "Loja Aberta!", false);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("Loja Aberta!"), 5000);
    EXPECT_TRUE(sw->isChecked());
    QTest::mouseClick(sw, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fake->calls().contains("store off"), 5000);
    s.engine.announceStoreStatus("DM", "Loja Fechada!", false);
    QTRY_VERIFY_WITH_TIMEOUT(!sw->isChecked(), 5000);
    panel->findChild<QPushButton*>("btFecharDetalhes")->click();
    EXPECT_FALSE(panel->isVisible());
    // Other platforms' lights keep their pop-up and open no panel.
    s.engine.announceStoreStatus("IF", "Loja fechada pelo iFood", true);
    QTRY_VERIFY_WITH_TIMEOUT(s.window->findChild<QLabel*>("popupStatusLojaIF") != nullptr, 5000);
    EXPECT_FALSE(panel->isVisible());
}
