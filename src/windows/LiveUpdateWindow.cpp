/*
 * Shows an available update, then its download progress, in a non-modal dialog with two stacked
 * pages: version and description first, then status and progress bar. LiveUpdater signals drive
 * the pages. ATUALIZAR sets busy_ and queues LiveUpdater::Atualizar. While busy_ is set, closing,
 * Escape and new update notices are all refused, and only showFailure clears it.
 */
#include "windows/LiveUpdateWindow.h"

#include "app/LiveUpdater.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <limits>

namespace vornic {

namespace {

// QProgressBar holds int values, so byte counts are clamped: a total of 3,000,000,000 becomes
// 2147483647, and any done value past that keeps the bar full.
int barValue(qint64 bytes) {
    return static_cast<int>(std::min<qint64>(bytes, std::numeric_limits<int>::max()));
}

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(15);
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

TfrmLiveUpdate::TfrmLiveUpdate(LiveUpdater& updater, QWidget* parent)
    : QDialog(parent), updater_(updater) {
    setObjectName("frmLiveUpdate");
    setWindowTitle("Live Update");
    setModal(false);
    resize(520, 400);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    pages_ = new QStackedWidget;
    pages_->setObjectName("pages");
    pages_->addWidget(buildEtapa1());
    pages_->addWidget(buildEtapa2());
    layout->addWidget(pages_, 1);

    auto* buttons = new QHBoxLayout;
    btClose_ = new QPushButton("Fechar");
    btClose_->setObjectName("btClose");
    btClose_->setMinimumHeight(36);
    btAtualizar_ = new QPushButton("ATUALIZAR");
    btAtualizar_->setObjectName("btAtualizar");
    btAtualizar_->setMinimumHeight(36);
    btAtualizar_->setMinimumWidth(140);
    btAtualizar_->setStyleSheet("QPushButton { background: #008000; color: white; font-weight: "
                                "bold; border-radius: 4px; padding: 4px 16px; }"
                                "QPushButton:disabled { background: #9E9E9E; }");
    btAtualizar_->setDefault(true);
    buttons->addWidget(btClose_);
    buttons->addStretch(1);
    buttons->addWidget(btAtualizar_);
    layout->addLayout(buttons);

    connect(btAtualizar_, &QPushButton::clicked, this, &TfrmLiveUpdate::btAtualizarClick);
    connect(btClose_, &QPushButton::clicked, this, &TfrmLiveUpdate::close);
    connect(&updater_, &LiveUpdater::updateAvailable, this, &TfrmLiveUpdate::showUpdate);
    connect(&updater_, &LiveUpdater::progress, this, &TfrmLiveUpdate::showProgress);
    connect(&updater_, &LiveUpdater::updateFailed, this, &TfrmLiveUpdate::showFailure);
    connect(&updater_, &LiveUpdater::updateApplied, this, &TfrmLiveUpdate::showApplied);
}

QWidget* TfrmLiveUpdate::buildEtapa1() {
    auto* page = new QWidget;
    page->setObjectName("tbEtapa1");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading("Nova versão do Vornic disponível"));
    lbNovaVersao_ = new QLabel;
    lbNovaVersao_->setObjectName("lbNovaVersao");
    QFont font = lbNovaVersao_->font();
    font.setPointSize(12);
    lbNovaVersao_->setFont(font);
    column->addWidget(lbNovaVersao_);
    column->addSpacing(6);
    column->addWidget(new QLabel("O que há de novo:"));
    MemoDescricao_ = new QPlainTextEdit;
    MemoDescricao_->setObjectName("MemoDescricao");
    MemoDescricao_->setReadOnly(true);
    column->addWidget(MemoDescricao_, 1);
    return page;
}

QWidget* TfrmLiveUpdate::buildEtapa2() {
    auto* page = new QWidget;
    page->setObjectName("tbEtapa2");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading("Atualizando o Vornic"));
    column->addStretch(1);
    lbStatus_ = new QLabel;
    lbStatus_->setObjectName("lbStatus");
    lbStatus_->setWordWrap(true);
    column->addWidget(lbStatus_);
    ProgressBar1_ = new QProgressBar;
    ProgressBar1_->setObjectName("ProgressBar1");
    ProgressBar1_->setTextVisible(false);
    ProgressBar1_->setMinimumHeight(22);
    column->addWidget(ProgressBar1_);
    lbProgresso_ = new QLabel;
    lbProgresso_->setObjectName("lbProgresso");
    lbProgresso_->setAlignment(Qt::AlignRight);
    column->addWidget(lbProgresso_);
    column->addStretch(2);
    return page;
}

// Ignored during an update. Otherwise it returns to page 0, shows the version with a "v." prefix
// such as "v.2.1", enables both buttons and brings the dialog to the front.
void TfrmLiveUpdate::showUpdate(const QString& versaoNova, const QString& descricao) {
    if (busy_)
        return; // the update under way keeps its page
    pages_->setCurrentIndex(0);
    lbNovaVersao_->setText("v." + versaoNova);
    MemoDescricao_->setPlainText(descricao);
    btAtualizar_->setEnabled(true);
    btAtualizar_->show();
    btClose_->setEnabled(true);
    show();
    raise();
    activateWindow();
}

// A second click is ignored. Both buttons are disabled and the status page is reset, which also
// clears the red style a previous failure left. The updater's work is queued, so it starts after
// this handler returns.
void TfrmLiveUpdate::btAtualizarClick() {
    if (busy_)
        return;
    busy_ = true;
    btAtualizar_->setEnabled(false);
    btClose_->setEnabled(false);
    pages_->setCurrentIndex(1);
    lbStatus_->setStyleSheet({});
    lbStatus_->setText("Baixando Vornic...");
    // A 0..0 range makes the bar show a moving busy indicator.
    ProgressBar1_->setRange(0, 0); // moving until the size is known
    ProgressBar1_->setValue(0);
    lbProgresso_->clear();
    setCursor(Qt::BusyCursor);
    QMetaObject::invokeMethod(&updater_, &LiveUpdater::Atualizar, Qt::QueuedConnection);
}

// Ignored unless an update is running. With a known total, the range is set only when it changes
// and the bar follows done: 512 of 2048 shows a quarter. Without a total, the bar keeps moving and
// only the byte count is shown.
void TfrmLiveUpdate::showProgress(qint64 done, qint64 total) {
    if (!busy_)
        return;
    if (total > 0) {
        if (ProgressBar1_->maximum() != barValue(total))
            ProgressBar1_->setRange(0, barValue(total));
        ProgressBar1_->setValue(barValue(done));
        lbProgresso_->setText(QString("%1/%2 bytes").arg(done).arg(total));
    } else {
        lbProgresso_->setText(QString("%1 bytes").arg(done));
    }
}

// Ends the busy state so the dialog can be closed. Only Fechar is enabled again; ATUALIZAR stays
// disabled until the next updateAvailable.
void TfrmLiveUpdate::showFailure(const QString& reason) {
    busy_ = false;
    unsetCursor();
    // What arrived may have been an error page: a full bar would read as a finished download.
    ProgressBar1_->setRange(0, 1);
    ProgressBar1_->setValue(0);
    lbProgresso_->clear();
    lbStatus_->setStyleSheet("color: #B00020; font-weight: bold;");
    lbStatus_->setText(reason + "\nO Vornic continua na versão atual.");
    btClose_->setEnabled(true);
}

// Fills the bar even when the size was never known, by switching a 0..0 range to 0..1 first. busy_
// stays set, so the dialog still cannot be closed.
void TfrmLiveUpdate::showApplied() {
    if (ProgressBar1_->maximum() == 0)
        ProgressBar1_->setRange(0, 1);
    ProgressBar1_->setValue(ProgressBar1_->maximum());
    lbStatus_->setText("Atualização concluída. Reiniciando o Vornic...");
}

void TfrmLiveUpdate::closeEvent(QCloseEvent* event) {
    // The program file is being replaced: the window stays until the update ends.
    if (busy_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Escape goes through reject. During an update it does nothing, like closeEvent.
void TfrmLiveUpdate::reject() {
    if (!busy_)
        QDialog::reject();
}

} // namespace vornic
