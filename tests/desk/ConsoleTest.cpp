// Without windows, what the desk tells the operator is printed and nothing waits for an answer.
#include "app/Console.h"

#include "app/Engine.h"
#include "desk/OrderDesk.h"

#include <gtest/gtest.h>

using namespace vornic;

TEST(DeskConsole, PrintsTheDesksMessagesAndBoxes) {
    Engine engine;
    Console console(engine);
    testing::internal::CaptureStdout();
    engine.ShowMessage("Pedido já importado para o Parvela");
    engine.desk().ShowBox("Pedido pendente no Anota Ai", "Anota Ai", "?");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Mensagem] Pedido já importado para o Parvela\n"), std::string::npos);
    EXPECT_NE(out.find("[Mensagem] Anota Ai: Pedido pendente no Anota Ai\n"), std::string::npos);
}
