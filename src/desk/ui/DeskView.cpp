/*
 * Puts the order desk on screen. It connects the desk's signals to the list panel, the details
 * pane and the cancel window, and turns the operator's clicks into calls queued onto the desk's
 * thread through request. Every question is asked here, before anything is queued, so the desk
 * never waits for an answer. shownCod_ follows detailsShown and detailsCleared and is the fallback
 * order for the context menu and for accept. ask_ and showBox_ start as message boxes on the main
 * window and can be replaced.
 */
#include "desk/ui/DeskView.h"

#include "app/Engine.h"
#include "desk/OrderDesk.h"
#include "desk/ui/CancelWindow.h"
#include "desk/ui/DetailsPane.h"
#include "desk/ui/OrderListModel.h"
#include "desk/ui/OrderListPanel.h"
#include "desk/ui/ShowBox.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vornic {

namespace {

// Reuses the area's layout when it has one, otherwise gives it a vertical one; margins are zeroed
// so the content fills the area.
void mount(QWidget* area, QWidget* content) {
    auto* layout = area->layout() ? area->layout() : new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

bool askYesNo(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText("Sim");
    box.button(QMessageBox::No)->setText("Não");
    // No is the default, so pressing Enter does not confirm; the button captions are set to
    // Portuguese.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

DeskView::DeskView(Engine& engine, QWidget* listArea, QWidget* detailsArea, QWidget* window)
    : QObject(window), engine_(engine), desk_(engine.desk()), window_(window) {
    list_ = new OrderListPanel;
    details_ = new DetailsPane;
    mount(listArea, list_);
    mount(detailsArea, details_);
    cancel_ = new TfrmCancelamento(window);
    ask_ = [this](const QString& title, const QString& text) {
        return askYesNo(window_, title, text);
    };
    showBox_ = [this](const QString& title, const QString& text, const QString& kind) {
        ShowBox(window_, text, title, kind);
    };

    connect(&desk_, &OrderDesk::listRebuilt, list_, &OrderListPanel::showEntries);
    connect(&desk_, &OrderDesk::entryAdded, list_, &OrderListPanel::addEntry);
    connect(&desk_, &OrderDesk::entryStatusChanged, list_, &OrderListPanel::setEntryStatus);
    // While the marketplace has not answered, the entry says it is being accepted.
    connect(&desk_, &OrderDesk::entryAccepting, list_,
            [this](qlonglong cod) { list_->setEntryAccepting(cod, true); });
    // The outcome flag is dropped here: the "being accepted" mark clears whether or not the
    // marketplace confirmed.
    connect(&desk_, &OrderDesk::acceptFinished, list_,
            [this](qlonglong cod) { list_->setEntryAccepting(cod, false); });
    connect(&desk_, &OrderDesk::entryRemoved, list_, &OrderListPanel::removeEntry);
    connect(&desk_, &OrderDesk::scheduledAlert, list_, &OrderListPanel::showScheduledAlert);
    connect(&desk_, &OrderDesk::detailsShown, this, &DeskView::showDetails);
    connect(&desk_, &OrderDesk::detailsCleared, this, &DeskView::clearDetails);
    connect(&desk_, &OrderDesk::boxRequested, this,
            [this](const QString& title, const QString& text, const QString& kind) {
                showBox_(title, text, kind);
            });

    connect(list_, &OrderListPanel::viewRequested, this, [this](const QString& view) {
        request([&desk = desk_, view] { desk.ListaPedidos(view); });
    });
    connect(list_, &OrderListPanel::entryChosen, this, &DeskView::choose);
    // A double click queues the JSON view and also asks for the logs window. The platform is empty
    // when the model has no entry for that code.
    connect(list_, &OrderListPanel::entryOpened, this, [this](qlonglong cod) {
        request([&desk = desk_, cod] { desk.MostrarJsonPedido(cod); });
        const int row = list_->model()->rowOf(cod);
        const OrderEntry* entry = list_->model()->entryAt(row);
        emit orderLogsRequested(entry ? entry->plataforma : QString());
    });
    connect(list_, &OrderListPanel::contextMenuRequested, this,
            [this](qlonglong cod, const QPoint& at) { contextMenuFor(cod)->popup(at); });
    connect(details_, &DetailsPane::acceptClicked, this, &DeskView::acceptSelected);
    connect(cancel_, &TfrmCancelamento::cancelRequested, this,
            [this](qlonglong cod, const QString& codPedido, const QString& platform,
                   const CancelRequest& r) {
                request([&desk = desk_, cod, codPedido, platform, r] {
                    desk.CancelarPedido(cod, codPedido, platform, r);
                });
            });
}

// Queued, so the call returns at once and the lambda runs later on the desk's thread. The callers
// capture the desk by reference and everything else by value.
template <typename F> void DeskView::request(F f) {
    QMetaObject::invokeMethod(&desk_, std::move(f), Qt::QueuedConnection);
}

void DeskView::choose(qlonglong cod) {
    // Also for the order shown: its details are read again and the new-order sound stops.
    request([&desk = desk_, cod] { desk.DetalhesPedido(cod); });
}

void DeskView::showDetails(const OrderDetails& d) {
    // A missing order resets shownCod_ to 0, which disables the menu's actions and makes accept
    // refuse until another order is shown.
    shownCod_ = d.found ? d.cod : 0;
    details_->showDetails(d);
    if (d.found)
        cancel_->setOrder(d.cod, d.codPedido, d.plataforma);
}

void DeskView::clearDetails() {
    shownCod_ = 0;
    details_->clear();
}

QMenu* DeskView::contextMenuFor(qlonglong cod) {
    // Code 0 means the order shown; when that is 0 too, every action is disabled.
    const qlonglong target = cod ? cod : shownCod_;
    if (!menu_)
        menu_ = new QMenu(window_);
    // One menu is reused. clear drops the previous popup's actions and their connections, so each
    // action runs only for the current target.
    menu_->clear();
    const struct {
        const char* caption;
        std::function<void()> run;
    } items[] = {
        {"Marcar como Integrado ao Parvela", [this, target] { markIntegrated(target); }},
        {"Cancelamento de Pedido", [this, target] { openCancellation(target, "CANCEL"); }},
        {"Recusar Pedido", [this, target] { openCancellation(target, "DENY"); }},
        {"Deletar pedido selecionado", [this, target] { deleteOrder(target); }},
    };
    for (const auto& item : items) {
        QAction* action = menu_->addAction(item.caption);
        action->setEnabled(target != 0);
        connect(action, &QAction::triggered, this, item.run);
    }
    return menu_;
}

void DeskView::acceptSelected() {
    const OrderEntry* selected = list_->selectedEntry();
    const qlonglong cod = selected ? selected->cod : shownCod_;
    // Accept is refused unless an order is shown, even when the list has a selection. When both
    // exist, the selected entry wins over the shown one.
    if (cod == 0 || shownCod_ == 0) {
        showBox_("Vornic", kNoOrder, "!");
        return;
    }
    // The question is asked on the window's thread, and only a Yes queues the accept as a hand
    // accept (automatic false).
    if (!ask_("Confirmação", "Confirma aprovação do pedido?"))
        return;
    request([&desk = desk_, cod] { desk.AceitarPedido(cod, false); });
}

void DeskView::markIntegrated(qlonglong cod) {
    if (cod)
        request([&desk = desk_, cod] { desk.MarcarIntegrado(cod); });
}

void DeskView::openCancellation(qlonglong cod, const QString& acao) {
    if (!cod)
        return;
    // For an order that is in the list, its own number and platform are used. Otherwise the window
    // keeps what setOrder last received from the details pane.
    if (const OrderListModel* model = list_->model(); model->rowOf(cod) >= 0) {
        const OrderEntry* e = model->entryAt(model->rowOf(cod));
        cancel_->setOrder(cod, e->codPedido, e->plataforma);
    }
    cancel_->showFor(acao);
}

void DeskView::deleteOrder(qlonglong cod) {
    // No code, or a No answer, queues nothing.
    if (!cod || !ask_("Deletar Pedido", "Deseja deletar o pedido selecionado?"))
        return;
    request([&desk = desk_, cod] { desk.DeletarPedido(cod); });
}

} // namespace vornic
