// Without windows, what the desk tells the operator is printed and nothing waits for an answer.
#include "app/Console.h"

#include "app/Engine.h"
#include "app/StdoutWriter.h"
#include "desk/OrderDesk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace vornic;

// A plain message prints as "[Mensagem] text", and a box prints its title, a colon and its text;
// its third argument does not appear in the output.
TEST(DeskConsole, PrintsTheDesksMessagesAndBoxes) {
    Engine engine;
    Console console(engine);
    testing::internal::CaptureStdout();
    engine.ShowMessage("Pedido já importado para o Parvela");
    engine.desk().ShowBox("Pedido pendente no Anota Ai", "Anota Ai", "?");
    // Output is read only after waitWritten returns, so the capture holds both lines.
    console.waitWritten();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Mensagem] Pedido já importado para o Parvela\n"), std::string::npos);
    EXPECT_NE(out.find("[Mensagem] Anota Ai: Pedido pendente no Anota Ai\n"), std::string::npos);
}

// The first copy of a message is printed at once, and repeats within the window are only counted.
// Here 10000 alternating calls give 5000 of each: one printed line plus 4999 counted. After the
// counts drain, one "Sem acesso" prints in full and the second is counted. Destroying the console
// then prints "(repetida 1 vez)", in the singular.
TEST(DeskConsole, AMessageFloodPrintsEachLineOnceAndThenItsCount) {
    Engine engine;
    constexpr int kWindowMs = 200;
    auto console = std::make_unique<Console>(engine, nullptr, kWindowMs);
    testing::internal::CaptureStdout();
    constexpr int kMessages = 10000;
    for (int i = 0; i < kMessages; ++i) {
        if (i % 2)
            engine.ShowMessage("Sem acesso a internet!");
        else
            engine.desk().ShowBox("Anota ai não processou o aceite do pedido",
                                  "Aceite de pedido Anota ai", "!");
    }
    // The counts follow once the window is over; a message quiet for a whole window after that
    // is printed in full again.
    QElapsedTimer clock;
    clock.start();
    // The wait is capped at ten seconds, so a console that never drains fails the ASSERT below
    // instead of hanging.
    while (console->countedMessages() > 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(console->countedMessages(), 0);
    engine.ShowMessage("Sem acesso a internet!");
    engine.ShowMessage("Sem acesso a internet!");
    engine.ShowMessage("Erro de sistema: Lost connection");
    console.reset(); // counts still pending are printed at the end
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out,
              "[Mensagem] Aceite de pedido Anota ai: Anota ai não processou o aceite do pedido\n"
              "[Mensagem] Sem acesso a internet!\n"
              "[Mensagem] Aceite de pedido Anota ai: Anota ai não processou o aceite do pedido "
              "(repetida 4999 vezes)\n"
              "[Mensagem] Sem acesso a internet! (repetida 4999 vezes)\n"
              "[Mensagem] Sem acesso a internet!\n"
              "[Mensagem] Erro de sistema: Lost connection\n"
              "[Mensagem] Sem acesso a internet! (repetida 1 vez)\n");
}

// The writer's scope ends at the closing brace, and all 5000 lines must be in stdout, in order, by
// the time the capture is read.
TEST(DeskConsole, EverythingHandedToTheWriterIsWrittenInOrderBeforeItEnds) {
    testing::internal::CaptureStdout();
    std::string expected;
    {
        StdoutWriter out;
        for (int i = 0; i < 5000; ++i) {
            const QByteArray line = "linha " + QByteArray::number(i) + '\n';
            out.write(line);
            expected += line.toStdString();
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}
