#pragma once
// The right side of the main window: the shown order's customer, delivery, items, payments and
// totals, with the accept buttons under them.

#include "desk/DeskData.h"

#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vornic {

class DetailsPane : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList kColumns{"Quant.", "Itens",    "Obs.",           "V. Unit.",
                                             "Preço",  "Cód. Pdv", "Item do Parvela"};

    explicit DetailsPane(QWidget* parent = nullptr);

    void showDetails(const OrderDetails& details); // DetalhesPedido
    void clear();                                  // LimparCampos
    // The auto-accept switch sits beside the accept button.
    void addAcceptButton(QWidget* button);

    QPushButton* acceptButton() const { return btAceitar_; }
    QTableWidget* items() const { return items_; }
    QPlainTextEdit* notes() const { return notes_; }
    QPlainTextEdit* payments() const { return payments_; }

signals:
    void acceptClicked();

private:
    QLabel* label(const QString& name, int pointSize = 10, bool bold = false);
    QWidget* buildHeader();
    QWidget* buildCustomer();
    QWidget* buildTotals();
    QWidget* buildButtons();

    QLabel *lbNumPedido_, *lbDataHora_, *lbTipoCliente_, *lbTipoEntrega_;
    QLabel *lbNome_, *lbFone_, *lbEndereco_, *lbBairro_, *lbReferencia_;
    QLabel *lbSubTotal_, *lbTaxaEntrega_, *lbDescontos_, *lbTotalPagar_, *lbTroco_;
    QPlainTextEdit* notes_ = nullptr;
    QPlainTextEdit* payments_ = nullptr;
    QTableWidget* items_ = nullptr;
    QPushButton* btAceitar_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace vornic
