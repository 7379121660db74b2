/*
 * Tests the rules that turn a platform code and the operator's cancel or deny choice into a reason
 * list, a motive-field state and an outcome. reasonListFor gives each platform a named list whose
 * display entries run parallel to the values that are sent. motiveFieldOnShow and
 * motiveFieldAfterChoice decide whether the free-text motive field appears. DecideCancel takes
 * platform, action, reason index and motive, and yields a refusal with a message, nothing, or a
 * request to send; describe flattens that into one string so each table row is checked with a
 * single comparison.
 */
#include "desk/CancelRules.h"

#include <gtest/gtest.h>

using namespace vornic;

// Three codes have their own list and the eight in the loop share CANCELAMENTOOD.
TEST(CancelRules, EachPlatformGetsItsReasonList) {
    EXPECT_EQ(reasonListFor("UE").name, "MOTIVOS");
    EXPECT_EQ(reasonListFor("AD").name, "TIPOSCANCELAMENTO");
    EXPECT_EQ(reasonListFor("IF").name, "CANCELAMENTOIF");
    for (const char* p : {"GD", "DI", "MC", "DM", "DD", "AA", "MP", "AF"})
        EXPECT_EQ(reasonListFor(p).name, "CANCELAMENTOOD") << p;

    EXPECT_EQ(reasonListFor("UE").entries,
              QStringList({"Falta itens", "Cozinha fechada", "Cliente ligou cancelando",
                           "Restaurante muito ocupado", "Não pode completar a nota do cliente",
                           "Outros"}));
    // The UE value paired with the entry "Outros" is "OTHER", which is what the outcome table
    // later sends as razao.
    EXPECT_EQ(reasonListFor("UE").values.last(), "OTHER");
    EXPECT_EQ(reasonListFor("AD").values, QStringList({"client", "establishment", "admin"}));
    const ReasonList& ifood = reasonListFor("IF");
    // ASSERT stops the test here if the size differs, so the indexed checks below never read past
    // the end.
    ASSERT_EQ(ifood.entries.size(), 12);
    EXPECT_EQ(ifood.entries.first(), "501\tPROBLEMAS DE SISTEMA");
    EXPECT_EQ(ifood.entries[9], "511\tÁREA DE RISCO"); // there is no 510
    EXPECT_EQ(ifood.entries.last(), "513\tRESTAURANTE FECHOU MAIS CEDO");
    const ReasonList& od = reasonListFor("GD");
    ASSERT_EQ(od.entries.size(), 10);
    EXPECT_EQ(od.entries[8], "Dificuldades internas do restaurante");
    EXPECT_EQ(od.values[8], "INTERNAL_DIFFICULTIES_O RESTAURANT");
    // Entries and values must have equal sizes, because one chosen index picks both the shown text
    // and the sent value.
    for (const ReasonList* list : {&reasonListFor("UE"), &reasonListFor("AD"), &ifood, &od})
        EXPECT_EQ(list->entries.size(), list->values.size()) << list->name.toStdString();
}

// On show the field has three states, and Unchanged leaves it as it already was; after a choice
// the answer is a plain yes or no.
TEST(CancelRules, MotiveFieldFollowsPlatformAndReason) {
    EXPECT_EQ(motiveFieldOnShow("UE"), MotiveField::Hidden);
    EXPECT_EQ(motiveFieldOnShow("IF"), MotiveField::Unchanged);
    EXPECT_EQ(motiveFieldOnShow("AD"), MotiveField::Shown);
    EXPECT_EQ(motiveFieldOnShow("MC"), MotiveField::Shown);
    EXPECT_TRUE(motiveFieldAfterChoice("UE", "Outros"));
    EXPECT_FALSE(motiveFieldAfterChoice("UE", "Falta itens"));
    EXPECT_TRUE(motiveFieldAfterChoice("AD", "Cliente cancelou"));
    EXPECT_TRUE(motiveFieldAfterChoice("GD", "Área de risco"));
    EXPECT_TRUE(motiveFieldAfterChoice("DM", "Área de risco")); // its only field
    // IF and DI never show the field after a choice, whatever reason is picked.
    EXPECT_FALSE(motiveFieldAfterChoice("IF", "501\tPROBLEMAS DE SISTEMA"));
    EXPECT_FALSE(motiveFieldAfterChoice("DI", "Área de risco"));
}

namespace {

// For Send the fields are joined by "|" in the order action, razao, motivo, tipoCancelamento,
// codigo, so "send: CANCEL|KITCHEN_CLOSED|||" means only action and razao were set.
QString describe(const CancelOutcome& o) {
    switch (o.kind) {
    case CancelOutcome::Refuse:
        return "refuse: " + o.message;
    case CancelOutcome::Nothing:
        return "nothing";
    case CancelOutcome::Send:
        break;
    }
    const CancelRequest& r = o.request;
    return QString("send: %1|%2|%3|%4|%5")
        .arg(r.action, r.razao, r.motivo, r.tipoCancelamento, r.codigo);
}

} // namespace

// A reason of -1 means nothing was selected. For example, AD with reason 1 puts values[1]
// "establishment" into tipoCancelamento and the motive into both razao and motivo. The padded "
// 1234  " is refused, so its length is judged without the spaces. IF with reason 0 sends code 501.
TEST(CancelRules, SalvarPerPlatformAndAction) {
    const struct {
        const char *platform, *action;
        int reason;
        const char *motive, *outcome;
    } cases[] = {
        {"UE", "CANCEL", 1, "", "send: CANCEL|KITCHEN_CLOSED|||"},
        {"UE", "CANCEL", 5, "cliente sumiu", "send: CANCEL|OTHER|cliente sumiu||"},
        {"UE", "CANCEL", -1, "", "refuse: Tipo de cancelamento não selecionado!"},
        // Refusing on Uber Eats always sends the fixed reason, whatever was chosen.
        {"UE", "DENY", 2, "x", "send: DENY|Não conseguiu integrar ao PDV!|||"},
        {"UE", "DENY", -1, "", "send: DENY|Não conseguiu integrar ao PDV!|||"},
        {"AD", "CANCEL", -1, "motivo longo", "refuse: Tipo de cancelamento não selecionado!"},
        {"AD", "CANCEL", 0, "12345", "refuse: Motivo deve ser maior do que 5 caracteres!"},
        {"AD", "CANCEL", 0, "  1234  ", "refuse: Motivo deve ser maior do que 5 caracteres!"},
        {"AD", "CANCEL", 1, "123456", "send: CANCEL|123456|123456|establishment|"},
        {"AD", "DENY", 1, "123456", "nothing"},
        {"IF", "CANCEL", -1, "", "refuse: Tipo de cancelamento não selecionado!"},
        {"IF", "CANCEL", 0, "", "send: CANCEL|PROBLEMAS DE SISTEMA|||501"},
        // Characters 4 to 33 of the entry: long texts are cut.
        {"IF", "CANCEL", 8, "", "send: CANCEL|DIFICULDADES INTERNAS DO REST|||509"},
        {"IF", "DENY", 0, "", "nothing"},
        {"GD", "CANCEL", 0, "", "refuse: Motivo não pode ser vazio!"},
        {"GD", "CANCEL", -1, "sem motoboy", "refuse: Razão do cancelamento não selecionado!"},
        {"GD", "CANCEL", 3, "sem motoboy",
         "send: CANCEL|RESTAURANT_WITHOUT_DELIVERY_MAN|sem motoboy||"},
        {"GD", "DENY", 3, "sem motoboy", "nothing"},
        {"DM", "CANCEL", -1, "1234567890", "nothing"}, // exactly 10: nothing, not even a message
        {"DM", "CANCEL", -1, "12345678901", "send: CANCEL|12345678901|12345678901||"},
        {"DM", "DENY", 2, "cliente desistiu", "send: DENY|cliente desistiu|cliente desistiu||"},
        {"DI", "CANCEL", 0, "qualquer motivo", "nothing"},
        {"MC", "CANCEL", 0, "qualquer motivo", "nothing"},
        {"DD", "CANCEL", 0, "qualquer motivo", "nothing"},
        {"AA", "CANCEL", 0, "qualquer motivo", "nothing"},
        {"MP", "CANCEL", 0, "qualquer motivo", "nothing"},
        {"AF", "DENY", 0, "qualquer motivo", "nothing"},
    };
    // The braces fill the input in the order platform, action, reason index, motive.
    for (const auto& c : cases)
        EXPECT_EQ(describe(DecideCancel({c.platform, c.action, c.reason, c.motive})), c.outcome)
            << c.platform << " " << c.action << " " << c.reason << " '" << c.motive << "'";
}
