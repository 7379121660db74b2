#pragma once
// TfrmCancelamento: the reason each marketplace wants to cancel or refuse an order. "Salvar"
// checks the fields and hands the request to the desk; the window stays open.

#include "connectors/Connector.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vornic {

class TfrmCancelamento : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCancelamento(QWidget* parent = nullptr);

    // The order the details pane shows.
    void setOrder(qlonglong cod, const QString& codPedido, const QString& plataforma);
    // Opens the window for "CANCEL" or "DENY" on the order set above.
    void showFor(const QString& acao);

    qlonglong Cod = 0;
    QString CodPedido, Plataforma, Acao;

    QComboBox* reasons() const { return cbMotivos_; }
    QLineEdit* motive() const { return edMotivo_; }
    QPushButton* saveButton() const { return btSalvar_; }

public slots:
    void btSalvarClick();

signals:
    void cancelRequested(qlonglong cod, const QString& codPedido, const QString& plataforma,
                         const vornic::CancelRequest& request);

private:
    void reasonChanged();

    QLabel* lbCodPedido_ = nullptr;
    QComboBox* cbMotivos_ = nullptr;
    QLineEdit* edMotivo_ = nullptr;
    QLabel* lbMotivo_ = nullptr;
    QPushButton* btSalvar_ = nullptr;
    QPushButton* btCancelar_ = nullptr;
};

} // namespace vornic

Q_DECLARE_METATYPE(vornic::CancelRequest)
