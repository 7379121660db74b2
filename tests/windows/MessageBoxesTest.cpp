// Operator messages: one box per distinct message with its repeat count, so a flood of the same
// few messages (a night offline) cannot open thousands of windows.
#include "app/ui/MessageBoxes.h"

#include "app/Engine.h"
#include "app/MainWindow.h"
#include "desk/OrderDesk.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>

using namespace vornic;

namespace {

// Visible message boxes by their text.
std::map<QString, QMessageBox*> visibleBoxes() {
    std::map<QString, QMessageBox*> boxes;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes[box->text()] = box;
    return boxes;
}

void closeAll(const std::map<QString, QMessageBox*>& boxes) {
    for (const auto& [text, box] : boxes)
        box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString shown(const QString& text, int times) {
    return times == 1 ? text : text + "\n\n" + MessageBoxes::repeatLine(times);
}

} // namespace

TEST(MessageBoxes, AFloodOfThreeMessagesOpensThreeBoxesWithTheirCounts) {
    QWidget window;
    MessageBoxes messages(&window);
    const QString texts[] = {"Sem acesso a internet!", "Erro de sistema: Lost connection",
                             "Atenção ocorreu um erro no polling"};
    constexpr int kMessages = 10000;
    for (int i = 0; i < kMessages; ++i)
        messages.show(texts[i % 3]);

    const int expected[] = {3334, 3333, 3333};
    EXPECT_EQ(messages.openBoxes(), 3);
    const auto boxes = visibleBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(messages.count(texts[i]), expected[i]) << texts[i].toStdString();
        EXPECT_EQ(boxes.count(shown(texts[i], expected[i])), 1u) << texts[i].toStdString();
    }
    // The same text under another title or kind is another message.
    messages.show(texts[0], "Aceite de pedido Anota ai", "!");
    EXPECT_EQ(messages.openBoxes(), 4);
    EXPECT_EQ(messages.count(texts[0]), 3334);
    closeAll(visibleBoxes());
    EXPECT_EQ(messages.openBoxes(), 0);
}

TEST(MessageBoxes, AClosedBoxOpensAgainAtTheNextOccurrence) {
    QWidget window;
    MessageBoxes messages(&window);
    QMessageBox* first = messages.show("Sem acesso a internet!");
    messages.show("Sem acesso a internet!");
    EXPECT_EQ(first->text(), shown("Sem acesso a internet!", 2));

    // Closed, the box is hidden at once and deleted later: a message in between opens a new box
    // and does not count in the closing one.
    first->close();
    QMessageBox* second = messages.show("Sem acesso a internet!");
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->text(), "Sem acesso a internet!");
    EXPECT_EQ(messages.count("Sem acesso a internet!"), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The old box's deletion leaves the new one counted.
    messages.show("Sem acesso a internet!");
    EXPECT_EQ(messages.count("Sem acesso a internet!"), 2);
    EXPECT_EQ(second->text(), shown("Sem acesso a internet!", 2));
    EXPECT_EQ(messages.openBoxes(), 1);

    // Dismissed with its button, too.
    second->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(messages.openBoxes(), 0);
    EXPECT_TRUE(visibleBoxes().empty());
    QMessageBox* third = messages.show("Sem acesso a internet!");
    EXPECT_EQ(third->text(), "Sem acesso a internet!");
    closeAll(visibleBoxes());
}

TEST(MessageBoxes, TheMainWindowGathersTheEnginesAndTheDesksMessages) {
    vornic::test::WorkDir dir;
    Engine engine;
    TfrmInicial window(engine);
    for (int i = 0; i < 50; ++i) {
        emit engine.operatorMessage("Sem acesso a internet!");
        engine.desk().ShowBox("Anota ai não processou o aceite do pedido",
                              "Aceite de pedido Anota ai", "!");
    }
    QCoreApplication::processEvents();
    const auto boxes = visibleBoxes();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(window.messages()->count("Sem acesso a internet!"), 50);
    EXPECT_EQ(window.messages()->count("Anota ai não processou o aceite do pedido",
                                       "Aceite de pedido Anota ai"),
              50);
    closeAll(boxes);
}
