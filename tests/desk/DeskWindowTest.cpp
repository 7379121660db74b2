// The desk as the operator sees it: the main window over a started Engine, the private MariaDB
// and fake marketplaces.
#include "DeskSeed.h"
#include "app/Engine.h"
#include "app/MainWindow.h"
#include "desk/CancelRules.h"
#include "desk/OrderDesk.h"
#include "desk/ui/CancelWindow.h"
#include "desk/ui/DeskView.h"
#include "desk/ui/DetailsPane.h"
#include "desk/ui/OrderListModel.h"
#include "desk/ui/OrderListPanel.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace vornic;
using namespace vornic::test;

namespace {

class DeskWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown checks engine_ for null, so it still runs cleanly when SetUp stops at this
        // check before anything else is built.
        REQUIRE_TEST_DATABASE();
        database_ = std::make_unique<TestDatabase>();
        // Setup.ini is written before the Engine exists, so anything the Engine reads from it
        // while it is built or started finds the database section and the CONFIGREMOTA entry
        // already there.
        dir_.write("Setup.ini",
                   database_->iniSection() + "[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n");
        engine_ = std::make_unique<Engine>();
        // Each test platform gets a FakeConnector in the Engine's connectors. The map keeps a
        // pointer to each one, keyed by platform code, so a test can set its answers and read the
        // calls it recorded.
        for (const auto& info : testPlatforms())
            fakes_[info.code] = &FakeConnector::add(engine_->connectors(), info.code);
        // The window is built after every fake is registered, so it starts out with the full set
        // of platforms.
        window_ = std::make_unique<TfrmInicial>(*engine_);
        // The window's confirmation dialog is replaced by a lambda. Each question is recorded in
        // questions_ as "title: text", and the reply is whatever answer_ holds when the question
        // is asked.
        view()->setQuestion([this](const QString& title, const QString& text) {
            questions_ << title + ": " + text;
            return answer_;
        });
    }
    void TearDown() override {
        // Message boxes are closed first and the Engine is stopped next. Only then is the window
        // destroyed, while the stopped Engine still exists.
        closeBoxes();
        if (engine_)
            engine_->stop();
        window_.reset();
    }

    // Starts the Engine; the first list is built once the settings row is read.
    void start(int expectedRows) {
        window_->show();
        engine_->start();
        // Waits up to 15000 ms for the model to hold exactly expectedRows rows. If it times out,
        // the failure message prints the row count reached.
        ASSERT_TRUE(waitFor([&] { return model()->rowCount() == expectedRows; }, 15000))
            << model()->rowCount();
    }
    // Runs what the window queued to the desk and shows what the desk announced back.
    void settle() {
        // Each round makes a blocking queued call to the desk, which returns only after everything
        // queued there before it has run. processEvents then delivers the desk's signals to the
        // widgets. The second round covers work the first delivery queued back to the desk. The
        // desk must live on a thread other than this one, or the blocking call would deadlock.
        for (int i = 0; i < 2; ++i) {
            QMetaObject::invokeMethod(
                &engine_->desk(), [] {}, Qt::BlockingQueuedConnection);
            QCoreApplication::processEvents();
        }
    }

    DeskView* view() { return window_->desk(); }
    OrderListPanel* list() { return view()->list(); }
    OrderListModel* model() { return list()->model(); }
    DetailsPane* details() { return view()->details(); }
    QString label(const char* name) { return window_->findChild<QLabel*>(name)->text(); }
    QPushButton* button(const char* name) { return window_->findChild<QPushButton*>(name); }
    // rowOf gives -1 for a cod that is not listed. Tests use a null result from this helper to
    // mean "not in the list".
    const OrderEntry* entry(qlonglong cod) { return model()->entryAt(model()->rowOf(cod)); }

    // Clicks the centre of the order's row inside the viewport, as a real mouse would, so the
    // list's own selection handling runs.
    void click(qlonglong cod) {
        QListView* lv = list()->listView();
        const QModelIndex index = model()->index(model()->rowOf(cod));
        // An index that is not in the model has no visual rect to click, so the test stops here
        // instead of clicking nowhere.
        ASSERT_TRUE(index.isValid()) << cod;
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualRect(index).center());
    }
    void showDetailsOf(qlonglong cod) {
        click(cod);
        // shownCod changes only after the desk's details have reached the pane, so returning here
        // means the labels are filled.
        ASSERT_TRUE(waitFor([&] { return view()->shownCod() == cod; }));
    }
    QStringList boxes() {
        QStringList texts;
        // Only visible boxes are counted, so hidden boxes left over from earlier steps do not show
        // up in the result.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                texts << box->text();
        return texts;
    }
    void closeBoxes() {
        // Closes every message box, visible or not. The events are then processed so the boxes are
        // really gone before the next check.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->close();
        QCoreApplication::processEvents();
    }
    QStringList menuCaptions(qlonglong cod) {
        QStringList captions;
        // The menu is built for cod; cod 0 stands for no order under the cursor, in which case the
        // menu acts on the order shown.
        for (QAction* a : view()->contextMenuFor(cod)->actions())
            captions << a->text();
        return captions;
    }
    void triggerMenu(qlonglong cod, const QString& caption) {
        // Triggers every action whose caption matches. A caption that matches nothing does
        // nothing, and the test fails only through its later checks.
        for (QAction* a : view()->contextMenuFor(cod)->actions())
            if (a->text() == caption)
                a->trigger();
    }

    // dir_ is the first member, so it is built before the database and Engine and destroyed after
    // them.
    WorkDir dir_;
    std::unique_ptr<TestDatabase> database_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<TfrmInicial> window_;
    std::map<QString, FakeConnector*> fakes_;
    QStringList questions_;
    // Starts as false, so any question a test does not expect is declined.
    bool answer_ = false;
};

} // namespace

TEST_F(DeskWindowTest, BothViewsAndTheMovesBetweenThem) {
    // TIPOATENDIMENTO "A" puts `later` in the scheduled view. The delivery view starts with only
    // `now`, hence start(1).
    const qlonglong now = addAcceptableOrder(
        "IF", {{"CLIENTE", "Maria"}, {"CODPEDIDO", "uuid-1"}, {"VALOR", 1234.5}});
    const qlonglong later =
        addAcceptableOrder("AA", {{"CLIENTE", "Agendado"}, {"TIPOATENDIMENTO", "A"}});
    start(1);
    EXPECT_EQ(label("lbTituloLista"), "PEDIDOS DE ENTREGA");
    EXPECT_TRUE(button("btPedidosAgendados")->isVisible());
    EXPECT_FALSE(button("btPedidosEntrega")->isVisible());
    const QModelIndex first = model()->index(0);
    EXPECT_EQ(first.data().toString(), "Maria");
    // LineRole is "#" plus CODPEDIDO plus the value in Brazilian format: 1234.5 becomes
    // "R$1.234,50".
    EXPECT_EQ(first.data(OrderListModel::LineRole).toString(), "#uuid-1 - R$1.234,50");
    EXPECT_FALSE(first.data(OrderListModel::PlatformIconRole).value<QPixmap>().isNull());
    EXPECT_FALSE(first.data(OrderListModel::StatusIconRole).value<QPixmap>().isNull());
    EXPECT_EQ(list()->listView()->visualRect(first).height(), 65);

    // Switching views swaps which of the two buttons is visible, changes the title and rebuilds
    // the list from the scheduled orders.
    QTest::mouseClick(button("btPedidosAgendados"), Qt::LeftButton);
    EXPECT_EQ(label("lbTituloLista"), "PEDIDOS AGENDADOS");
    EXPECT_FALSE(button("btPedidosAgendados")->isVisible());
    EXPECT_TRUE(button("btPedidosEntrega")->isVisible());
    ASSERT_TRUE(waitFor([&] { return model()->rowCount() == 1 && entry(later); }));

    // Accepted, the scheduled order keeps its place here until the view changes...
    showDetailsOf(later);
    // Says yes to the confirmation question that a hand accept asks.
    answer_ = true;
    QTest::mouseClick(details()->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return entry(later) && entry(later)->status == "A"; }));
    // The AA fake heard exactly one call: the confirmation of the accepted order.
    EXPECT_EQ(fakes_["AA"]->calls().size(), 1);
    // ...and then belongs to the delivery view.
    QTest::mouseClick(button("btPedidosEntrega"), Qt::LeftButton);
    EXPECT_EQ(label("lbTituloLista"), "PEDIDOS DE ENTREGA");
    // Back in the delivery view, the list is rebuilt. The accepted scheduled order now belongs
    // there and, having the higher COD, sits above `now`.
    ASSERT_TRUE(waitFor([&] { return model()->rowCount() == 2; }));
    EXPECT_EQ(model()->entryAt(0)->cod, later);
    EXPECT_EQ(model()->entryAt(1)->cod, now);

    // A new order arrives on top; a finished one leaves the list.
    const qlonglong arrived = addAcceptableOrder("DD", {{"CODPEDIDOCURTO", "77"}});
    // AddPedido is called on the desk directly, as an import would call it. The new entry goes to
    // row 0, and for DD its line uses CODPEDIDOCURTO ("#77").
    engine_->desk().AddPedido(arrived);
    ASSERT_TRUE(waitFor([&] { return model()->rowCount() == 3; }));
    EXPECT_EQ(model()->entryAt(0)->cod, arrived);
    EXPECT_TRUE(model()->entryAt(0)->linha.startsWith("#77 - R$"));
    // Status "F" removes the entry instead of changing its icon.
    engine_->desk().EditarPedidoList(now, "F");
    ASSERT_TRUE(waitFor([&] { return model()->rowCount() == 2; }));
    EXPECT_EQ(model()->rowOf(now), -1);

    // The callout is shown or hidden and its text switches with the flag passed in.
    engine_->desk().AlertaAgendamento(true);
    auto* callout = window_->findChild<QLabel*>("lbAlertaAgendamento");
    ASSERT_TRUE(waitFor([&] { return callout->isVisible(); }));
    EXPECT_EQ(callout->text(), "Há pedidos agendados.");
    engine_->desk().AlertaAgendamento(false);
    ASSERT_TRUE(waitFor([&] { return !callout->isVisible(); }));
    EXPECT_EQ(callout->text(), "Não há pedidos agendados.");
}

TEST_F(DeskWindowTest, DetailsPaneShowsTheChosenOrderAndClears) {
    // ENTREGAR "N" with TIPOPEDIDO "LOCAL" produces the delivery label "CONSUMO LOCAL IMDED."
    // checked below.
    const qlonglong cod = addOrder({{"CODPEDIDO", "a1b2"},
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
                                    {"PRODUTOS", 100.0},
                                    {"SERVICO", 7.0},
                                    {"DESCONTO", 10.0},
                                    {"VALOR", 107.0},
                                    {"ENTREGAR", "N"},
                                    {"TIPOPEDIDO", "LOCAL"}});
    // QUANT 2 at VALOR 99.8 gives a unit price of 99.8 / 2 = 49.9, shown with three decimals as
    // "49,900" in the grid.
    const qlonglong pizza = addItem(
        cod, {{"NOME", "Pizza Grande"}, {"CODCARDAPIO", 100}, {"QUANT", 2.0}, {"VALOR", 99.8}});
    // A TIPO "C" item whose CODPAI is the pizza is a complement and is listed indented as " -
    // Calabresa".
    addItem(cod, {{"NOME", "Calabresa"}, {"CODCARDAPIO", 201}, {"CODPAI", pizza}, {"TIPO", "C"}});
    // CODCARDAPIO 999 with TIPO "X" is shown in the Cód. Pdv column as "Sem Código!".
    addItem(cod, {{"NOME", "Item Misterioso"}, {"CODCARDAPIO", 999}, {"TIPO", "X"}});
    addPayment(cod, {{"CODE", "CREOFFVISA"}, {"VALOR", 50.0}, {"BANDEIRA", "VISA"}});
    // The change note is TROCO minus the cash paid: 50 − 47 = "R$ 3,00".
    addPayment(cod, {{"CODE", "CASOFF"}, {"VALOR", 47.0}, {"TROCO", 50.0}});
    start(1);
    // Before any order is chosen, the money labels read "0,00", without the "R$" prefix.
    EXPECT_EQ(label("lbTotalPagar"), "0,00");

    showDetailsOf(cod);
    EXPECT_EQ(label("lbNumPedido"), "a1b2");
    EXPECT_EQ(label("lbNome"), "Ana D'Ávila");
    EXPECT_EQ(label("lbFone"), "19988776655");
    // ANTIGO here, against NOVO for the unknown e-mail in the desk test.
    EXPECT_EQ(label("lbTipoCliente"), "ANTIGO");
    EXPECT_EQ(label("lbTipoEntrega"), "CONSUMO LOCAL IMDED.");
    EXPECT_EQ(label("lbEndereco"), "Rua das Flores, 120 - Apto 3");
    EXPECT_EQ(label("lbBairro"), "Centro - Campinas - CEP 13010-000");
    EXPECT_EQ(label("lbSubTotal"), "R$ 100,00");
    EXPECT_EQ(label("lbTaxaEntrega"), "R$ 7,00");
    EXPECT_EQ(label("lbDescontos"), "R$ 10,00");
    // The total is PRODUTOS + SERVICO − DESCONTO = 100 + 7 − 10 = 97. The VALOR column (107) is
    // not what is shown.
    EXPECT_EQ(label("lbTotalPagar"), "R$ 97,00");
    // The notes show the reference first, then the change line.
    EXPECT_EQ(details()->notes()->toPlainText(), "Perto da praça\nTroco de: R$ 3,00");
    EXPECT_EQ(details()->payments()->toPlainText(),
              " - Crédito Visa - VISA  R$ 50,00\n - Dinheiro  R$ 47,00");
    QTableWidget* grid = details()->items();
    ASSERT_EQ(grid->rowCount(), 3);
    QStringList headers;
    for (int c = 0; c < grid->columnCount(); ++c)
        headers << grid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, QStringList({"Quant.", "Itens", "Obs.", "V. Unit.", "Preço", "Cód. Pdv",
                                    "Item do Parvela"}));
    EXPECT_EQ(grid->item(0, 3)->text(), "49,900");
    EXPECT_EQ(grid->item(1, 1)->text(), " - Calabresa");
    EXPECT_EQ(grid->item(2, 5)->text(), "Sem Código!");
    EXPECT_EQ(grid->item(0, 6)->text(), "Pizza Grande 8 Fatias");

    // After the clear, shownCod returns to 0, text labels go empty and money labels fall back to
    // "0,00". The grid and the payments box are emptied too.
    engine_->desk().LimparCampos();
    ASSERT_TRUE(waitFor([&] { return view()->shownCod() == 0; }));
    for (const char* name : {"lbNumPedido", "lbNome", "lbEndereco", "lbTipoCliente"})
        EXPECT_EQ(label(name), "") << name;
    for (const char* total :
         {"lbSubTotal", "lbTaxaEntrega", "lbDescontos", "lbTotalPagar", "lbTroco"})
        EXPECT_EQ(label(total), "0,00") << total;
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_TRUE(details()->payments()->toPlainText().isEmpty());
}

// A click on the order already shown reads its details again and stops the new-order sound; a
// click on another order asks for its details once.
TEST_F(DeskWindowTest, ClickingTheOrderShownRefreshesItAndStopsTheSound) {
    const qlonglong first = addAcceptableOrder("IF", {{"CLIENTE", "Maria"}, {"VALOR", 10.0}});
    const qlonglong second = addAcceptableOrder("AA", {{"CLIENTE", "João"}});
    start(2);
    showDetailsOf(first);
    EXPECT_EQ(label("lbNome"), "Maria");

    // The row is changed straight in the database, so only a real re-read can show the new name
    // and total.
    Sql(db::connection(), "update ifoodmovimento set CLIENTE='Maria Souza', VALOR=20 where COD=:c")
        .bind(":c", first)
        .exec();
    // The spy starts now, so it counts only what this second click on the shown order causes.
    QSignalSpy sound(engine_.get(), &Engine::playSound);
    click(first);
    ASSERT_TRUE(waitFor([&] { return label("lbNome") == "Maria Souza"; }));
    EXPECT_EQ(label("lbTotalPagar"), "R$ 20,00");
    settle();
    ASSERT_EQ(sound.size(), 1);
    // The second argument false asks for the new-order sound to stop.
    EXPECT_FALSE(sound.at(0).at(1).toBool());

    // Cleared so that the next count covers only the choice of the second order.
    sound.clear();
    showDetailsOf(second);
    settle();
    EXPECT_EQ(sound.size(), 1); // the press and the moved highlight are one choice
    EXPECT_EQ(label("lbNome"), "João");
}

TEST_F(DeskWindowTest, AcceptByHandAsksFirstAndNeverMarksWhatTheMarketplaceDidNotHear) {
    const qlonglong cod = addAcceptableOrder("UE", {{"CODPEDIDO", "ue-1"}});
    start(1);

    // Nothing shown yet: a message, and no question.
    QTest::mouseClick(details()->acceptButton(), Qt::LeftButton);
    // With no order shown, the accept button opens a box holding DeskView::kNoOrder and asks
    // nothing.
    EXPECT_EQ(boxes(), QStringList({DeskView::kNoOrder}));
    EXPECT_TRUE(questions_.isEmpty());
    closeBoxes();

    showDetailsOf(cod);
    // A declined question stops the accept before anything is sent: the fake hears nothing and the
    // row stays "P".
    answer_ = false;
    QTest::mouseClick(details()->acceptButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(questions_, QStringList({"Confirmação: Confirma aprovação do pedido?"}));
    EXPECT_TRUE(fakes_["UE"]->calls().isEmpty());
    // column reads STATUS from the database, not from the list.
    EXPECT_EQ(column(cod, "STATUS"), "P");

    // This time the fake refuses the confirmation. The operator gets a box saying the order stays
    // pending, and both the row and the list entry stay "P".
    fakes_["UE"]->confirmAnswer = false;
    answer_ = true;
    QTest::mouseClick(details()->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !boxes().isEmpty(); }));
    EXPECT_TRUE(boxes().first().contains("continua pendente"));
    EXPECT_EQ(column(cod, "STATUS"), "P");
    EXPECT_EQ(entry(cod)->status, "P");
    closeBoxes();

    fakes_["UE"]->confirmAnswer = true;
    QTest::mouseClick(details()->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return entry(cod)->status == "A"; }));
    EXPECT_EQ(column(cod, "STATUS"), "A");
    // Two confirmations were sent, the refused one and this one. The declined question added none.
    EXPECT_EQ(fakes_["UE"]->calls(), QStringList({"confirm ue-1", "confirm ue-1"}));
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(DeskWindowTest, AutoAcceptNeedsNoOperatorAndItsSwitchSitsUnderTheDetails) {
    const qlonglong cod = addAcceptableOrder("GD", {{"CODPEDIDO", "gd-1"}});
    start(1);
    QPushButton* autoButton = button("btAceitarAuto");
    ASSERT_NE(autoButton, nullptr);
    // The auto-accept switch must be a descendant of the details pane, not just somewhere in the
    // window.
    EXPECT_TRUE(details()->isAncestorOf(autoButton));

    // A connector accepts on the integration thread, as it does after an import.
    QMetaObject::invokeMethod(&engine_->desk(),
                              [this, cod] { engine_->desk().AceitarPedido(cod, true); });
    // invokeMethod without a connection type queues the lambda to the desk's thread. No question
    // is asked and the fake hears one confirm.
    ASSERT_TRUE(waitFor([&] { return entry(cod)->status == "A"; }));
    EXPECT_TRUE(questions_.isEmpty());
    EXPECT_EQ(fakes_["GD"]->calls(), QStringList({"confirm gd-1"}));
}

TEST_F(DeskWindowTest, ContextMenuMarksIntegratedAndDeletesAfterAsking) {
    const qlonglong a = addAcceptableOrder("IF");
    const qlonglong b = addAcceptableOrder("IF");
    addItem(b, {{"NOME", "Pizza"}});
    start(2);
    // The menu for a listed order always offers these four captions, in this order.
    EXPECT_EQ(menuCaptions(a),
              QStringList({"Marcar como Integrado ao Parvela", "Cancelamento de Pedido",
                           "Recusar Pedido", "Deletar pedido selecionado"}));
    for (QAction* action : view()->contextMenuFor(0)->actions())
        EXPECT_FALSE(action->isEnabled()); // no order under the cursor, none shown

    // Marking as integrated writes "C" to both the list and the row. The last loop checks that no
    // marketplace heard of it.
    triggerMenu(a, "Marcar como Integrado ao Parvela");
    ASSERT_TRUE(waitFor([&] { return entry(a)->status == "C"; }));
    EXPECT_EQ(column(a, "STATUS"), "C");

    showDetailsOf(b);
    answer_ = false;
    // Cod 0 makes the menu act on the order shown, here b. A declined question leaves its row in
    // place.
    triggerMenu(0, "Deletar pedido selecionado"); // the order shown
    settle();
    EXPECT_EQ(questions_, QStringList({"Deletar Pedido: Deseja deletar o pedido selecionado?"}));
    EXPECT_EQ(count("ifoodmovimento", "COD", b), 1);
    answer_ = true;
    triggerMenu(0, "Deletar pedido selecionado");
    // Once confirmed, the order leaves the list. The checks after this confirm that its rows in
    // all three tables are gone and that the pane is cleared.
    ASSERT_TRUE(waitFor([&] { return model()->rowOf(b) == -1; }));
    EXPECT_EQ(count("ifoodmovimento", "COD", b), 0);
    EXPECT_EQ(count("ifooddetmovimento", "CODMOV", b), 0);
    EXPECT_EQ(count("ifoodpagamentos", "CODMOV", b), 0);
    EXPECT_EQ(view()->shownCod(), 0);
    // Neither marking nor deleting reaches any marketplace.
    for (const auto& [code, fake] : fakes_)
        EXPECT_TRUE(fake->calls().isEmpty()) << code.toStdString();
}

TEST_F(DeskWindowTest, CancellationWindowFollowsEachPlatformsRules) {
    // One case per step. An empty box or call means none is expected, and reason -1 leaves the
    // combo with nothing selected. Each expected call is "cancel", the order's CODPEDIDO and the
    // five cancellation fields, all joined by single spaces, so empty fields leave only their
    // spaces, as in "CANCEL KITCHEN_CLOSED   ".
    const struct {
        const char *platform, *menu;
        bool motiveShown; // when the window opens
        int reason;
        const char* motive;
        const char* box;  // the refusal shown, or nothing
        const char* call; // what the marketplace heard, or nothing
    } cases[] = {
        {"UE", "Cancelamento de Pedido", false, -1, "", "Tipo de cancelamento não selecionado!",
         ""},
        {"UE", "Cancelamento de Pedido", false, 1, "", "", "CANCEL KITCHEN_CLOSED   "},
        {"UE", "Recusar Pedido", false, 3, "", "", "DENY Não conseguiu integrar ao PDV!   "},
        {"AD", "Cancelamento de Pedido", true, 0, "curto",
         "Motivo deve ser maior do que 5 caracteres!", ""},
        {"AD", "Cancelamento de Pedido", true, 2, "cliente ligou", "",
         "CANCEL cliente ligou cliente ligou admin "},
        {"IF", "Cancelamento de Pedido", true, 2, "", "", "CANCEL ITEM INDISPONÍVEL   503"},
        {"GD", "Cancelamento de Pedido", true, -1, "sem motoboy",
         "Razão do cancelamento não selecionado!", ""},
        {"DM", "Recusar Pedido", true, -1, "1234567890", "", ""},
        {"DM", "Recusar Pedido", true, 0, "cliente desistiu", "",
         "DENY cliente desistiu cliente desistiu  "},
        {"MC", "Cancelamento de Pedido", true, 0, "qualquer motivo", "", ""},
    };
    QList<qlonglong> cods;
    for (const auto& c : cases)
        cods << addAcceptableOrder(c.platform);
    // Every order is an acceptable immediate one, so all of them are in the delivery list from the
    // start.
    start(static_cast<int>(cods.size()));
    // The same cancellation window object is reused for every case, so each case closes it at its
    // end.
    TfrmCancelamento* window = view()->cancelWindow();
    for (int i = 0; i < cods.size(); ++i) {
        const auto& c = cases[i];
        const QString what = QString("%1 %2 %3").arg(c.platform, c.menu).arg(i);
        const QString codPedido = entry(cods[i])->codPedido;
        showDetailsOf(cods[i]);
        triggerMenu(cods[i], c.menu);
        ASSERT_TRUE(window->isVisible()) << what.toStdString();
        EXPECT_EQ(window->windowTitle(),
                  QString("Cancelamento de Pedido plataforma: ") + c.platform);
        EXPECT_EQ(window->findChild<QLabel*>("lbCodPedido")->text(), codPedido);
        QStringList entries;
        for (int r = 0; r < window->reasons()->count(); ++r)
            entries << window->reasons()->itemText(r);
        // The window's reasons must match reasonListFor for the order's platform, entry for entry.
        EXPECT_EQ(entries, reasonListFor(c.platform).entries) << what.toStdString();
        EXPECT_EQ(window->motive()->isVisible(), c.motiveShown) << what.toStdString();

        // The reason is chosen before the motive is typed, since the choice can show or hide the
        // motive box.
        window->reasons()->setCurrentIndex(c.reason);
        window->motive()->setText(c.motive);
        const qsizetype before = fakes_[c.platform]->calls().size();
        QTest::mouseClick(window->saveButton(), Qt::LeftButton);
        settle();
        // A call is sent as a job, so the test waits for it only when one is expected. The result
        // of waitFor is not checked here; the comparison below reports a missing call.
        if (*c.call) // sent as a job
            waitFor([&] { return fakes_[c.platform]->calls().size() > before; });
        EXPECT_TRUE(window->isVisible()); // stays open
        EXPECT_EQ(boxes(), *c.box ? QStringList({c.box}) : QStringList()) << what.toStdString();
        EXPECT_EQ(fakes_[c.platform]->calls().mid(before),
                  *c.call ? QStringList({"cancel " + codPedido + " " + c.call}) : QStringList())
            << what.toStdString();
        closeBoxes();
        window->close();
    }
    // Uber Eats: the motive appears for "Outros" only.
    showDetailsOf(cods[0]);
    triggerMenu(cods[0], "Cancelamento de Pedido");
    // For UE, index 5 shows the motive box and index 0 hides it again.
    window->reasons()->setCurrentIndex(5);
    EXPECT_TRUE(window->motive()->isVisible());
    window->reasons()->setCurrentIndex(0);
    EXPECT_FALSE(window->motive()->isVisible());
}

TEST_F(DeskWindowTest, DoubleClickShowsTheLogsAndFetchesIfoodAndDeliveryDiretoOrders) {
    const qlonglong ifood = addAcceptableOrder("IF", {{"CODPEDIDO", "if-json"}});
    const qlonglong uber = addAcceptableOrder("UE", {{"CODPEDIDO", "ue-json"}});
    start(2);
    // The first argument of each signal is the platform code, which picks the tab the logs window
    // opens on.
    QSignalSpy logs(window_.get(), &TfrmInicial::orderLogsRequested);
    for (qlonglong cod : {ifood, uber}) {
        QListView* lv = list()->listView();
        const QRect rect = lv->visualRect(model()->index(model()->rowOf(cod)));
        // A double click is a press, a release and the double-click press.
        QTest::mousePress(lv->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseRelease(lv->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Both orders are double-clicked before the queued work runs.
    settle();
    // Fetching the iFood order is done asynchronously, so the test waits for the fake to hear it.
    EXPECT_TRUE(waitFor([&] { return !fakes_["IF"]->calls().isEmpty(); }));
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs.at(0).at(0).toString(), "IF"); // the logs window opens on its tab
    EXPECT_EQ(logs.at(1).at(0).toString(), "UE");
    // The IF fake is asked for the order's JSON by its CODPEDIDO. For UE, only the logs are
    // requested.
    EXPECT_EQ(fakes_["IF"]->calls(), QStringList({"json if-json"}));
    EXPECT_TRUE(fakes_["UE"]->calls().isEmpty());
}
