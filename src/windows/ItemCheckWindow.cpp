/*
 * Builds a window with two lists side by side. On the left are the order item lines whose TIPO is
 * "X"; on the right are the products whose name matches the search box. A product entry is dragged
 * as its row number under a private MIME type. The item list accepts a drop only on one of its
 * entries and then emits productDropped, which the window turns into a new shown name on the
 * product entry. Every entry gets a widget face from addEntry, and the name is later found through
 * that face's "lbNome" label.
 */
#include "windows/ItemCheckWindow.h"

#include "store/Db.h"
#include "store/Sql.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vornic {

namespace {

// Side in pixels of the square picture slot on product entries; pictures are scaled to fit it and
// keep their aspect ratio.
constexpr int kPicture = 40;

// Reads the product row a drag carries. It returns -1 when there is no MIME data, the private
// format is missing or the bytes do not parse as an integer, so callers treat any negative value
// as "not a product drag". For example, data "3" gives 3 and "abc" gives -1.
int draggedRow(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(ProductList::kMime))
        return -1;
    bool ok = false;
    const int row = mime->data(ProductList::kMime).toInt(&ok);
    return ok ? row : -1;
}

} // namespace

// Packs only the first selected entry's row, as decimal text, so row 3 becomes "3" for draggedRow
// to parse back. With nothing selected, no drag data is made.
QMimeData* ProductList::mimeData(const QList<QListWidgetItem*>& items) const {
    if (items.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(kMime, QByteArray::number(row(items.first())));
    return mime;
}

// Enter and move both check the format, so a drag from anywhere else is refused before a drop can
// happen.
void ItemDropList::dragEnterEvent(QDragEnterEvent* event) {
    if (draggedRow(event->mimeData()) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ItemDropList::dragMoveEvent(QDragMoveEvent* event) {
    if (draggedRow(event->mimeData()) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

// A drop counts only when the payload parses and the pointer is over an existing entry. Dropping
// on the empty space below the last entry is ignored. The signal carries both rows, not the
// entries themselves.
void ItemDropList::dropEvent(QDropEvent* event) {
    const int product = draggedRow(event->mimeData());
    QListWidgetItem* target = itemAt(event->position().toPoint());
    if (product < 0 || !target) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit productDropped(product, row(target));
}

TfrmConferenciaItens::TfrmConferenciaItens(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("frmConferenciaItens");
    setWindowTitle("Checagem de Itens");
    resize(820, 560);
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;

    auto* left = new QVBoxLayout;
    lbItens_ = new QLabel("Itens não localizados");
    lbItens_->setObjectName("lbItensNaoLocalizados");
    lbItens_->setCursor(Qt::PointingHandCursor);
    lbItens_->setToolTip("Clique para carregar os itens de novo");
    QFont bold = lbItens_->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    lbItens_->setFont(bold);
    // QLabel has no click signal, so the window watches the label's events itself; see
    // eventFilter.
    lbItens_->installEventFilter(this);
    items_ = new ItemDropList;
    items_->setObjectName("ListItensConnect");
    items_->setViewMode(QListView::ListMode);
    items_->setAcceptDrops(true);
    // DropOnly means the item list never starts a drag of its own entries.
    items_->setDragDropMode(QAbstractItemView::DropOnly);
    items_->setDropIndicatorShown(true);
    connect(items_, &ItemDropList::productDropped, this, &TfrmConferenciaItens::dropProductOnItem);
    left->addWidget(lbItens_);
    left->addWidget(items_, 1);

    auto* right = new QVBoxLayout;
    search_ = new QLineEdit;
    search_->setObjectName("edBuscaItens");
    search_->setPlaceholderText("Buscar produtos no Parvela");
    search_->setClearButtonEnabled(true);
    products_ = new ProductList;
    products_->setObjectName("ListItensParvela");
    products_->setViewMode(QListView::ListMode);
    // The list can only be dragged from, and ProductList::mimeData supplies the row payload.
    products_->setDragEnabled(true);
    products_->setDragDropMode(QAbstractItemView::DragOnly);
    // The entry's face shows the picture; the list itself draws none under it.
    products_->setIconSize(QSize(0, 0));
    right->addWidget(search_);
    right->addWidget(products_, 1);

    lists->addLayout(left, 1);
    lists->addLayout(right, 1);
    layout->addLayout(lists, 1);

    auto* bottom = new QHBoxLayout;
    status_ = new QLabel;
    status_->setObjectName("lbStatus");
    auto* cancel = new QPushButton("Cancelar");
    cancel->setObjectName("btCancelar");
    auto* save = new QPushButton("Salvar");
    save->setObjectName("btSalvar");
    bottom->addWidget(status_, 1);
    bottom->addWidget(cancel);
    bottom->addWidget(save);
    layout->addLayout(bottom);

    // Fast typing runs one search, once it pauses.
    searchTimer_ = new QTimer(this);
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(kSearchPauseMs);
    connect(searchTimer_, &QTimer::timeout, this, &TfrmConferenciaItens::CarregaItensParvela);
    // Each keystroke restarts the timer, so CarregaItensParvela runs kSearchPauseMs after the last
    // change: typing "pizza" quickly gives one search, not five. qOverload picks the no-argument
    // start, so the timer keeps the interval set above.
    connect(search_, &QLineEdit::textChanged, searchTimer_, qOverload<>(&QTimer::start));
}

// A mouse release on the heading reloads the item list. The event is still passed on, so nothing
// is swallowed.
bool TfrmConferenciaItens::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbItens_ && event->type() == QEvent::MouseButtonRelease)
        VerificarItens();
    return QWidget::eventFilter(watched, event);
}

// Adds a plain list item carrying the text, the cod under Qt::UserRole, the tooltip and the icon,
// then lays a widget face over it.
void TfrmConferenciaItens::addEntry(QListWidget* list, qlonglong cod, const QString& name,
                                    const QPixmap& picture, const QString& tooltip) {
    // Counted before the new entry exists: with two entries already present, the text is "item 3".
    const QString text = "item " + QString::number(list->count() + 1);
    auto* entry = new QListWidgetItem(list);
    entry->setText(text);
    entry->setData(Qt::UserRole, cod);
    if (!tooltip.isEmpty())
        entry->setToolTip(tooltip);
    if (!picture.isNull())
        entry->setIcon(QIcon(picture));

    // The entry's face: picture, "item N" and the name (lbNome), over the plain text.
    auto* face = new QWidget;
    // The filled background covers the item's own text and icon painted underneath.
    face->setAutoFillBackground(true);
    // Mouse events pass through the face to the list, so selecting and dragging still act on the
    // underlying item.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(6, 3, 6, 3);
    // Only product entries get a picture slot. Without a picture, a styled empty square keeps the
    // space so the names still line up.
    if (list == products_) {
        auto* image = new QLabel;
        image->setFixedSize(kPicture, kPicture);
        image->setAlignment(Qt::AlignCenter);
        if (!picture.isNull())
            image->setPixmap(
                picture.scaled(kPicture, kPicture, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            image->setStyleSheet("QLabel { background: #ECEFF1; border-radius: 4px; }");
        row->addWidget(image);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* number = new QLabel(text);
    number->setStyleSheet("QLabel { color: #607D8B; }");
    auto* nome = new QLabel(name);
    // dropProductOnItem and shownName find the name through this object name.
    nome->setObjectName("lbNome");
    QFont strong = nome->font();
    strong.setBold(true);
    nome->setFont(strong);
    texts->addWidget(number);
    texts->addWidget(nome);
    row->addLayout(texts, 1);
    // The item takes the face's size, so the list reserves room for the picture and the two text
    // lines.
    entry->setSizeHint(face->sizeHint());
    list->setItemWidget(entry, face);
}

// Refills the left list with one entry per detail line of type "X", joined to its order and sorted
// by order and then by line. Each tooltip names the order's short code. Updates are off during the
// refill so the list repaints once. On a DbError, the partly filled list is emptied again and only
// the status line reports the failure.
void TfrmConferenciaItens::VerificarItens() {
    items_->setUpdatesEnabled(false);
    items_->clear();
    try {
        Sql sql(db::connection(db::Role::Janela),
                "select d.COD, d.NOME, d.CODMOV, m.CODPEDIDOCURTO from ifooddetmovimento d inner "
                "join ifoodmovimento m on (m.COD = d.CODMOV) where d.TIPO=:tipo order by "
                "d.CODMOV, d.COD;");
        sql.bind(":tipo", "X").exec();
        while (sql.next())
            addEntry(items_, sql.value("COD").toLongLong(), sql.text("NOME"), QPixmap(),
                     "Pedido #" + sql.text("CODPEDIDOCURTO"));
        // With 4 lines found, for example, this reads "4 item(ns) não localizado(s)."
        setStatus(items_->count() == 0
                      ? "Nenhum item não localizado nos pedidos."
                      : QString("%1 item(ns) não localizado(s).").arg(items_->count()));
    } catch (const DbError&) {
        items_->clear();
        setStatus("Banco de dados indisponível");
    }
    items_->setUpdatesEnabled(true);
}

// Stops the timer first, so a pending timeout does not repeat this search when the method is
// called directly. The search text is wrapped in "%" so it matches anywhere in NOME, and an empty
// box lists every product.
void TfrmConferenciaItens::CarregaItensParvela() {
    searchTimer_->stop();
    products_->setUpdatesEnabled(false);
    products_->clear();
    try {
        Sql sql(db::connection(db::Role::Janela),
                "select COD, NOME, IMAGE from produtos where NOME LIKE :busca;");
        sql.bind(":busca", "%" + search_->text() + "%").exec();
        while (sql.next()) {
            QPixmap picture;
            const QByteArray bytes = sql.value("IMAGE").toByteArray();
            // An empty IMAGE column leaves a null pixmap, which addEntry draws as the placeholder
            // square.
            if (!bytes.isEmpty())
                picture.loadFromData(bytes); // unreadable: no picture
            addEntry(products_, sql.value("COD").toLongLong(), sql.text("NOME"), picture,
                     QString());
        }
        setStatus(QString("%1 produto(s) encontrado(s).").arg(products_->count()));
    } catch (const DbError&) {
        // Clearing again removes the rows added before the failure.
        products_->clear();
        setStatus("Banco de dados indisponível");
    }
    products_->setUpdatesEnabled(true);
}

// Rows out of range give null items, and the drop then does nothing. The match exists only on
// screen: the product's lbNome label takes the item entry's text, such as "item 2", while the item
// list and the database stay unchanged.
void TfrmConferenciaItens::dropProductOnItem(int productRow, int itemRow) {
    QListWidgetItem* product = products_->item(productRow);
    QListWidgetItem* item = items_->item(itemRow);
    if (!product || !item)
        return;
    if (auto* nome = products_->itemWidget(product)->findChild<QLabel*>("lbNome"))
        nome->setText(item->text());
}

// Every step tolerates absence: a bad row, an entry without a face or a face without lbNome each
// yield an empty string.
QString TfrmConferenciaItens::shownName(QListWidget* list, int row) {
    QListWidgetItem* entry = list->item(row);
    QWidget* face = entry ? list->itemWidget(entry) : nullptr;
    auto* nome = face ? face->findChild<QLabel*>("lbNome") : nullptr;
    return nome ? nome->text() : QString();
}

void TfrmConferenciaItens::setStatus(const QString& text) {
    status_->setText(text);
}

QString TfrmConferenciaItens::statusText() const {
    return status_->text();
}

} // namespace vornic
