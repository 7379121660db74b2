/*
 * Builds the settings window from a table of tab definitions and loads and saves it through the
 * SettingsEditor. Each text widget is registered in textFields_ under its database column and each
 * enable box in switches_ under its key. Those two maps are the only widgets that showForm fills
 * and form() collects. A non-spontaneous show queues loadSettingsForm, showForm fills the widgets
 * and sets loaded_, and Salvar queues saveSettingsForm with a snapshot that settingsSaved answers.
 * setBusy and setIdle use loaded_ and saving_ to gate Salvar and Definir Tempo. The iFood linking
 * runs in a three-page stacked panel that replaces the tabs and footer while it is shown.
 */
#include "windows/SettingsWindow.h"

#include "app/Engine.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <vector>

namespace vornic {

// kind picks the widget: a QLineEdit, a masked QLineEdit or a QPlainTextEdit. column is the key
// for loading and saving, and idsHint adds a hint row and lowers the memo's height cap from 120 to
// 90.
struct TfrmConfig::Field {
    enum Kind { Line, Password, Memo } kind;
    const char* caption;
    const char* object;
    const char* column;
    bool idsHint = false; // several ids, separated by commas
};

// suffix builds child object names, such as "cbHabilitarDD" for "DD". restartHint adds a labelled
// hint row when set.
struct TfrmConfig::TabDef {
    const char* title;
    const char* object;
    const char* switchKey;
    const char* suffix;
    std::vector<Field> fields;
    const char* restartHint = nullptr;
    bool exclusiveBox = false; // shown only: the connectors do not read it
};

namespace {

constexpr const char* kIdsHint = "Para mais de uma loja use virgula para separar cada id de loja. "
                                 "Pode usar enter para quebrar a linha após a vírgula.";
// Used by the Parvela Delivery, Delivery InBox and MisterCheff tabs and below the iFood store ids.
constexpr const char* kIdsRestart =
    "Os IDs de loja alterados passam a valer depois de reiniciar o Vornic.";
constexpr const char* kExclusivo = "Receber pedidos exclusivamente dessa loja (ID)";

QLabel* hintLabel(const QString& text, const QString& object = {}) {
    auto* label = new QLabel(text);
    label->setObjectName(object);
    label->setWordWrap(true);
    label->setStyleSheet("color: #555555;");
    return label;
}

QLabel* titleLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(font.pointSize() + 3);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Any widget that is not a QLineEdit is cast to QPlainTextEdit. addField creates only these two
// kinds, so every textFields_ entry is one of them.
QString fieldText(const QWidget* field) {
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    return static_cast<const QPlainTextEdit*>(field)->toPlainText();
}

void setFieldText(QWidget* field, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setText(text);
    else
        static_cast<QPlainTextEdit*>(field)->setPlainText(text);
}

// The placeholder "0000000" is also rejected as a value by btValidarUserCodeClick.
QLineEdit* codeBox(const QString& object) {
    auto* box = new QLineEdit;
    box->setObjectName(object);
    box->setPlaceholderText("0000000");
    box->setAlignment(Qt::AlignCenter);
    QFont font = box->font();
    font.setPointSize(font.pointSize() + 8);
    font.setBold(true);
    box->setFont(font);
    box->setMinimumHeight(48);
    return box;
}

// A page of the linking panel: its close button at the top right, then its content.
QWidget* linkPage(const QString& object, const QString& closeObject, QPushButton** close) {
    auto* page = new QWidget;
    page->setObjectName(object);
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    *close = new QPushButton("Fechar");
    (*close)->setObjectName(closeObject);
    top->addWidget(*close);
    layout->addLayout(top);
    return page;
}

// A tab page whose rows stay at the top: a wrapped hint would otherwise take the spare height.
QFormLayout* topForm(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    column->addLayout(form);
    column->addStretch(1);
    return form;
}

} // namespace

// editor_ is the Engine's settings editor; the slots below answer its signals.
TfrmConfig::TfrmConfig(Engine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine), editor_(engine.settingsEditor()) {
    setObjectName("frmConfig");
    setWindowTitle("Configurações");
    resize(640, 560);
    // Every confirmation and message goes through ask_ and showMessage_. ask_ is true only for
    // Yes, which is also the default button.
    ask_ = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    };
    showMessage_ = [this](const QString& text) {
        QMessageBox::information(this, "Configurações", text);
    };

    // Vector order is tab order after Geral and IFood. The seventh member is true for the last
    // three tabs only.
    const std::vector<TabDef> tabDefs{
        {"Delivery Direto",
         "tbItemDD",
         "HABILITARDD",
         "DD",
         {{Field::Line, "Login", "edLoginDD", "EMAILDD"},
          {Field::Password, "Senha", "edSenhaDD", "SENHADD"},
          {Field::Line, "ID Loja", "edIdLojaDD", "IDLOJADD"}}},
        {"Anota Ai",
         "tbItemAA",
         "HABILITARAA",
         "AA",
         {{Field::Memo, "Token de Acesso", "MemoTokenAA", "TOKENAA"}}},
        {"Delivery Much",
         "tbItemDM",
         "HABILITARDM",
         "DM",
         {{Field::Line, "Login", "edLoginDM", "LOGINDM"},
          {Field::Password, "Senha", "edSenhaDM", "SENHADM"}}},
        {"Meu Pedido",
         "tbItemMP",
         "HABILITARMP",
         "MP",
         {{Field::Line, "E-mail", "edEmailMP", "EMAILMP"},
          {Field::Password, "Senha", "edSenhaMP", "SENHAMP"}}},
        {"Uber Eats",
         "tbItemUE",
         "HABILITARUE",
         "UE",
         {{Field::Line, "ID Loja", "edIdLojaUE", "IDLOJAUE"}}},
        {"Amo Delivery",
         "tbItemAD",
         "HABILITARAD",
         "AD",
         {{Field::Memo, "Token de Acesso", "MemoTokenAD", "TOKENAD"},
          {Field::Line, "ID Loja", "edIdLojaAD", "IDLOJAAD"}},
         "O token e o ID da loja alterados passam a valer depois de reiniciar o Vornic."},
        {"AiqFome",
         "tbItemAF",
         "HABILITARAF",
         "AF",
         {{Field::Line, "E-mail", "edEmailAF", "LOGINAF"},
          {Field::Password, "Senha", "edSenhaAF", "SENHAAF"}},
         "O e-mail e a senha alterados passam a valer depois de reiniciar o Vornic."},
        {"Parvela Delivery",
         "tbItemGD",
         "HABILITARGD",
         "GD",
         {{Field::Memo, "ID da Loja", "MemoIdLojaGD", "IDLOJAGD", true}},
         kIdsRestart,
         true},
        {"Delivery InBox",
         "tbItemDI",
         "HABILITARDI",
         "DI",
         {{Field::Memo, "ID da Loja", "MemoIdLojaDI", "IDLOJADI", true}},
         kIdsRestart,
         true},
        {"MisterCheff",
         "tbItemMC",
         "HABILITARMC",
         "MC",
         {{Field::Memo, "ID da Loja", "MemoIdLojaMC", "IDLOJAMC", true}},
         kIdsRestart,
         true},
    };

    tabs_ = new QTabWidget;
    tabs_->setObjectName("TabControlConfig");
    // Twelve tabs in all, so scroll buttons keep the bar within the window width.
    tabs_->setUsesScrollButtons(true);
    tabs_->addTab(buildGeral(), "Geral");
    tabs_->addTab(buildIfood(), "IFood");
    for (const auto& def : tabDefs)
        tabs_->addTab(buildTab(def), def.title);
    tabs_->setCurrentIndex(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    // The link panel starts hidden; while it is shown, the tabs and footer are hidden instead, so
    // only one of them takes the stretch.
    layout->addWidget(buildLinkPanel(), 1);
    layout->addWidget(buildFooter());

    connect(&editor_, &SettingsEditor::settingsFormLoaded, this, &TfrmConfig::showForm);
    connect(&editor_, &SettingsEditor::settingsSaved, this, &TfrmConfig::settingsSaved);
    connect(&editor_, &SettingsEditor::tempoDefinido, this, &TfrmConfig::tempoDefinido);
    connect(&editor_, &SettingsEditor::userCodeIF, this, &TfrmConfig::userCodeIF);
    connect(&editor_, &SettingsEditor::authorizationSaved, this, &TfrmConfig::authorizationSaved);
}

// The key must be unique, since a second box under the same key would replace the first in
// switches_.
QCheckBox* TfrmConfig::switchBox(const QString& key, const QString& object) {
    auto* box = new QCheckBox;
    box->setObjectName(object);
    switches_[key] = box;
    return box;
}

void TfrmConfig::addField(QFormLayout* layout, const Field& field) {
    QWidget* widget = nullptr;
    if (field.kind == Field::Memo) {
        auto* memo = new QPlainTextEdit;
        // Tab moves focus to the next field instead of inserting a tab character.
        memo->setTabChangesFocus(true);
        memo->setMaximumHeight(field.idsHint ? 90 : 120);
        widget = memo;
    } else {
        auto* line = new QLineEdit;
        if (field.kind == Field::Password)
            line->setEchoMode(QLineEdit::Password);
        widget = line;
    }
    widget->setObjectName(field.object);
    // Registration is what makes the field take part in showForm and form().
    textFields_[field.column] = widget;
    layout->addRow(field.caption, widget);
    if (field.idsHint)
        layout->addRow(QString(), hintLabel(kIdsHint));
}

QWidget* TfrmConfig::buildGeral() {
    auto* page = new QWidget;
    page->setObjectName("tbItemGeral");
    auto* form = topForm(page);
    QCheckBox* alarm = switchBox("HABILITARALARMEPEDIDO", "cbAlarmePedido");
    alarm->setText("Tocar Alarme de Pedido");
    form->addRow(alarm);
    auto spin = [](const QString& object) {
        auto* box = new QSpinBox;
        box->setObjectName(object);
        // Each box holds 0 to 999 minutes.
        box->setRange(0, 999);
        box->setSuffix(" min");
        return box;
    };
    spTempoEntrega_ = spin("spTempoEntrega");
    spTempoBuscar_ = spin("spTempoBuscar");
    btDefinirTempo_ = new QPushButton("Definir Tempo");
    btDefinirTempo_->setObjectName("btDefinirTempo");
    auto* times = new QGroupBox("Tempos do Delivery Much");
    auto* timesForm = new QFormLayout(times);
    timesForm->addRow("Tempo Entrega", spTempoEntrega_);
    timesForm->addRow("Tempo Buscar", spTempoBuscar_);
    timesForm->addRow(QString(), btDefinirTempo_);
    timesForm->addRow(hintLabel("\"Definir Tempo\" envia os dois tempos ao Delivery Much e salva "
                                "as configurações. Fica gravado o Tempo Buscar, que as duas "
                                "caixas mostram ao abrir esta janela."));
    form->addRow(times);
    connect(btDefinirTempo_, &QPushButton::clicked, this, &TfrmConfig::btDefinirTempoClick);
    return page;
}

QWidget* TfrmConfig::buildIfood() {
    auto* page = new QWidget;
    page->setObjectName("tbItemIF");
    auto* form = topForm(page);
    QCheckBox* enable = switchBox("HABILITARIF", "cbHabilitarIF");
    enable->setText("Habilitar Loja");
    form->addRow(enable);
    // Unlike the boxes that buildTab creates, this exclusive box is registered and so is loaded
    // and saved.
    QCheckBox* exclusive = switchBox("POLLINGIDEXCLUSIVO", "cbPollingIdExclusivo");
    exclusive->setText(kExclusivo);
    form->addRow(exclusive);
    addField(form, {Field::Memo, "ID da Loja", "MemoIdLojaIF", "IDLOJAIF", true});
    form->addRow(QString(), hintLabel(kIdsRestart, "lbReiniciarIF"));
    // The legacy login: kept in the row, not shown to the operator.
    auto* legacy = new QGroupBox("Login");
    legacy->setObjectName("grpLoginIF");
    auto* legacyForm = new QFormLayout(legacy);
    // The hidden login fields are still registered, so a save writes back the values that were
    // loaded.
    addField(legacyForm, {Field::Line, "Login", "edLoginIF", "LOGINIF"});
    addField(legacyForm, {Field::Password, "Senha", "edSenhaIF", "SENHAIF"});
    legacy->hide();
    form->addRow(legacy);
    auto* link = new QPushButton("Vincular o Vornic ao IFood");
    link->setObjectName("btIniciarProcessoUserCodeIF");
    link->setMinimumHeight(36);
    form->addRow(link);
    connect(link, &QPushButton::clicked, this, &TfrmConfig::btIniciarProcessoUserCodeIFClick);
    return page;
}

QWidget* TfrmConfig::buildTab(const TabDef& def) {
    auto* page = new QWidget;
    page->setObjectName(def.object);
    auto* form = topForm(page);
    QCheckBox* enable = switchBox(def.switchKey, QString("cbHabilitar") + def.suffix);
    enable->setText("Habilitar Loja");
    form->addRow(enable);
    if (def.exclusiveBox) {
        // Not registered in switches_, so it is never loaded or saved.
        auto* exclusive = new QCheckBox(kExclusivo);
        exclusive->setObjectName(QString("cbPollingIdExclusivo") + def.suffix);
        form->addRow(exclusive);
    }
    for (const Field& field : def.fields)
        addField(form, field);
    if (def.suffix == QString("UE")) {
        // Uber Eats signs in with the integrator's credentials: these stay hidden.
        for (const char* object : {"edLoginUE", "edSenhaUE"}) {
            // These are not registered, so they exist only under their object names and take no
            // part in load or save.
            auto* hidden = new QLineEdit(page);
            hidden->setObjectName(object);
            hidden->hide();
        }
    }
    if (def.restartHint)
        form->addRow(QString(), hintLabel(def.restartHint, QString("lbReiniciar") + def.suffix));
    return page;
}

QWidget* TfrmConfig::buildLinkPanel() {
    // Page 0 requests the code, page 1 shows the user code to copy, and page 2 takes the
    // authorization code.
    TabControlUserCodeIF = new QStackedWidget;
    TabControlUserCodeIF->setObjectName("TabControlUserCodeIF");
    TabControlUserCodeIF->setStyleSheet("#TabControlUserCodeIF { background: #F7F9FA; }");
    const QString title = "Processo para vinculação de integração com o IFood";
    QPushButton* close = nullptr;

    QWidget* page1 = linkPage("TabItem1", "btCloseUserCodeIF", &close);
    // linkPage gave the page a QVBoxLayout, so the cast matches.
    auto* layout1 = static_cast<QVBoxLayout*>(page1->layout());
    layout1->addWidget(titleLabel(title));
    layout1->addSpacing(12);
    layout1->addWidget(new QLabel("Clique no botão abaixo para gerar o Código de Acesso"));
    btSolicitarAutorizacao_ = new QPushButton("Solicitar Código de Acesso");
    btSolicitarAutorizacao_->setObjectName("btSolicitarAutorizacao");
    btSolicitarAutorizacao_->setMinimumHeight(40);
    layout1->addWidget(btSolicitarAutorizacao_);
    lbStatusUserCode_ = hintLabel(QString(), "lbStatusUserCodeIF");
    layout1->addWidget(lbStatusUserCode_);
    layout1->addStretch(1);
    connect(close, &QPushButton::clicked, this, &TfrmConfig::btCloseUserCodeIFClick);
    connect(btSolicitarAutorizacao_, &QPushButton::clicked, this,
            &TfrmConfig::btSolicitarAutorizacaoClick);

    QWidget* page2 = linkPage("TabItem2", "rcCloseUserCodeIF2", &close);
    auto* layout2 = static_cast<QVBoxLayout*>(page2->layout());
    layout2->addWidget(titleLabel(title));
    layout2->addSpacing(12);
    edUserCode_ = codeBox("edUserCode");
    // This box shows the code received from the request and is for copying only.
    edUserCode_->setReadOnly(true);
    layout2->addWidget(edUserCode_);
    layout2->addWidget(new QLabel("Copie e cole no painel do IFood na aba aplicativos"));
    auto* row2 = new QHBoxLayout;
    btCopiarUserCodeIF_ = new QPushButton("Copiar");
    btCopiarUserCodeIF_->setObjectName("btCopiarUserCodeIF");
    auto* next = new QPushButton("Avançar");
    next->setObjectName("btAvancar");
    row2->addWidget(btCopiarUserCodeIF_);
    row2->addStretch(1);
    row2->addWidget(next);
    layout2->addLayout(row2);
    layout2->addStretch(1);
    connect(close, &QPushButton::clicked, this, &TfrmConfig::btCloseUserCodeIFClick);
    connect(btCopiarUserCodeIF_, &QPushButton::clicked, this, &TfrmConfig::btCopiarUserCodeIFClick);
    connect(next, &QPushButton::clicked, this, &TfrmConfig::btAvancarClick);

    QWidget* page3 = linkPage("TabItem3", "rcCloseUserCodeIF3", &close);
    auto* layout3 = static_cast<QVBoxLayout*>(page3->layout());
    layout3->addWidget(titleLabel(title));
    layout3->addSpacing(12);
    layout3->addWidget(new QLabel("Cole abaixo o Código gerado pelo IFood"));
    edUserCodeRecebido_ = codeBox("edUserCodeRecebido");
    layout3->addWidget(edUserCodeRecebido_);
    btValidarUserCode_ = new QPushButton("Validar");
    btValidarUserCode_->setObjectName("btValidarUserCode");
    btValidarUserCode_->setMinimumHeight(40);
    layout3->addWidget(btValidarUserCode_);
    layout3->addStretch(1);
    connect(close, &QPushButton::clicked, this, &TfrmConfig::btCloseUserCodeIFClick);
    connect(btValidarUserCode_, &QPushButton::clicked, this, &TfrmConfig::btValidarUserCodeClick);

    TabControlUserCodeIF->addWidget(page1);
    TabControlUserCodeIF->addWidget(page2);
    TabControlUserCodeIF->addWidget(page3);
    TabControlUserCodeIF->hide();
    return TabControlUserCodeIF;
}

QWidget* TfrmConfig::buildFooter() {
    rcRodape_ = new QWidget;
    rcRodape_->setObjectName("rcRodape");
    auto* row = new QHBoxLayout(rcRodape_);
    row->setContentsMargins(0, 4, 0, 0);
    lbStatus_ = new QLabel;
    lbStatus_->setObjectName("lbStatus");
    btSalvarConfig_ = new QPushButton("Salvar");
    btSalvarConfig_->setObjectName("btSalvarConfig");
    btSalvarConfig_->setMinimumWidth(100);
    btSalvarConfig_->setEnabled(false); // until the settings are read
    auto* cancel = new QPushButton("Cancelar");
    cancel->setObjectName("btCancelarConfig");
    cancel->setMinimumWidth(100);
    row->addWidget(lbStatus_, 1);
    row->addWidget(btSalvarConfig_);
    row->addWidget(cancel);
    connect(btSalvarConfig_, &QPushButton::clicked, this, &TfrmConfig::btSalvarConfigClick);
    // Closes without saving; the next show reloads the form anyway.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    return rcRodape_;
}

// --- load and save ------------------------------------------------------------------------

void TfrmConfig::showEvent(QShowEvent* event) {
    // Every non-spontaneous show reloads the form and discards unsaved edits.
    QWidget::showEvent(event);
    if (!event->spontaneous()) // not when the window comes back from the task bar
        FormShow();
}

void TfrmConfig::FormShow() {
    // Cleared before the queued load so Salvar and Definir Tempo stay off until showForm succeeds.
    loaded_ = false;
    btSalvarConfig_->setEnabled(false);
    btDefinirTempo_->setEnabled(false);
    setBusy("Carregando configurações...");
    // Queued, so the show finishes before the load runs.
    QMetaObject::invokeMethod(&editor_, &SettingsEditor::loadSettingsForm, Qt::QueuedConnection);
}

void TfrmConfig::showForm(const SettingsForm& form) {
    if (!form.error.isEmpty()) {
        // Nothing was read: a save now would blank the row, so Salvar stays off.
        setIdle("Configurações não carregadas.");
        message("Não foi possível carregar as configurações: " + form.error);
        return;
    }
    // Every registered box and field is overwritten, including the hidden iFood login.
    for (const auto& [key, box] : switches_)
        box->setChecked(form.on(key));
    for (const auto& [column, field] : textFields_)
        setFieldText(field, form.text(column));
    spTempoEntrega_->setValue(form.tempoEntrega);
    spTempoBuscar_->setValue(form.tempoBuscar);
    // Set before setIdle, which enables the buttons from it. A missing row still counts as loaded,
    // with a status note.
    loaded_ = true;
    setIdle(form.rowFound ? QString()
                          : QString("Registro de configurações não encontrado no banco de "
                                    "dados."));
}

SettingsForm TfrmConfig::form() const {
    SettingsForm form;
    // Only registered widgets are collected; the unregistered exclusive boxes and the hidden Uber
    // Eats fields are absent.
    for (const auto& [key, box] : switches_)
        form.switches[key] = box->isChecked();
    for (const auto& [column, field] : textFields_)
        form.columns[column] = fieldText(field);
    form.tempoEntrega = spTempoEntrega_->value();
    form.tempoBuscar = spTempoBuscar_->value();
    return form;
}

void TfrmConfig::btSalvarConfigClick() {
    // Ignores clicks before a successful load and while a save is pending.
    if (!loaded_ || saving_)
        return;
    if (!ask_("Confirmação", "Salvar as configurações?"))
        return;
    saving_ = true;
    setBusy("Salvando configurações...");
    // A snapshot taken now and copied into the queued call, so edits made while it waits do not
    // change what is saved.
    const SettingsForm current = form();
    QMetaObject::invokeMethod(
        &editor_, [editor = &editor_, current] { editor->saveSettingsForm(current); },
        Qt::QueuedConnection);
}

void TfrmConfig::settingsSaved(bool ok, const QString& text) {
    // Cleared before setIdle, which enables the buttons only when saving_ is false.
    saving_ = false;
    setIdle(ok ? QString() : QString("Configurações não salvas."));
    message(text);
}

void TfrmConfig::btDefinirTempoClick() {
    // Only loaded_ is checked here; setIdle keeps the button off while a save runs.
    if (!loaded_)
        return;
    setBusy("Enviando os tempos ao Delivery Much...");
    QMetaObject::invokeMethod(
        &editor_,
        [editor = &editor_, entrega = spTempoEntrega_->value(), buscar = spTempoBuscar_->value()] {
            editor->definirTempoDM(entrega, buscar);
        },
        Qt::QueuedConnection);
}

void TfrmConfig::tempoDefinido(bool ok, const QString& text) {
    setIdle();
    if (!text.isEmpty())
        message(text);
    // A successful send chains into the normal save, which still asks for confirmation.
    if (ok)
        btSalvarConfigClick();
}

// --- iFood linking ------------------------------------------------------------------------

void TfrmConfig::btIniciarProcessoUserCodeIFClick() {
    tabs_->hide();
    rcRodape_->hide();
    // Each start of linking begins at the request page.
    TabControlUserCodeIF->setCurrentIndex(0);
    TabControlUserCodeIF->show();
}

void TfrmConfig::btSolicitarAutorizacaoClick() {
    // Resets the caption left by a previous copy.
    btCopiarUserCodeIF_->setText("Copiar");
    // Stays off until userCodeIF answers.
    btSolicitarAutorizacao_->setEnabled(false);
    lbStatusUserCode_->setText("Solicitando o Código de Acesso ao IFood...");
    setCursor(Qt::BusyCursor);
    QMetaObject::invokeMethod(&editor_, &SettingsEditor::requestUserCodeIF, Qt::QueuedConnection);
}

void TfrmConfig::userCodeIF(const QString& code, const QString& error) {
    btSolicitarAutorizacao_->setEnabled(true);
    unsetCursor();
    // An empty code means the request failed; the error goes to both the label and a message box.
    if (code.isEmpty()) {
        // The stored link stays as it was; the operator may try again.
        lbStatusUserCode_->setText(error);
        message(error);
        return;
    }
    lbStatusUserCode_->clear();
    edUserCode_->setText(code);
    TabControlUserCodeIF->setCurrentIndex(1);
}

void TfrmConfig::btCopiarUserCodeIFClick() {
    edUserCode_->selectAll();
    // selectAll highlights the code the operator is copying.
    QApplication::clipboard()->setText(edUserCode_->text());
    btCopiarUserCodeIF_->setText("Código Copiado!");
}

void TfrmConfig::btAvancarClick() {
    TabControlUserCodeIF->setCurrentIndex(2);
}

void TfrmConfig::btValidarUserCodeClick() {
    const QString code = edUserCodeRecebido_->text();
    // Rejects an empty box and the placeholder digits without calling the editor.
    if (code.isEmpty() || code == "0000000") {
        message("O Código de autorização do IFood precisa ser preenchido!");
        return;
    }
    // Stays off until authorizationSaved answers.
    btValidarUserCode_->setEnabled(false);
    setCursor(Qt::BusyCursor);
    QMetaObject::invokeMethod(
        &editor_, [editor = &editor_, code] { editor->validateAuthorizationIF(code); },
        Qt::QueuedConnection);
}

void TfrmConfig::authorizationSaved(bool ok, const QString& text) {
    btValidarUserCode_->setEnabled(true);
    unsetCursor();
    // On success the panel resets to its first page and closes; on failure it stays open for
    // another attempt.
    if (ok) {
        TabControlUserCodeIF->setCurrentIndex(0);
        btCloseUserCodeIFClick();
    }
    // Shown in both cases when the text is non-empty.
    message(text);
}

void TfrmConfig::btCloseUserCodeIFClick() {
    // The panel keeps its current page; the next start resets it to page 0.
    TabControlUserCodeIF->hide();
    tabs_->show();
    rcRodape_->show();
}

// --- state --------------------------------------------------------------------------------

void TfrmConfig::setBusy(const QString& status) {
    lbStatus_->setText(status);
    // Both buttons go off whatever the state; only setIdle turns them back on.
    btSalvarConfig_->setEnabled(false);
    btDefinirTempo_->setEnabled(false);
    setCursor(Qt::BusyCursor);
}

void TfrmConfig::setIdle(const QString& status) {
    lbStatus_->setText(status);
    // After a failed load loaded_ is false, so both stay off until a later show loads the
    // settings.
    btSalvarConfig_->setEnabled(loaded_ && !saving_);
    btDefinirTempo_->setEnabled(loaded_ && !saving_);
    unsetCursor();
}

void TfrmConfig::message(const QString& text) {
    // Empty text shows nothing, so callers can pass a result text unconditionally.
    if (showMessage_ && !text.isEmpty())
        showMessage_(text);
}

} // namespace vornic
