/*
 * Tests the logs window over an Engine: its tabs and their order, each platform's action list,
 * lines and JSON shown and cleared, the polling grid feeding a manual status action, and the tab
 * an order's connector opens. Most tests build the window on an Engine that is never started and
 * feed it through the Engine's log book and JSON calls. One test starts the Engine to see its
 * answer to a manual action when no connector serves the platform.
 */
#include "windows/LogsWindow.h"

#include "app/Engine.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::WorkDir;

TEST(LogsWindow, HasEveryTabInOrderWithNeemoHidden) {
    Engine engine;
    TfrmLogs logs(engine);
    EXPECT_EQ(logs.windowTitle(), "Log");
    const QStringList expected{
        "Geral",     "IFood",     "Delivery Direto", "Anota Ai", "Delivery Much",
        "Uber Eats", "MeuPedido", "Amo Delivery",    "AiqFome",  "Parvela Delivery",
        "Neemo"};
    ASSERT_EQ(logs.tabs()->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(logs.tabs()->tabText(i), expected[i]);
    // The last tab, Neemo, exists but is hidden.
    EXPECT_FALSE(logs.tabs()->isTabVisible(expected.size() - 1));
}

TEST(LogsWindow, ActionListsAreExactlyAsTheConnectorsExpect) {
    Engine engine;
    TfrmLogs logs(engine);
    auto items = [&](LogList tab) {
        QStringList out;
        for (int i = 0; i < logs.actionList(tab)->count(); ++i)
            out << logs.actionList(tab)->itemText(i);
        return out;
    };
    const QStringList ifood{
        "CONFIRMATION",       "READTOPICKUP",     "DISPATCH", "REQUESTCANCELLATION",
        "ACCEPTCANCELLATION", "DENYCANCELLATION", "ACK"};
    // The AA list is the IF list, AD matches MP and AF matches GD; texts and order are compared
    // exactly.
    EXPECT_EQ(items(LogList::IF), ifood);
    EXPECT_EQ(items(LogList::AA), ifood);
    EXPECT_EQ(items(LogList::DD), QStringList({"APP", "WAI", "TRA", "PRO"}));
    EXPECT_EQ(items(LogList::UE),
              QStringList({"ACCEPT", "STARTED", "ARRIVING", "DELIVERED", "DENY", "CANCEL"}));
    EXPECT_EQ(items(LogList::MP), QStringList({"APPROVE", "READY", "TRAFFIC", "CONCLUDED"}));
    EXPECT_EQ(items(LogList::AD), QStringList({"APPROVE", "READY", "TRAFFIC", "CONCLUDED"}));
    EXPECT_EQ(items(LogList::AF), QStringList({"READ", "READY"}));
    EXPECT_EQ(items(LogList::GD), QStringList({"READ", "READY"}));
}

TEST(LogsWindow, ShowsLinesJsonAndPollingAndClearsGeral) {
    Engine engine;
    // Logged before the window exists and still expected in the view, so the window also shows
    // lines added earlier.
    engine.logs().add(LogList::Geral, "antes da janela");
    TfrmLogs logs(engine);
    engine.logs().add(LogList::IF, "(IFOOD) - Polling ok");
    engine.ShowJson(JsonPane::IF, "{\n  \"id\": \"1\"\n}");
    // Lines come in batches, a moment later.
    QSignalSpy batches(&engine.logs(), &LogBook::linesAdded);
    // Waits for one linesAdded batch before reading the views.
    ASSERT_TRUE(batches.wait(5000));
    EXPECT_TRUE(logs.logView(LogList::Geral)->toPlainText().contains("antes da janela"));
    EXPECT_TRUE(logs.logView(LogList::IF)->toPlainText().endsWith("(IFOOD) - Polling ok"));
    EXPECT_EQ(logs.jsonView(JsonPane::IF)->toPlainText(), "{\n  \"id\": \"1\"\n}");
    // Clearing Geral empties only that view once events run; the IF view stays capped at
    // LogBook::kMaxLines blocks.
    engine.logs().clear(LogList::Geral);
    QCoreApplication::processEvents();
    EXPECT_TRUE(logs.logView(LogList::Geral)->toPlainText().isEmpty());
    EXPECT_EQ(logs.logView(LogList::IF)->maximumBlockCount(), LogBook::kMaxLines);
}

TEST(LogsWindow, PollingRowClickFillsTheOrderCodeAndConfirmarStatusSendsIt) {
    WorkDir dir;
    dir.write("Setup.ini", "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
    Engine engine;
    TfrmLogs logs(engine);
    // Two polling rows under four columns, with "id" as the fourth.
    logs.showPolling(LogList::IF, {"orderId", "code", "fullCode", "id"},
                     {{"o-1", "PLC", "PLACED", "e-1"}, {"o-2", "CFM", "CONFIRMED", "e-2"}});
    QTableWidget* grid = logs.pollingGrid(LogList::IF);
    ASSERT_EQ(grid->rowCount(), 2);
    // Clicking column 0 of row 1 fills the order code with that row's "id" value e-2, not the
    // clicked cell's o-2.
    emit grid->cellClicked(1, 0);
    EXPECT_EQ(logs.orderCode(LogList::IF)->text(), "e-2");

    QSignalSpy spy(&logs, &TfrmLogs::manualAction);
    logs.actionList(LogList::IF)->setCurrentText("DISPATCH");
    QTest::mouseClick(logs.findChild<QPushButton*>("btConfirmarStatusIF"), Qt::LeftButton);
    ASSERT_EQ(spy.size(), 1);
    // Arguments 1 and 2 of manualAction carry the chosen action and the order code.
    EXPECT_EQ(spy[0][1].toString(), "DISPATCH");
    EXPECT_EQ(spy[0][2].toString(), "e-2");

    // No iFood connector in this build: the Engine logs that nothing was sent.
    QSignalSpy started(&engine, &Engine::started);
    engine.start();
    ASSERT_TRUE(started.wait(15000));
    // Clicking again after start makes the Engine log the refusal in the IF view, polled for up to
    // 5 s.
    QTest::mouseClick(logs.findChild<QPushButton*>("btConfirmarStatusIF"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        logs.logView(LogList::IF)->toPlainText().contains("Plataforma não disponível"), 5000);
    engine.stop();
}

// A double click on an order: the logs window opens on its platform's tab, on the JSON pane
// the fetch fills when the platform fetches orders again; without a connector, on "Geral".
TEST(LogsWindow, AnOrdersLogsOpenOnItsPlatformsTab) {
    Engine engine;
    auto& ifood = test::FakeConnector::add(engine.connectors(), "IF");
    auto& uber = test::FakeConnector::add(engine.connectors(), "UE");
    TfrmLogs logs(engine);
    auto* ifoodJson = logs.findChild<QPlainTextEdit*>("MemoJSonPedidoIF");
    ASSERT_NE(ifoodJson, nullptr);
    // An IF connector opens tab 1 with its JSON pane visible, a UE connector switches to its own
    // tab, and nullptr falls back to the first tab.
    logs.showOrderLogs(&ifood);
    EXPECT_EQ(logs.tabs()->currentIndex(), 1); // "IFood"
    EXPECT_TRUE(ifoodJson->isVisible());
    logs.showOrderLogs(&uber);
    EXPECT_EQ(logs.tabs()->tabText(logs.tabs()->currentIndex()), "Uber Eats");
    logs.showOrderLogs(nullptr);
    EXPECT_EQ(logs.tabs()->currentIndex(), 0);
}
