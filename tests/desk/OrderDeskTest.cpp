// The desk against the private MariaDB, run on the test's thread with fake marketplaces.
#include "desk/OrderDesk.h"

#include "DeskSeed.h"
#include "app/Engine.h"
#include "core/Settings.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <thread>

using namespace vornic;
using namespace vornic::test;

namespace {

// The fixture drives the desk with no window, on the test's own thread, over the private database
// and one fake per test platform.
class OrderDeskTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_DATABASE();
        database_ = std::make_unique<TestDatabase>();
        dir_.write("Setup.ini", database_->iniSection());
        engine_ = std::make_unique<Engine>();
        for (const auto& info : testPlatforms())
            fakes_[info.code] = &FakeConnector::add(engine_->connectors(), info.code);
        // The settings row must be open before the desk is used. Opening it also clears the pane
        // and lists the delivery view, as the FormShow test checks.
        ASSERT_TRUE(engine_->OpenSettingsRow());
        // The spy is created after the settings row is open, so operatorMessage signals sent while
        // opening it are not counted.
        messages_ = std::make_unique<QSignalSpy>(engine_.get(), &Engine::operatorMessage);
    }

    OrderDesk& desk() { return engine_->desk(); }
    // The whole accept, its confirmation included: what acceptFinished said (bounded wait).
    bool accept(qlonglong cod, bool automatic) {
        // The spy exists before the call so that an emission made during the call is still caught.
        // The loop waits up to 100 × 100 ms. The result returned is the one for this cod, even
        // when other accepts also finished.
        QSignalSpy finished(&desk(), &OrderDesk::acceptFinished);
        desk().AceitarPedido(cod, automatic);
        for (int i = 0; i < 100 && finished.isEmpty(); ++i)
            finished.wait(100);
        for (const auto& args : finished)
            if (args.at(0).toLongLong() == cod)
                return args.at(1).toBool();
        ADD_FAILURE() << "no answer to the accept of " << cod;
        return false;
    }
    // Icons are compared byte for byte against the blob columns of the settings row.
    QByteArray icon(const char* column) { return engine_->configRow().blob(column); }
    QStringList messages() {
        QStringList texts;
        for (const auto& args : *messages_)
            texts << args.at(0).toString();
        return texts;
    }
    // Every call any fake marketplace received.
    QStringList calls() {
        QStringList all;
        for (const auto& [code, fake] : fakes_)
            all << fake->calls();
        return all;
    }
    // Leaves only the platforms given registered.
    void unregisterAllBut(const QStringList& keep) {
        auto fresh = std::make_unique<Engine>();
        for (const auto& info : testPlatforms())
            if (keep.contains(info.code))
                fakes_[info.code] = &FakeConnector::add(fresh->connectors(), info.code);
        for (auto it = fakes_.begin(); it != fakes_.end();)
            it = keep.contains(it->first) ? std::next(it) : fakes_.erase(it);
        // The old Engine is destroyed here, after the new one is fully built.
        engine_ = std::move(fresh);
        ASSERT_TRUE(engine_->OpenSettingsRow());
        // The old spy watched the destroyed Engine. A fresh one starts empty on the new Engine.
        messages_ = std::make_unique<QSignalSpy>(engine_.get(), &Engine::operatorMessage);
    }

    WorkDir dir_;
    std::unique_ptr<TestDatabase> database_;
    std::unique_ptr<Engine> engine_;
    std::map<QString, FakeConnector*> fakes_;
    std::unique_ptr<QSignalSpy> messages_;
};

// Reduces entries to their cods so the list order can be compared in one check.
QList<qlonglong> cods(const QList<OrderEntry>& entries) {
    QList<qlonglong> out;
    for (const auto& e : entries)
        out << e.cod;
    return out;
}

} // namespace

TEST_F(OrderDeskTest, BothViewsListTheirOrdersNewestFirstWithIconsAndNumbers) {
    // By default addOrder gives a pending, immediate IF order.
    const qlonglong now =
        addOrder({{"CLIENTE", "Maria"}, {"CODPEDIDO", "uuid-1"}, {"VALOR", 1234.5}});
    const qlonglong later = addOrder({{"TIPOATENDIMENTO", "A"}});
    const qlonglong laterAccepted = addOrder({{"TIPOATENDIMENTO", "A"},
                                              {"STATUS", "A"},
                                              {"PLATAFORMA", "DD"},
                                              {"CODPEDIDO", "dd-long-id"},
                                              {"CODPEDIDOCURTO", "321"},
                                              {"VALOR", 20.0}});
    const qlonglong printed = addOrder({{"STATUS", "I"}, {"PLATAFORMA", "UE"}});
    const qlonglong unknownPlatform = addOrder({{"STATUS", "C"}, {"PLATAFORMA", "ZZ"}});

    QSignalSpy rebuilt(&desk(), &OrderDesk::listRebuilt);
    // Both rebuilds are emitted before ListaPedidos returns. The first argument is the view letter
    // and the second is the list of entries.
    desk().ListaPedidos("E");
    desk().ListaPedidos("A");
    ASSERT_EQ(rebuilt.size(), 2);
    const auto delivery = rebuilt.at(0).at(1).value<QList<OrderEntry>>();
    const auto scheduled = rebuilt.at(1).at(1).value<QList<OrderEntry>>();
    EXPECT_EQ(rebuilt.at(0).at(0).toString(), "E");
    // The delivery view lists newest first. It holds the accepted scheduled order and the "I" and
    // "C" rows, but not the pending scheduled one.
    EXPECT_EQ(cods(delivery), QList<qlonglong>({unknownPlatform, printed, laterAccepted, now}));
    EXPECT_EQ(cods(scheduled), QList<qlonglong>({later}));

    const OrderEntry& maria = delivery.last();
    EXPECT_EQ(maria.cliente, "Maria");
    EXPECT_EQ(maria.linha, "#uuid-1 - R$1.234,50");
    EXPECT_EQ(maria.platformIcon, icon("IMAGEICONIF"));
    EXPECT_EQ(maria.statusIcon, icon("IMAGESTATUSPENDENTE"));
    EXPECT_EQ(delivery[2].linha, "#321 - R$20,00"); // Delivery Direto: the short number
    EXPECT_EQ(delivery[2].statusIcon, icon("IMAGESTATUSAPROVADO"));
    EXPECT_EQ(delivery[1].statusIcon, icon("IMAGESTATUSPENDENTE")); // "I" has no icon of its own
    EXPECT_EQ(delivery[1].platformIcon, icon("IMAGEICONUE"));
    // The unknown platform "ZZ" has no icon, so its bytes are empty.
    EXPECT_TRUE(delivery[0].platformIcon.isEmpty());
    EXPECT_EQ(delivery[0].statusIcon, icon("IMAGESTATUSPROCESSO"));
    // Guards the previous check against comparing two empty arrays.
    EXPECT_FALSE(icon("IMAGESTATUSPROCESSO").isEmpty());
}

TEST_F(OrderDeskTest, NewOrdersGoOnTopOfTheViewTheyBelongTo) {
    QSignalSpy added(&desk(), &OrderDesk::entryAdded);
    // In view "E", only the immediate order is announced. The scheduled one and the missing cod
    // 999999 produce nothing.
    desk().ListaPedidos("E");
    const qlonglong immediate = addOrder({{"CLIENTE", "Novo"}});
    const qlonglong scheduled = addOrder({{"TIPOATENDIMENTO", "A"}});
    desk().AddPedido(immediate);
    desk().AddPedido(scheduled);
    desk().AddPedido(999999); // gone meanwhile
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.at(0).at(0).value<OrderEntry>().cod, immediate);
    // After switching to "A", only the scheduled order is announced.
    desk().ListaPedidos("A");
    desk().AddPedido(scheduled);
    desk().AddPedido(immediate);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added.at(1).at(0).value<OrderEntry>().cod, scheduled);
}

TEST_F(OrderDeskTest, EditarPedidoListReiconsOrRemoves) {
    QSignalSpy changed(&desk(), &OrderDesk::entryStatusChanged);
    QSignalSpy removed(&desk(), &OrderDesk::entryRemoved);
    const struct {
        const char* letter;
        const char* column;
    } icons[] = {{"A", "IMAGESTATUSAPROVADO"},  {"P", "IMAGESTATUSPENDENTE"},
                 {"R", "IMAGESTATUSREJEITADO"}, {"C", "IMAGESTATUSPROCESSO"},
                 {"T", "IMAGESTATUSTRANSITO"},  {"V", "IMAGESTATUSPRONTO"}};
    for (const auto& c : icons) {
        // Cod 7 need not be a seeded order: the letter is mapped to its icon and emitted as (cod,
        // letter, icon bytes).
        desk().EditarPedidoList(7, c.letter);
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.last().at(2).toByteArray(), icon(c.column)) << c.letter;
    }
    desk().EditarPedidoList(7, "I"); // no icon: nothing changes
    // Six changes, all from the loop; "I" added none.
    EXPECT_EQ(changed.size(), 6);
    // "F" removes the entry instead of emitting a status change.
    desk().EditarPedidoList(7, "F");
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(0).toLongLong(), 7);
}

TEST_F(OrderDeskTest, DetailsOfAnOrderWithItemsComplementsUnknownItemAndTwoPayments) {
    const qlonglong cod =
        addOrder({{"CODPEDIDO", "a1b2-c3d4"},
                  {"CLIENTE", "Ana D'Ávila"},
                  {"EMAIL", "ana.davila@example.com"},
                  {"FONE", "19988776655"},
                  {"END", "Rua das Flores"},
                  {"NUM", "120"},
                  {"COMPL", "Apto 3"},
                  {"BAIRRO", "Centro"},
                  {"CIDADE", "Campinas"},
                  {"CEP", "13010-000"},
                  {"REFERENCIA", "Perto da praça"},
                  {"NDOC", "52998224725"},
                  {"OBS", "Tocar a campainha"},
                  {"PRODUTOS", 1234.5},
                  {"SERVICO", 7.0},
                  {"DESCONTO", 10.0},
                  {"VALOR", 1241.5},
                  {"TROCO", 50.0},
                  {"ENTREGAR", "S"},
                  {"DATAHORAPEDIDO", QDateTime(QDate(2024, 5, 10), QTime(19, 45))}});
    const qlonglong pizza = addItem(cod, {{"NOME", "Pizza Grande"},
                                          {"CODCARDAPIO", 100},
                                          {"QUANT", 2.0},
                                          {"VALOR", 99.8},
                                          {"OBS", "Bem assada"}});
    addItem(cod, {{"NOME", "Calabresa"},
                  {"CODCARDAPIO", 201},
                  {"CODPAI", pizza},
                  {"TIPO", "C"},
                  {"VALOR", 0.0},
                  {"IFOOD", "N"}});
    addItem(cod,
            {{"NOME", "Item Misterioso"}, {"CODCARDAPIO", 999}, {"TIPO", "X"}, {"VALOR", 5.0}});
    addPayment(cod, {{"CODE", "CREOFFVISA"}, {"VALOR", 1000.0}, {"BANDEIRA", "VISA"}});
    addPayment(cod, {{"CODE", "CASOFF"}, {"VALOR", 231.5}, {"TROCO", 250.0}});

    QSignalSpy shown(&desk(), &OrderDesk::detailsShown);
    QSignalSpy sound(engine_.get(), &Engine::playSound);
    // DetalhesPedido reads the order, emits detailsShown once, stops the new-order sound and
    // remembers the cod, all before it returns.
    desk().DetalhesPedido(cod);
    ASSERT_EQ(shown.size(), 1);
    ASSERT_EQ(sound.size(), 1);
    EXPECT_EQ(sound.at(0).at(0).toString(), "NovoPedido.wav");
    EXPECT_FALSE(sound.at(0).at(1).toBool()); // the new-order sound stops
    EXPECT_EQ(desk().CodMovPlataforma(), cod);

    const auto d = shown.at(0).at(0).value<OrderDetails>();
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.codPedido, "a1b2-c3d4");
    EXPECT_EQ(d.plataforma, "IF");
    EXPECT_EQ(d.numero, "a1b2-c3d4");
    // The order's date and time are formatted as dd/MM/yyyy HH:mm:ss.
    EXPECT_EQ(d.dataHora, "10/05/2024 19:45:00");
    EXPECT_EQ(d.tipoCliente, "ANTIGO");
    // ENTREGAR "S" on an immediate order gives "ENTREGAR IMED.". Compare "VEM BUSCAR AGEND." for
    // RETIRAR when scheduled, and "CONSUMO LOCAL IMDED." for LOCAL.
    EXPECT_EQ(d.tipoEntrega, "ENTREGAR IMED.");
    EXPECT_EQ(d.nome, "Ana D'Ávila");
    EXPECT_EQ(d.fone, "19988776655");
    EXPECT_EQ(d.endereco + "|" + d.numeroEndereco + "|" + d.complemento + "|" + d.bairro + "|" +
                  d.cidade + "|" + d.cep,
              "Rua das Flores|120|Apto 3|Centro|Campinas|13010-000");
    EXPECT_EQ(d.referencia, "Perto da praça");
    // Note order: the reference, the CPF line from NDOC, the change from the cash payment (250 −
    // 231.50 = 18.50), then OBS.
    EXPECT_EQ(d.notas, QStringList({"Perto da praça", "Cliente solicita CPF na NFCe: 52998224725",
                                    "Troco de: R$ 18,50", "Tocar a campainha"}));
    EXPECT_EQ(d.subTotal, "R$ 1.234,50");
    EXPECT_EQ(d.taxaEntrega, "R$ 7,00");
    EXPECT_EQ(d.descontos, "R$ 10,00");
    // 1234.50 + 7 − 10 = 1231.50. The VALOR column (1241.5) is not used for the total.
    EXPECT_EQ(d.totalPagar, "R$ 1.231,50");
    // The troco field shows the order's own TROCO column, not the change worked out from the
    // payment.
    EXPECT_EQ(d.troco, "R$ 50,00");
    EXPECT_EQ(d.pagamentos,
              QStringList({" - Crédito Visa - VISA  R$ 1.000,00", " - Dinheiro  R$ 231,50"}));

    ASSERT_EQ(d.itens.size(), 3);
    auto row = [&](int i) {
        const ItemLine& l = d.itens[i];
        return QStringList{l.quant, l.itens, l.obs, l.unitario, l.preco, l.codPdv, l.itemParvela};
    };
    // Unit price 99.8 / 2 = 49.9. Both prices are shown with three decimals.
    EXPECT_EQ(row(0), QStringList({"2", "Pizza Grande", "Bem assada", "49,900", "99,800", "100",
                                   "Pizza Grande 8 Fatias"}));
    EXPECT_EQ(row(1),
              QStringList({"1", " - Calabresa", "", "0,000", "0,000", "201", "Sabor Calabresa"}));
    // The item with no known code gets "Sem Código!" and no Parvela name, and is flagged
    // semCodigo.
    EXPECT_EQ(row(2),
              QStringList({"1", "Item Misterioso", "", "5,000", "5,000", "Sem Código!", ""}));
    EXPECT_TRUE(d.itens[1].complemento);
    EXPECT_TRUE(d.itens[2].semCodigo);
}

TEST_F(OrderDeskTest, DetailsOfOtherPlatformsAlwaysShowPricesAndUnknownCustomersAreNew) {
    const qlonglong cod = addOrder({{"PLATAFORMA", "UE"},
                                    {"EMAIL", "nobody@example.com"},
                                    {"ENTREGAR", "N"},
                                    {"TIPOPEDIDO", "RETIRAR"},
                                    {"TIPOATENDIMENTO", "A"}});
    // QUANT 0 exercises the unit-price division.
    addItem(cod, {{"NOME", "Coca"},
                  {"CODCARDAPIO", 405},
                  {"QUANT", 0.0},
                  {"VALOR", 6.5},
                  {"IFOOD", "N"},
                  {"PLATAFORMA", "UE"}});
    QSignalSpy shown(&desk(), &OrderDesk::detailsShown);
    desk().DetalhesPedido(cod);
    const auto d = shown.at(0).at(0).value<OrderDetails>();
    EXPECT_EQ(d.tipoCliente, "NOVO");
    EXPECT_EQ(d.tipoEntrega, "VEM BUSCAR AGEND.");
    ASSERT_EQ(d.itens.size(), 1);
    EXPECT_EQ(d.itens[0].unitario, "0,000"); // no quantity: no division by zero
    EXPECT_EQ(d.itens[0].preco, "6,500");
    EXPECT_TRUE(d.pagamentos.isEmpty());

    desk().DetalhesPedido(999999); // deleted meanwhile: an empty pane
    EXPECT_FALSE(shown.last().at(0).value<OrderDetails>().found);
    // A details request for a missing order also resets the remembered cod to 0.
    EXPECT_EQ(desk().CodMovPlataforma(), 0);
}

TEST_F(OrderDeskTest, AcceptChecksRefuseAndLeaveTheOrderPendingWithoutTellingTheMarketplace) {
    const qlonglong unmapped = addOrder();
    // The payment's CODE has no mapping, and the message names it by its NOME.
    addPayment(unmapped, {{"CODE", "BITCOIN"}, {"NOME", "Bitcoin"}});
    // With no payment at all, the name is empty, which leaves two spaces in the message.
    const qlonglong unpaid = addOrder();
    const qlonglong imported = addAcceptableOrder("IF", {{"CODPEDIDO", "ja-no-pdv"}});
    // A movimento row carrying the same CODPEDIDOIFOOD marks the order as already imported.
    insertRow("movimento", {{"CODPEDIDOIFOOD", "ja-no-pdv"}, {"STATUS", "P"}});

    const struct {
        qlonglong cod;
        const char* message;
    } cases[] = {
        {unmapped, "Forma de pagamento Bitcoin não encontrada ou relacionada"},
        {unpaid, "Forma de pagamento  não encontrada ou relacionada"},
        {imported, "Pedido já importado para o Parvela"},
    };
    for (const auto& c : cases) {
        // A hand accept and an automatic accept are refused the same way: one message each time
        // and the row left at "P".
        for (bool automatic : {false, true}) {
            messages_->clear();
            EXPECT_FALSE(accept(c.cod, automatic));
            EXPECT_EQ(messages(), QStringList({c.message}));
            EXPECT_EQ(column(c.cod, "STATUS"), "P");
        }
    }
    // No check that refuses an order reaches any marketplace.
    EXPECT_TRUE(calls().isEmpty()) << calls().join("; ").toStdString();
}

TEST_F(OrderDeskTest, UberEatsOrderWithAnUnknownItemIsDeniedThereAndStaysPending) {
    const qlonglong cod = addAcceptableOrder("UE", {{"CODPEDIDO", "ue-1"}});
    addItem(cod, {{"NOME", "Sem cadastro"}, {"CODCARDAPIO", 999}, {"TIPO", "X"}});
    // The automatic accept of a UE order with an unknown item is denied at the marketplace through
    // a cancel call with DENY. The call is sent asynchronously, hence the wait.
    EXPECT_FALSE(accept(cod, true));
    EXPECT_TRUE(waitFor([&] { return !fakes_["UE"]->calls().isEmpty(); }));
    EXPECT_EQ(fakes_["UE"]->calls(),
              QStringList({"cancel ue-1 DENY Não conseguiu integrar ao PDV!   "}));
    EXPECT_EQ(messages(), QStringList({"Não é possível aceitar esse pedido, não possui código no "
                                       "item.\nAceite no gestor de pedidos do Uber Eats."}));
    EXPECT_EQ(column(cod, "STATUS"), "P");

    // An unknown item on another platform does not stop the accept.
    const qlonglong ifood = addAcceptableOrder("IF");
    addItem(ifood, {{"NOME", "Sem cadastro"}, {"CODCARDAPIO", 999}, {"TIPO", "X"}});
    EXPECT_TRUE(accept(ifood, true));
}

TEST_F(OrderDeskTest, EachPlatformConfirmsOnceThroughItsConnectorThenTheOrderIsAccepted) {
    QSignalSpy changed(&desk(), &OrderDesk::entryStatusChanged);
    for (const auto& info : testPlatforms()) {
        const QString code = info.code;
        const qlonglong cod =
            addAcceptableOrder(code, {{"CODPEDIDO", "p-" + code}, {"IDPEDIDO", "ev-" + code}});
        // Only AA is accepted automatically here. Called directly on the desk, neither kind of
        // accept asks a question.
        EXPECT_TRUE(accept(cod, code == "AA")) << info.code.toStdString();
        EXPECT_EQ(fakes_[code]->calls(), QStringList({"confirm p-" + code}))
            << info.code.toStdString();
        EXPECT_EQ(column(cod, "STATUS"), "A") << info.code.toStdString();
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.last().at(0).toLongLong(), cod);
        EXPECT_EQ(changed.last().at(1).toString(), "A");
        EXPECT_EQ(changed.last().at(2).toByteArray(), icon("IMAGESTATUSAPROVADO"));
    }
    // Across every platform there is one call each, the confirm, and no other call.
    EXPECT_EQ(calls().size(), static_cast<qsizetype>(testPlatforms().size()));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(OrderDeskTest, AFailedConfirmKeepsTheOrderPendingAndSaysSo) {
    QSignalSpy tray(engine_.get(), &Engine::trayAlert);
    QSignalSpy changed(&desk(), &OrderDesk::entryStatusChanged);
    // Each refused hand accept stays "P", tells the operator once and logs to its platform's own
    // list.
    for (const char* code : {"IF", "DM", "UE", "GD"}) {
        fakes_[code]->confirmAnswer = false;
        const qlonglong cod = addAcceptableOrder(code, {{"CODPEDIDO", QString("f-") + code}});
        messages_->clear();
        EXPECT_FALSE(accept(cod, false)) << code;
        EXPECT_EQ(column(cod, "STATUS"), "P") << code;
        ASSERT_EQ(messages().size(), 1) << code;
        EXPECT_TRUE(messages().first().contains("não foi aceito")) << code;
        EXPECT_TRUE(messages().first().contains("continua pendente")) << code;
        const LogList list = code == QString("GD")   ? LogList::GD
                             : code == QString("IF") ? LogList::IF
                             : code == QString("DM") ? LogList::DM
                                                     : LogList::UE;
        EXPECT_TRUE(engine_->logs().contains(list, QString("Pedido f-%1 não aceito").arg(code)))
            << code;
    }
    // For these platforms, nothing changed in the list and no tray alert was raised.
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(tray.isEmpty());

    // Anota AI: the tray alert, worded for an automatic or a hand accept.
    fakes_["AA"]->confirmAnswer = false;
    const qlonglong aa = addAcceptableOrder("AA");
    messages_->clear();
    // The automatic accept raises the first alert wording and the hand accept the second.
    EXPECT_FALSE(accept(aa, true));
    EXPECT_FALSE(accept(aa, false));
    ASSERT_EQ(tray.size(), 2);
    EXPECT_EQ(tray.at(0).at(0).toString(), "ALERTA");
    EXPECT_EQ(tray.at(0).at(1).toString(),
              "Existe um pedido pendente no Vornic, selecione o pedido e clique em aceitar!");
    EXPECT_EQ(tray.at(1).at(1).toString(), "Não foi possivel confirmar pedidos no Anota Ai");
    EXPECT_EQ(column(aa, "STATUS"), "P");
}

// While the confirmation is on its way, the marketplace cancels the order (the row becomes "R")
// or iFood's own CONFIRMED event marks it "C", and the confirmation then answers yes: a
// cancellation stands and the order is not accepted over it, nor tried again; a "C" is accepted.
TEST_F(OrderDeskTest, AnOrderCancelledWhileItsConfirmationWasOnTheWayIsNotAccepted) {
    // Automatic accepting is switched on, so the RetryAutoAccept below runs with it enabled.
    GravaIni("GERAL", "ACEITARPEDIDOAUTO", "S");
    struct Case {
        const char* platform; // one fake each: a gate opened once stays open
        const char* code;
        const char* meanwhile; // STATUS written while the confirmation is held
        bool accepted;
        const char* after;
    };
    for (const Case c :
         {Case{"GD", "c-cancelado", "R", false, "R"}, Case{"IF", "c-confirmado", "C", true, "A"}}) {
        SCOPED_TRACE(c.code);
        FakeConnector& marketplace = *fakes_[c.platform];
        const QString confirmCall = QString("confirm ") + c.code;
        const qlonglong cod = addAcceptableOrder(c.platform, {{"CODPEDIDO", QString(c.code)}});
        QSignalSpy finished(&desk(), &OrderDesk::acceptFinished);
        QSignalSpy changed(&desk(), &OrderDesk::entryStatusChanged);
        // The gate holds the confirm until open(). The wait makes sure the confirm was sent before
        // STATUS is rewritten underneath it.
        marketplace.gate();
        desk().AceitarPedido(cod, true);
        ASSERT_TRUE(waitFor([&] { return marketplace.count(confirmCall) == 1; }));
        execSql(db::connection(), "update ifoodmovimento set STATUS=:s where COD=:c;",
                {{":s", c.meanwhile}, {":c", cod}});
        marketplace.open();
        for (int i = 0; i < 100 && finished.isEmpty(); ++i)
            finished.wait(100);
        // Exactly one acceptFinished, with "R" kept and "C" turned into "A".
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.at(0).at(1).toBool(), c.accepted);
        EXPECT_EQ(column(cod, "STATUS"), c.after);
        bool shownAccepted = false;
        for (const auto& args : changed)
            shownAccepted = shownAccepted || args.at(1).toString() == "A";
        // The list showed "A" only when the order was really accepted.
        EXPECT_EQ(shownAccepted, c.accepted);
        // The retry sends no second confirm and leaves STATUS as it is.
        desk().RetryAutoAccept();
        EXPECT_EQ(marketplace.count(confirmCall), 1);
        EXPECT_EQ(column(cod, "STATUS"), c.after);
    }
    EXPECT_TRUE(engine_->logs().contains(LogList::GD, "Pedido c-cancelado não aceito: cancelado"));
}

// The marketplace refuses the confirmation because it cancelled the order: the order is closed
// as refused ("R") at once, the operator who accepted by hand is told why, and an automatic
// accept is not sent again; a refusal for any other reason still leaves it pending.
TEST_F(OrderDeskTest, AConfirmRefusedForACancelledOrderClosesItAsRefused) {
    GravaIni("GERAL", "ACEITARPEDIDOAUTO", "S");
    QSignalSpy changed(&desk(), &OrderDesk::entryStatusChanged);
    fakes_["UE"]->confirmAnswer = false;
    // The fake refuses the confirm and reports the order as cancelled at the platform.
    fakes_["UE"]->cancelledAnswer = true;
    struct Case {
        const char* code;
        bool automatic;
    };
    for (const Case c : {Case{"x-auto", true}, Case{"x-hand", false}}) {
        const qlonglong cod = addAcceptableOrder("UE", {{"CODPEDIDO", QString(c.code)}});
        messages_->clear();
        changed.clear();
        EXPECT_FALSE(accept(cod, c.automatic)) << c.code;
        EXPECT_EQ(column(cod, "STATUS"), "R") << c.code;
        // One status change, to "R", both for the automatic accept and for the hand accept.
        ASSERT_EQ(changed.size(), 1) << c.code;
        EXPECT_EQ(changed.at(0).at(1).toString(), "R") << c.code;
        EXPECT_TRUE(engine_->logs().contains(
            LogList::UE, QString("Pedido %1 cancelado na plataforma: não aceito").arg(c.code)))
            << c.code;
        // Only the hand accept tells the operator; the automatic one only logs.
        EXPECT_EQ(messages().size(), c.automatic ? 0 : 1) << c.code;
    }
    desk().RetryAutoAccept();
    EXPECT_EQ(fakes_["UE"]->count("confirm x-auto"), 1);

    // A refusal without a cancellation leaves the order pending.
    fakes_["UE"]->cancelledAnswer = false;
    const qlonglong missed = addAcceptableOrder("UE", {{"CODPEDIDO", QString("x-missed")}});
    EXPECT_FALSE(accept(missed, true));
    EXPECT_EQ(column(missed, "STATUS"), "P");
}

TEST_F(OrderDeskTest, APlatformWithoutConnectorIsNeverMarkedAccepted) {
    // Only IF stays registered, so the MP order has no connector at all.
    unregisterAllBut({"IF"});
    const qlonglong cod = addAcceptableOrder("MP", {{"CODPEDIDO", "mp-9"}});
    EXPECT_FALSE(accept(cod, true));
    EXPECT_EQ(column(cod, "STATUS"), "P");
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains("plataforma não disponível nesta versão"));
    // Without its connector the platform has no list of its own: the general one says it.
    EXPECT_TRUE(engine_->logs().contains(LogList::Geral, "(GERAL) - ERRO: Pedido mp-9 não aceito"));
    // The IF fake is not used in place of the missing connector.
    EXPECT_TRUE(fakes_["IF"]->calls().isEmpty());
}

TEST_F(OrderDeskTest, AcceptCalledFromAnotherThreadRunsOnTheDeskThread) {
    const qlonglong cod = addAcceptableOrder("IF");
    QSignalSpy finished(&desk(), &OrderDesk::acceptFinished);
    std::atomic<bool> called{false};
    // AceitarPedido is called from a plain std::thread. The test waits for both the call to return
    // and acceptFinished before joining.
    std::thread job([&] {
        desk().AceitarPedido(cod, true);
        called = true;
    });
    EXPECT_TRUE(waitFor([&] { return called && !finished.isEmpty(); }));
    job.join();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_EQ(column(cod, "STATUS"), "A");
}

TEST_F(OrderDeskTest, MarkIntegratedSetsStatusCAndSendsNothing) {
    const qlonglong cod = addAcceptableOrder("IF");
    QSignalSpy changed(&desk(), &OrderDesk::entryStatusChanged);
    // Marking as integrated writes "C" and emits one change before it returns.
    desk().MarcarIntegrado(cod);
    EXPECT_EQ(column(cod, "STATUS"), "C");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(1).toString(), "C");
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(OrderDeskTest, DeleteRemovesTheOrdersThreeKindsOfRowsTogether) {
    const qlonglong keep = addAcceptableOrder("IF");
    addItem(keep, {{"NOME", "Outro"}});
    const qlonglong cod = addAcceptableOrder("IF");
    addItem(cod, {{"NOME", "Pizza"}});
    addItem(cod, {{"NOME", "Borda"}, {"CODPAI", 1}});
    // The order is shown first, so deleting it also has to clear the pane.
    desk().DetalhesPedido(cod);
    QSignalSpy removed(&desk(), &OrderDesk::entryRemoved);
    QSignalSpy cleared(&desk(), &OrderDesk::detailsCleared);

    // A server that fails half-way: nothing of the order goes.
    database_->run("CREATE TRIGGER no_delete BEFORE DELETE ON ifoodpagamentos FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado';");
    // The trigger makes the payments delete fail. Every row of the order remains in all three
    // tables, no removal is emitted and the operator gets one message.
    desk().DeletarPedido(cod);
    EXPECT_EQ(count("ifoodmovimento", "COD", cod), 1);
    EXPECT_EQ(count("ifooddetmovimento", "CODMOV", cod), 2);
    EXPECT_EQ(count("ifoodpagamentos", "CODMOV", cod), 1);
    EXPECT_TRUE(removed.isEmpty());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().startsWith("Erro ao deletar o pedido"));

    database_->run("DROP TRIGGER no_delete;");
    desk().DeletarPedido(cod);
    EXPECT_EQ(count("ifoodmovimento", "COD", cod), 0);
    EXPECT_EQ(count("ifooddetmovimento", "CODMOV", cod), 0);
    EXPECT_EQ(count("ifoodpagamentos", "CODMOV", cod), 0);
    EXPECT_EQ(count("ifoodmovimentoam", "COD", cod), 0); // not archived
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(0).toLongLong(), cod);
    EXPECT_EQ(cleared.size(), 1); // the pane showed it
    // The other order's rows in all three tables are untouched.
    EXPECT_EQ(count("ifoodmovimento", "COD", keep), 1);
    EXPECT_EQ(count("ifooddetmovimento", "CODMOV", keep), 1);
    EXPECT_EQ(count("ifoodpagamentos", "CODMOV", keep), 1);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(OrderDeskTest, CancelGoesToTheOrdersConnectorWithItsReference) {
    const qlonglong cod = addAcceptableOrder("UE", {{"CODPEDIDO", "ue-7"}});
    // The five fields are joined by single spaces after the order's reference, so the three empty
    // fields leave three trailing spaces.
    desk().CancelarPedido(cod, "ue-7", "UE", {"CANCEL", "KITCHEN_CLOSED", "", "", ""});
    EXPECT_TRUE(waitFor([&] { return !fakes_["UE"]->calls().isEmpty(); }));
    EXPECT_EQ(fakes_["UE"]->calls(), QStringList({"cancel ue-7 CANCEL KITCHEN_CLOSED   "}));
    EXPECT_EQ(column(cod, "STATUS"), "P"); // the marketplace's own event changes it

    // With only UE registered, a cancel for AD is not sent, and the operator is told so once.
    unregisterAllBut({"UE"});
    desk().CancelarPedido(999999, "x-1", "AD", {"CANCEL", "motivo", "motivo", "client", ""});
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains("não foi enviado"));
}

TEST_F(OrderDeskTest, FormShowClearsThePaneAndListsTheDeliveryViewOnce) {
    auto fresh = std::make_unique<Engine>();
    // The spies are attached before the settings row is opened. Opening it twice clears once and
    // lists view "E" once.
    QSignalSpy rebuilt(&fresh->desk(), &OrderDesk::listRebuilt);
    QSignalSpy cleared(&fresh->desk(), &OrderDesk::detailsCleared);
    ASSERT_TRUE(fresh->OpenSettingsRow());
    ASSERT_TRUE(fresh->OpenSettingsRow());
    EXPECT_EQ(cleared.size(), 1);
    ASSERT_EQ(rebuilt.size(), 1);
    EXPECT_EQ(rebuilt.at(0).at(0).toString(), "E");
}

TEST_F(OrderDeskTest, AConfirmTheDatabaseDoesNotRecordLeavesTheOrderPendingAndSaysSo) {
    const qlonglong cod = addAcceptableOrder("DM", {{"CODPEDIDO", "dm-5"}});
    // The trigger lets the marketplace confirm but makes the STATUS write fail.
    database_->run("CREATE TRIGGER no_update BEFORE UPDATE ON ifoodmovimento FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado';");
    QSignalSpy changed(&desk(), &OrderDesk::entryStatusChanged);
    EXPECT_FALSE(accept(cod, true));
    // The confirm reached the marketplace exactly once.
    EXPECT_EQ(fakes_["DM"]->calls(), QStringList({"confirm dm-5"}));
    EXPECT_EQ(column(cod, "STATUS"), "P");
    EXPECT_TRUE(changed.isEmpty());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains("foi confirmado na plataforma, mas não foi gravado"));

    desk().RetryAutoAccept(); // the database still refuses: pending, tried again later
    EXPECT_EQ(column(cod, "STATUS"), "P");
    database_->run("DROP TRIGGER no_update;");
    desk().RetryAutoAccept(); // the write alone: the marketplace is not asked again
    EXPECT_EQ(column(cod, "STATUS"), "A");
    EXPECT_EQ(fakes_["DM"]->calls(), QStringList({"confirm dm-5"}));
    // The one change comes from the write that finally succeeded.
    ASSERT_EQ(changed.size(), 1);
    desk().RetryAutoAccept(); // nothing left to record
    EXPECT_EQ(changed.size(), 1);
}

// iFood's CONFIRMED event marks the order "C" while its accept waits for the database: the
// accept is still recorded, unless the point of sale holds a sale of it.
TEST_F(OrderDeskTest, AnAcceptWaitingForTheDatabaseIsRecordedOverIfoodsOwnConfirmation) {
    // Each round fails the write with the trigger, then plays iFood's CONFIRMED event on the row.
    // When sold is true, it also adds a movimento row with the same code.
    for (const bool sold : {false, true}) {
        SCOPED_TRACE(sold ? "a sale holds it" : "no sale");
        const QString code = sold ? "if-vendido" : "if-confirmado";
        const qlonglong cod = addAcceptableOrder("IF", {{"CODPEDIDO", code}});
        database_->run("CREATE TRIGGER no_update BEFORE UPDATE ON ifoodmovimento FOR EACH ROW "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado';");
        EXPECT_FALSE(accept(cod, true));
        database_->run("DROP TRIGGER no_update;");
        database_->run("update ifoodmovimento set STATUS='C', STATUSIFOOD='CONFIRMED' where COD=" +
                       QString::number(cod) + ";");
        if (sold)
            database_->run("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, "
                           "TIPOATENDIMENTO) values ('" +
                           code + "', 'P', 'I', 'S', 'E');");
        desk().RetryAutoAccept();
        // With a sale held at the point of sale, "C" is kept; otherwise the accept is recorded as
        // "A".
        EXPECT_EQ(column(cod, "STATUS"), sold ? "C" : "A");
    }
}

TEST_F(OrderDeskTest, AnAutomaticAcceptTheDatabaseFailedIsTriedAgainAtTheNextTick) {
    GravaIni("GERAL", "ACEITARPEDIDOAUTO", "S");
    const qlonglong cod = addAcceptableOrder("IF", {{"CODPEDIDO", QString("db-1")}});
    // With the payments table renamed, the accept fails before anything is asked of the
    // marketplace.
    database_->run("RENAME TABLE ifoodpagamentos TO ifoodpagamentos_fora;");
    EXPECT_FALSE(accept(cod, true));
    EXPECT_TRUE(fakes_["IF"]->calls().isEmpty()); // nothing was asked of the marketplace
    database_->run("RENAME TABLE ifoodpagamentos_fora TO ifoodpagamentos;");
    // After the table is back, the retry runs the whole accept, confirm included.
    desk().RetryAutoAccept();
    EXPECT_TRUE(waitFor([&] { return column(cod, "STATUS") == "A"; }));
    EXPECT_EQ(fakes_["IF"]->calls(), QStringList({"confirm db-1"}));
}

TEST_F(OrderDeskTest, AnAutomaticAcceptTheMarketplaceMissedIsTriedAgainWhilePending) {
    GravaIni("GERAL", "ACEITARPEDIDOAUTO", "S");
    fakes_["IF"]->confirmAnswer = false;
    const qlonglong missed = addAcceptableOrder("IF", {{"CODPEDIDO", QString("r-1")}});
    const qlonglong cancelled = addAcceptableOrder("IF", {{"CODPEDIDO", QString("r-2")}});
    EXPECT_FALSE(accept(missed, true));
    EXPECT_FALSE(accept(cancelled, true));
    messages_->clear();
    desk().RetryAutoAccept(); // still failing: logged, the operator is not told again
    // Both retries answered before the marketplace changes its mind.
    EXPECT_TRUE(waitFor([&] {
        // Each order has two confirms: the first accept and this retry.
        return fakes_["IF"]->count("confirm r-1") == 2 && fakes_["IF"]->count("confirm r-2") == 2;
    }));
    // Both accepts must be over before the fake's answer changes.
    EXPECT_TRUE(waitFor([&] { return !desk().accepting(missed) && !desk().accepting(cancelled); }));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(column(missed, "STATUS"), "P");

    // The second order is marked refused while still unaccepted.
    execSql(db::connection(), "update ifoodmovimento set STATUS='R' where COD=:c;",
            {{":c", cancelled}});
    fakes_["IF"]->confirmAnswer = true;
    desk().RetryAutoAccept();
    EXPECT_TRUE(waitFor([&] { return column(missed, "STATUS") == "A"; }));
    EXPECT_EQ(column(cancelled, "STATUS"), "R"); // no longer pending: left alone
    // The refused order is not asked again.
    EXPECT_EQ(fakes_["IF"]->calls().count("confirm r-2"), 2);
    desk().RetryAutoAccept(); // nothing left to retry
    // Three confirms for r-1: the failed accept, the failed retry and the successful one. The last
    // retry adds none.
    EXPECT_EQ(fakes_["IF"]->calls().count("confirm r-1"), 3);
}
