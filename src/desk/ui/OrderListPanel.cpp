/*
 * Puts the order list model behind a list view with the custom delegate, under a header with a
 * title, two view buttons and a callout label. The view_ field is "E" or "A"; it decides the title
 * and which button shows. Selection changes and clicks on the current row both go through
 * choose(), which emits entryChosen. The selecting_ flag silences choose() while the panel moves
 * the highlight itself in select() and removeEntry(). Double clicks and context menu requests are
 * turned into order codes for the owner.
 */
#include "desk/ui/OrderListPanel.h"

#include "desk/ui/OrderEntryDelegate.h"
#include "desk/ui/OrderListModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace vornic {

namespace {

// The view buttons share this style and a pointing-hand cursor.
QPushButton* viewButton(const QString& text, const QString& name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        "QPushButton { background: #37474F; color: white; border: none; border-radius: 6px; "
        "padding: 6px 10px; font-weight: bold; } QPushButton:hover { background: #546E7A; }");
    return button;
}

} // namespace

OrderListPanel::OrderListPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("OrderListPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    callout_ = new QLabel;
    callout_->setObjectName("lbAlertaAgendamento");
    callout_->setStyleSheet("background: #FFF59D; color: #5D4037; padding: 6px; "
                            "font-weight: bold;");
    // The callout starts hidden; showScheduledAlert() or holding a view button brings it up.
    callout_->hide();
    layout->addWidget(buildHeader());
    layout->addWidget(callout_);

    model_ = new OrderListModel(this);
    list_ = new QListView;
    list_->setObjectName("lvPedidos");
    list_->setModel(model_);
    // The delegate is parented to the list, so it is deleted with it.
    list_->setItemDelegate(new OrderEntryDelegate(list_));
    // Uniform sizes match the delegate's fixed row height and spare the view from measuring each
    // row.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMinimumWidth(330);
    layout->addWidget(list_, 1);

    // A click on another entry moves the highlight, which chooses it; a click on the entry
    // already highlighted moves nothing and is seen by the filter.
    list_->viewport()->installEventFilter(this);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { choose(current); });
    // A double click on empty space gives an invalid row, entryAt() returns null and nothing is
    // emitted.
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const OrderEntry* e = model_->entryAt(index.row()))
            emit entryOpened(e->cod);
    });
    // A right click on empty space sends code 0; the position is mapped to screen coordinates for
    // placing a menu.
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
        const OrderEntry* e = entryAt(pos);
        emit contextMenuRequested(e ? e->cod : 0, list_->viewport()->mapToGlobal(pos));
    });
}

QWidget* OrderListPanel::buildHeader() {
    auto* header = new QWidget;
    header->setObjectName("listHeader");
    header->setStyleSheet("#listHeader { background: #ECEFF1; }");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    title_ = new QLabel(kDeliveryTitle);
    title_->setObjectName("lbTituloLista");
    QFont font = title_->font();
    font.setPointSize(13);
    font.setBold(true);
    title_->setFont(font);
    btAgendados_ = viewButton("Ver agendados", "btPedidosAgendados");
    btEntrega_ = viewButton("Ver entregas", "btPedidosEntrega");
    // Only the button for the other view shows, and the list starts in view "E".
    btEntrega_->hide();
    row->addWidget(title_, 1);
    row->addWidget(btAgendados_);
    row->addWidget(btEntrega_);
    for (QPushButton* button : {btAgendados_, btEntrega_}) {
        // Holding a view button shows the callout about scheduled orders, when there is news.
        connect(button, &QPushButton::pressed, callout_,
                [this] { callout_->setVisible(!callout_->text().isEmpty()); });
        connect(button, &QPushButton::released, callout_, &QLabel::hide);
    }
    // Each button switches to its own view and so hides itself.
    connect(btAgendados_, &QPushButton::clicked, this, [this] { switchView("A"); });
    connect(btEntrega_, &QPushButton::clicked, this, [this] { switchView("E"); });
    return header;
}

// Any value other than "A" becomes "E". The list empties at once and viewRequested asks for the
// new entries, which showEntries() then fills in.
void OrderListPanel::switchView(const QString& view) {
    view_ = view == "A" ? "A" : "E";
    title_->setText(view_ == "A" ? kScheduledTitle : kDeliveryTitle);
    model_->setEntries({});
    btAgendados_->setVisible(view_ == "E");
    btEntrega_->setVisible(view_ == "A");
    emit viewRequested(view_);
}

void OrderListPanel::showEntries(const QString& view, const QList<OrderEntry>& entries) {
    // The selected code is taken before the reset and highlighted again through select(), which
    // does not emit entryChosen; code 0 stands for nothing selected.
    const qlonglong keep = selectedEntry() ? selectedEntry()->cod : 0;
    // If the entries come for the other view, the title and buttons change without emitting
    // viewRequested.
    if (view != view_) {
        // Rebuilt by the Engine in the other view (the list follows the desk).
        view_ = view;
        title_->setText(view_ == "A" ? kScheduledTitle : kDeliveryTitle);
        btAgendados_->setVisible(view_ == "E");
        btEntrega_->setVisible(view_ == "A");
    }
    model_->setEntries(entries);
    if (keep)
        select(keep);
}

void OrderListPanel::addEntry(const OrderEntry& entry) {
    // New entries go on top, and an entry with the same code moves instead of appearing twice.
    model_->prepend(entry);
}

void OrderListPanel::setEntryStatus(qlonglong cod, const QString& status, const QByteArray& icon) {
    model_->setStatus(cod, status, icon);
}

void OrderListPanel::setEntryAccepting(qlonglong cod, bool accepting) {
    model_->setAccepting(cod, accepting);
}

void OrderListPanel::removeEntry(qlonglong cod) {
    // The neighbour that inherits the highlight is not chosen: the operator picks the next one.
    const OrderEntry* current = model_->entryAt(list_->currentIndex().row());
    const bool wasCurrent = current && current->cod == cod;
    // selecting_ stays raised across the removal because the view moves the current index to a
    // neighbour, and currentChanged would otherwise call choose().
    selecting_ = true;
    model_->remove(cod);
    // Clearing the selection model also clears the current index, so no neighbour stays
    // highlighted.
    if (wasCurrent)
        list_->selectionModel()->clear();
    selecting_ = false;
}

void OrderListPanel::showScheduledAlert(bool scheduled) {
    // Both texts are set, but the callout shows by itself only when there are scheduled orders;
    // the other text appears only while a view button is held.
    callout_->setText(scheduled ? "Há pedidos agendados." : "Não há pedidos agendados.");
    callout_->setVisible(scheduled);
}

const OrderEntry* OrderListPanel::selectedEntry() const {
    // Under single selection at most one index is selected; the first is used.
    const QModelIndexList rows = list_->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : model_->entryAt(rows.first().row());
}

const OrderEntry* OrderListPanel::entryAt(const QPoint& viewportPos) const {
    return model_->entryAt(list_->indexAt(viewportPos).row());
}

void OrderListPanel::select(qlonglong cod) {
    const int row = model_->rowOf(cod);
    // A code not in the list is ignored.
    if (row < 0)
        return;
    selecting_ = true;
    list_->setCurrentIndex(model_->index(row));
    selecting_ = false;
}

bool OrderListPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only a left press on the current row is handled here; any other press moves the current
    // index and reaches choose() through currentChanged.
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(press->position().toPoint());
        if (press->button() == Qt::LeftButton && index.isValid() && index == list_->currentIndex())
            choose(index);
    }
    // The event is never consumed, so the view still handles the press normally.
    return QWidget::eventFilter(watched, event);
}

void OrderListPanel::choose(const QModelIndex& index) {
    // While the panel moves the highlight itself, nothing is emitted.
    if (selecting_)
        return;
    if (const OrderEntry* e = model_->entryAt(index.row()))
        emit entryChosen(e->cod);
}

} // namespace vornic
