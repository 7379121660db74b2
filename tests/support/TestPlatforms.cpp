/*
 * Builds test PlatformDescriptor values from a fixed table of eleven platforms; make fills in the
 * fields derived from the code and the per-platform flags. testPlatforms builds the list once, on
 * first call, and returns it by reference. testDescriptor returns a copy of the matching entry, or
 * a generic descriptor for a code not in the table.
 */
#include "support/TestPlatforms.h"

namespace vornic::test {

namespace {

struct Row {
    const char* code;
    const char* name;
    const char* section;
    LogList list;
    JsonPane pane;
    // Ordering ranks for the status bar, the poll sequence and the token sequence; they need not
    // agree, as DM and AA swap places in polling.
    int bar, poll, token; // token 0: no token tick
};

// Status bar IF DD DM AA UE MP AD AF GD DI MC; polls IF DD AA DM UE MP AD AF GD DI MC; tokens
// IF DM UE MP AF GD DI MC.
constexpr Row kRows[] = {
    {"IF", "iFood", "IFOOD", LogList::IF, JsonPane::IF, 1, 1, 1},
    {"DD", "Delivery Direto", "DELIVERYDIRETO", LogList::DD, JsonPane::DDPedido, 2, 2, 0},
    {"DM", "Delivery Much", "DELIVERYMUCH", LogList::DM, JsonPane::DM, 3, 4, 2},
    {"AA", "Anota AI", "ANOTAAI", LogList::AA, JsonPane::AA, 4, 3, 0},
    {"UE", "Uber Eats", "UBEREATS", LogList::UE, JsonPane::UE, 5, 5, 3},
    {"MP", "Meu Pedido", "MEUPEDIDO", LogList::MP, JsonPane::MP, 6, 6, 4},
    {"AD", "Amo Delivery", "AMODELIVERY", LogList::AD, JsonPane::AD, 7, 7, 0},
    {"AF", "AiqFome", "AIQFOME", LogList::AF, JsonPane::AF, 8, 8, 5},
    {"GD", "Parvela Delivery", "PARVELADELIVERY", LogList::GD, JsonPane::GD, 9, 9, 6},
    {"DI", "Delivery InBox", "DELIVERYINBOX", LogList::GD, JsonPane::GD, 10, 10, 7},
    {"MC", "MisterCheff", "MISTERCHEFF", LogList::GD, JsonPane::GD, 11, 11, 8},
};

// Example for the DM row: logLabel "(DELIVERY MUCH)", switchKey "HABILITARDM", iniSection
// "DELIVERYMUCH".
PlatformDescriptor make(const Row& r) {
    PlatformDescriptor d;
    d.code = r.code;
    d.name = r.name;
    d.logLabel = "(" + d.name.toUpper() + ")";
    d.iniSection = r.section;
    d.switchKey = QString("HABILITAR") + r.code;
    d.logList = r.list;
    d.jsonPane = r.pane;
    d.statusBarRank = r.bar;
    d.pollRank = r.poll;
    d.tokenRank = r.token;
    // Eight of the eleven rows have a non-zero token rank and so get hasToken; DD, AA and AD do
    // not.
    d.hasToken = r.token > 0;
    const QString code = r.code;
    // Flags chosen by code: only IF and DD fetch an order again, every platform except DM, GD and
    // DI sends concluded, only UE is ready without action, and only DM has a store switch.
    d.fetchesOrderAgain = code == "IF" || code == "DD";
    d.sendsConcluded = code != "DM" && code != "GD" && code != "DI";
    d.readyWithoutAction = code == "UE";
    d.hasStoreSwitch = code == "DM";
    if (code == "DM") {
        d.requiredColumns = {"LOGINDM", "SENHADM"};
        d.missingColumnsLog = "(DELIVERY MUCH) - ERRO: Login e senha não preenchidos em "
                              "configurações.";
    }
    // The logs window's panels, as the support team uses them.
    if (code == "IF")
        d.manualActionTabs = {LogList::IF, LogList::AA};
    else if (code == "MP")
        d.manualActionTabs = {LogList::MP, LogList::AD};
    else if (code == "AF")
        d.manualActionTabs = {LogList::AF, LogList::GD};
    else if (code == "AD")
        d.ownManualActions = {"ListarPedidosAD"};
    else if (code == "DD" || code == "DM" || code == "UE")
        d.manualActionTabs = {r.list};
    return d;
}

} // namespace

const std::vector<PlatformDescriptor>& testPlatforms() {
    // A function-local static is initialized once, on the first call, even with concurrent
    // callers, so every caller shares the same vector.
    static const std::vector<PlatformDescriptor> all = [] {
        std::vector<PlatformDescriptor> out;
        for (const Row& r : kRows)
            out.push_back(make(r));
        return out;
    }();
    return all;
}

PlatformDescriptor testDescriptor(const QString& code) {
    for (const auto& d : testPlatforms())
        if (d.code == code)
            return d;
    // Example for the unknown code "XX": name "Teste XX", logLabel "(TESTE XX)", iniSection
    // "TESTEXX", switchKey "HABILITARXX". All three ranks are 100, above every table rank, and
    // hasToken and the other flags keep their default values.
    PlatformDescriptor d;
    d.code = code;
    d.name = "Teste " + code;
    d.logLabel = "(TESTE " + code + ")";
    d.iniSection = "TESTE" + code;
    d.switchKey = "HABILITAR" + code;
    d.statusBarRank = d.pollRank = d.tokenRank = 100;
    return d;
}

} // namespace vornic::test
