#pragma once
// TfrmConferenciaItens ("Checagem de Itens"): the item lines of the live orders whose product
// the point of sale does not know (TIPO "X") beside a name search over its products; dropping a
// product on an item shows the match on screen only. Nothing is written: the point of sale has
// no table for such a match. Both lists are short reads on the window's own connection.

#include <QListWidget>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

namespace vornic {

// The product list: its entries are dragged as their row.
class ProductList : public QListWidget {
    Q_OBJECT
public:
    static constexpr const char* kMime = "application/x-vornic-produto";
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return {kMime}; }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

// The item list: accepts a product dropped on one of its entries.
class ItemDropList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

signals:
    void productDropped(int productRow, int itemRow);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TfrmConferenciaItens : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchPauseMs = 200;

    explicit TfrmConferenciaItens(QWidget* parent = nullptr);

    // VerificarItens: the "X" lines of every live order, in order.
    void VerificarItens();
    // CarregaItensParvela: the products whose name has the search text ("%" and "_" are
    // wildcards, as they always were).
    void CarregaItensParvela();
    // The drop rule: the product entry shows the item entry's text as its name.
    void dropProductOnItem(int productRow, int itemRow);

    // The name an entry shows (its lbNome label).
    static QString shownName(QListWidget* list, int row);
    QString statusText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addEntry(QListWidget* list, qlonglong cod, const QString& name, const QPixmap& picture,
                  const QString& tooltip);
    void setStatus(const QString& text);

    QLabel* lbItens_ = nullptr;
    ItemDropList* items_ = nullptr;
    ProductList* products_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTimer* searchTimer_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace vornic
