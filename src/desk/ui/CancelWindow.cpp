/*
 * Builds the cancel-or-refuse dialog in code and leaves every marketplace rule to the CancelRules
 * functions: reasonListFor fills the reasons, motiveFieldOnShow and motiveFieldAfterChoice show or
 * hide the free-text motive, and DecideCancel judges Save. setOrder has to come before showFor,
 * because showFor reads Plataforma and CodPedido. An accepted request leaves only through
 * cancelRequested.
 */
#include "desk/ui/CancelWindow.h"

#include "desk/CancelRules.h"
#include "desk/ui/ShowBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vornic {

TfrmCancelamento::TfrmCancelamento(QWidget* parent) : QDialog(parent) {
    // Registering CancelRequest lets cancelRequested carry it through queued connections.
    qRegisterMetaType<vornic::CancelRequest>();
    setObjectName("frmCancelamento");
    // Non-modal: showFor returns at once and the main window stays usable while this one is open.
    setModal(false);
    resize(480, 200);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    lbCodPedido_ = new QLabel;
    lbCodPedido_->setObjectName("lbCodPedido");
    lbCodPedido_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = lbCodPedido_->font();
    bold.setBold(true);
    lbCodPedido_->setFont(bold);
    cbMotivos_ = new QComboBox;
    cbMotivos_->setObjectName("cbMotivos");
    cbMotivos_->setPlaceholderText("Selecione o motivo");
    edMotivo_ = new QLineEdit;
    edMotivo_->setObjectName("edMotivo");
    edMotivo_->setPlaceholderText("Descreva o motivo");
    lbMotivo_ = new QLabel("Motivo:");
    form->addRow("Pedido:", lbCodPedido_);
    form->addRow("Razão:", cbMotivos_);
    form->addRow(lbMotivo_, edMotivo_);
    layout->addLayout(form);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    btSalvar_ = new QPushButton("Salvar");
    btSalvar_->setObjectName("btSalvar");
    btCancelar_ = new QPushButton("Cancelar");
    btCancelar_->setObjectName("btCancelar");
    buttons->addStretch(1);
    buttons->addWidget(btSalvar_);
    buttons->addWidget(btCancelar_);
    layout->addLayout(buttons);

    connect(btSalvar_, &QPushButton::clicked, this, &TfrmCancelamento::btSalvarClick);
    connect(btCancelar_, &QPushButton::clicked, this, &QDialog::close);
    connect(cbMotivos_, &QComboBox::currentIndexChanged, this, &TfrmCancelamento::reasonChanged);
}

void TfrmCancelamento::setOrder(qlonglong cod, const QString& codPedido,
                                const QString& plataforma) {
    Cod = cod;
    CodPedido = codPedido;
    Plataforma = plataforma;
}

void TfrmCancelamento::showFor(const QString& acao) {
    Acao = acao;
    setWindowTitle("Cancelamento de Pedido plataforma: " + Plataforma);
    lbCodPedido_->setText(CodPedido);
    const ReasonList& list = reasonListFor(Plataforma);
    {
        // The blocker keeps clear, addItems and the reset to -1 from firing reasonChanged, which
        // would otherwise set the motive field from an empty choice before motiveFieldOnShow
        // decides.
        const QSignalBlocker quiet(cbMotivos_);
        cbMotivos_->clear();
        cbMotivos_->addItems(list.entries);
        // Index -1 leaves no reason chosen, so the placeholder shows and DecideCancel later sees
        // -1 if the operator picks nothing.
        cbMotivos_->setCurrentIndex(-1);
    }
    edMotivo_->clear();
    const MotiveField field = motiveFieldOnShow(Plataforma);
    // With Unchanged, the motive field keeps whatever visibility the previous order left it with.
    if (field != MotiveField::Unchanged) {
        edMotivo_->setVisible(field == MotiveField::Shown);
        lbMotivo_->setVisible(field == MotiveField::Shown);
    }
    // raise and activateWindow bring the window to the front when it was already open for another
    // order.
    show();
    raise();
    activateWindow();
}

void TfrmCancelamento::reasonChanged() {
    const bool shown = motiveFieldAfterChoice(Plataforma, cbMotivos_->currentText());
    edMotivo_->setVisible(shown);
    lbMotivo_->setVisible(shown);
}

void TfrmCancelamento::btSalvarClick() {
    const CancelOutcome outcome =
        DecideCancel({Plataforma, Acao, cbMotivos_->currentIndex(), edMotivo_->text()});
    switch (outcome.kind) {
    case CancelOutcome::Refuse:
        ShowBox(this, outcome.message, windowTitle(), "!");
        break;
    case CancelOutcome::Send:
        emit cancelRequested(Cod, CodPedido, Plataforma, outcome.request);
        break;
    // Nothing shows no box and sends no request.
    case CancelOutcome::Nothing:
        break;
    }
}

} // namespace vornic
