/*
 * Builds the order details view from selectable labels, two read-only memo boxes and an item
 * table, and fills them from an OrderDetails value. The constructor assembles the header, customer
 * block, notes, item grid, payments and totals in that order, then calls clear() so a new pane
 * starts blank with zeroed totals. showDetails() always clears first, so a field the new order
 * leaves empty never keeps the previous order's text, and an order that was not found leaves the
 * pane cleared. The accept button's click is re-emitted as acceptClicked, and addAcceptButton()
 * adds widgets to the same row, which exists only after buildButtons() has run.
 */
#include "desk/ui/DetailsPane.h"

#include "desk/DeskFormat.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vornic {

namespace {

// Drops the parts that are blank after trimming and joins the trimmed rest, so a missing piece
// leaves no dangling separator. For example, {"Rua A", "", " 12 "} with ", " gives "Rua A, 12". If
// every part is blank, the result is an empty string.
QString joined(const QStringList& parts, const QString& separator) {
    QStringList kept;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    return kept.join(separator);
}

// The height is fixed, so longer text scrolls inside the box instead of growing the pane; the text
// is 11 pt and cannot be edited.
QPlainTextEdit* memo(const QString& name, int height) {
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFixedHeight(height);
    QFont font = edit->font();
    font.setPointSize(11);
    edit->setFont(font);
    return edit;
}

// A static caption with its own text colour; no member keeps it, so clear() never touches it.
QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet("color: #607D8B;");
    return label;
}

// The customer-type and delivery-type tags: hidden while empty.
void setTag(QLabel* tag, const QString& text) {
    tag->setText(text);
    // An empty tag is hidden rather than left as an empty padded badge in the header row.
    tag->setVisible(!text.isEmpty());
}

} // namespace

DetailsPane::DetailsPane(QWidget* parent) : QWidget(parent) {
    setObjectName("DetailsPane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(buildHeader());
    layout->addWidget(buildCustomer());
    layout->addWidget(caption("Observações"));
    // notes_ is created between the builders so it lands below the customer block in layout order.
    notes_ = memo("MemoReferencia", 92);
    layout->addWidget(notes_);

    // The column count and the header titles both come from kColumns; showDetails() fills seven
    // cells per row, which has to match its size.
    items_ = new QTableWidget(0, static_cast<int>(kColumns.size()));
    items_->setObjectName("gridItens");
    items_->setHorizontalHeaderLabels(kColumns);
    items_->verticalHeader()->hide();
    // Cells cannot be edited and clicks select whole rows: the table only displays.
    items_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    items_->setSelectionBehavior(QAbstractItemView::SelectRows);
    items_->setAlternatingRowColors(true);
    auto* header = items_->horizontalHeader();
    // Every column fits its content except column 1 (the item name), which takes the remaining
    // width.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(items_, 1);

    auto* bottom = new QHBoxLayout;
    auto* paymentsBox = new QVBoxLayout;
    paymentsBox->addWidget(caption("Pagamentos"));
    payments_ = memo("MemoPagamentos", 100);
    paymentsBox->addWidget(payments_);
    // In the bottom row, payments get three parts of the width and the totals box gets two.
    bottom->addLayout(paymentsBox, 3);
    bottom->addWidget(buildTotals(), 2);
    layout->addLayout(bottom);
    layout->addWidget(buildButtons());
    // clear() must run after every builder: it dereferences each label, both memos and the table,
    // and writes the zero amount into the totals.
    clear();
}

// Each value label can be selected with the mouse for copying; the caller picks the point size and
// the weight.
QLabel* DetailsPane::label(const QString& name, int pointSize, bool bold) {
    auto* l = new QLabel;
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = l->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    l->setFont(font);
    return l;
}

// Two rows. The first holds the order number beside its caption. The second holds the date and
// time on the left, and the stretch pushes the two tags to the right.
QWidget* DetailsPane::buildHeader() {
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->addWidget(caption("Pedido"));
    lbNumPedido_ = label("lbNumPedido", 15, true);
    // Marketplace ids can be long: they may be cut, never widen the window.
    lbNumPedido_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(lbNumPedido_, 1);
    rows->addLayout(top);
    auto* second = new QHBoxLayout;
    lbDataHora_ = label("lbDataHora", 11);
    second->addWidget(lbDataHora_);
    second->addStretch(1);
    // Both tags are styled as padded, rounded badges; setTag() hides them while they are empty.
    lbTipoCliente_ = label("lbTipoCliente", 10, true);
    lbTipoCliente_->setStyleSheet("background: #1565C0; color: white; padding: 3px 8px; "
                                  "border-radius: 4px;");
    lbTipoEntrega_ = label("lbTipoEntrega", 10, true);
    lbTipoEntrega_->setStyleSheet("background: #EF6C00; color: white; padding: 3px 8px; "
                                  "border-radius: 4px;");
    second->addWidget(lbTipoCliente_);
    second->addWidget(lbTipoEntrega_);
    rows->addLayout(second);
    return box;
}

// A four-column grid: captions go in columns 0 and 2, values in columns 1 and 3. The address,
// district line and reference span columns 1 to 3, and column 1 alone stretches.
QWidget* DetailsPane::buildCustomer() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    lbNome_ = label("lbNome", 12, true);
    lbFone_ = label("lbFone", 11);
    lbEndereco_ = label("lbEndereco", 11);
    lbBairro_ = label("lbBairro", 11);
    lbReferencia_ = label("lbReferencia", 11);
    lbEndereco_->setWordWrap(true);
    lbReferencia_->setWordWrap(true);
    lbBairro_->setWordWrap(true);
    lbNome_->setWordWrap(true);
    grid->addWidget(caption("Cliente"), 0, 0);
    grid->addWidget(lbNome_, 0, 1);
    grid->addWidget(caption("Telefone"), 0, 2);
    grid->addWidget(lbFone_, 0, 3);
    grid->addWidget(caption("Endereço"), 1, 0);
    grid->addWidget(lbEndereco_, 1, 1, 1, 3);
    // The district line has no caption of its own; it sits in row 2, under the address.
    grid->addWidget(lbBairro_, 2, 1, 1, 3);
    grid->addWidget(caption("Referência"), 3, 0);
    grid->addWidget(lbReferencia_, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    return box;
}

// The #totals selector keeps the background and rounded corners on this box only, not on its child
// labels.
QWidget* DetailsPane::buildTotals() {
    auto* box = new QWidget;
    box->setObjectName("totals");
    box->setStyleSheet("#totals { background: #F5F5F5; border-radius: 6px; }");
    auto* form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight);
    form->setContentsMargins(10, 6, 10, 6);
    lbSubTotal_ = label("lbSubTotal", 11);
    lbTaxaEntrega_ = label("lbTaxaEntrega", 11);
    lbDescontos_ = label("lbDescontos", 11);
    lbTotalPagar_ = label("lbTotalPagar", 14, true);
    lbTroco_ = label("lbTroco", 11);
    // The amounts are right-aligned so their digits line up in the form.
    for (QLabel* value : {lbSubTotal_, lbTaxaEntrega_, lbDescontos_, lbTotalPagar_, lbTroco_})
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow("Sub-total:", lbSubTotal_);
    form->addRow("Taxa de entrega:", lbTaxaEntrega_);
    form->addRow("Descontos:", lbDescontos_);
    form->addRow("Total a pagar:", lbTotalPagar_);
    form->addRow("Troco:", lbTroco_);
    return box;
}

// buttons_ is kept so addAcceptButton() can add to this row later; the accept button takes all
// spare width with stretch 1.
QWidget* DetailsPane::buildButtons() {
    auto* box = new QWidget;
    buttons_ = new QHBoxLayout(box);
    buttons_->setContentsMargins(0, 4, 0, 0);
    btAceitar_ = new QPushButton("Aceitar Pedido");
    btAceitar_->setObjectName("btAceitar");
    btAceitar_->setMinimumHeight(40);
    btAceitar_->setCursor(Qt::PointingHandCursor);
    btAceitar_->setStyleSheet("QPushButton { background: #2E7D32; color: white; font-size: 14pt; "
                              "font-weight: bold; border-radius: 6px; padding: 4px 24px; }"
                              "QPushButton:hover { background: #388E3C; }");
    buttons_->addWidget(btAceitar_, 1);
    // The click is forwarded as the pane's own acceptClicked signal.
    connect(btAceitar_, &QPushButton::clicked, this, &DetailsPane::acceptClicked);
    return box;
}

// The added widget gets the accept button's minimum height and goes to its right with no stretch.
void DetailsPane::addAcceptButton(QWidget* button) {
    button->setMinimumHeight(40);
    buttons_->addWidget(button);
}

void DetailsPane::showDetails(const OrderDetails& d) {
    clear();
    if (!d.found)
        return;
    lbNumPedido_->setText(d.numero);
    // The tooltip carries the full number because the label may be cut off.
    lbNumPedido_->setToolTip(d.numero);
    lbDataHora_->setText(d.dataHora);
    setTag(lbTipoCliente_, d.tipoCliente);
    setTag(lbTipoEntrega_, d.tipoEntrega);
    lbNome_->setText(d.nome);
    lbFone_->setText(d.fone);
    // The address is built in two steps: "Rua A" and "12" become "Rua A, 12", then the complement
    // is added with " - ", giving "Rua A, 12 - Apto 3". Any empty part disappears together with
    // its separator.
    const QString street = joined({d.endereco, d.numeroEndereco}, ", ");
    lbEndereco_->setText(joined({street, d.complemento}, " - "));
    // The postcode gets the "CEP " prefix only when present. For example, bairro "Centro", cidade
    // "Lima" and an empty cep give "Centro - Lima".
    lbBairro_->setText(joined({d.bairro, d.cidade, d.cep.isEmpty() ? "" : "CEP " + d.cep}, " - "));
    lbReferencia_->setText(d.referencia);
    // Notes and payments are shown one entry per line.
    notes_->setPlainText(d.notas.join('\n'));
    payments_->setPlainText(d.pagamentos.join('\n'));
    lbSubTotal_->setText(d.subTotal);
    lbTaxaEntrega_->setText(d.taxaEntrega);
    lbDescontos_->setText(d.descontos);
    lbTotalPagar_->setText(d.totalPagar);
    lbTroco_->setText(d.troco);

    // The row count is set once, then every cell is created; setItem() gives the table ownership
    // of each item.
    items_->setRowCount(static_cast<int>(d.itens.size()));
    for (int row = 0; row < d.itens.size(); ++row) {
        const ItemLine& item = d.itens[row];
        // The cell order follows kColumns: quantity, item, obs, unit price, price, PDV code, and
        // the last column.
        const QStringList cells{item.quant, item.itens,  item.obs,        item.unitario,
                                item.preco, item.codPdv, item.itemParvela};
        for (int column = 0; column < cells.size(); ++column) {
            auto* cell = new QTableWidgetItem(cells[column]);
            // The numeric columns 0, 3 and 4 are right-aligned.
            if (column == 0 || column == 3 || column == 4)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The item name is bold except on lines flagged complemento.
            if (!item.complemento && column == 1) {
                QFont bold = cell->font();
                bold.setBold(true);
                cell->setFont(bold);
            }
            // Column 5 gets a distinct text colour on lines flagged semCodigo.
            if (item.semCodigo && column == 5)
                cell->setForeground(QColor("#C62828"));
            items_->setItem(row, column, cell);
        }
    }
}

void DetailsPane::clear() {
    for (QLabel* l :
         {lbNumPedido_, lbDataHora_, lbNome_, lbFone_, lbEndereco_, lbBairro_, lbReferencia_})
        l->clear();
    setTag(lbTipoCliente_, {});
    setTag(lbTipoEntrega_, {});
    notes_->clear();
    payments_->clear();
    // Each total shows groupedNumber(0, 2) instead of going blank, so a cleared pane reads as zero
    // amounts while the other labels are empty.
    for (QLabel* total : {lbSubTotal_, lbTaxaEntrega_, lbDescontos_, lbTotalPagar_, lbTroco_})
        total->setText(groupedNumber(0, 2));
    // The rows go too: a cleared pane shows no line of the previous order.
    items_->setRowCount(0);
}

} // namespace vornic
