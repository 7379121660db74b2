/*
 * Builds the program's main window: a dark header with the logo, title and action buttons, a
 * horizontal splitter whose two areas DeskView fills with the order list and details, and a status
 * bar with a light pair for each connector and for the database, plus server, version and
 * check-interval labels. The Engine drives the display through the signals connected in the
 * constructor. The operator's clicks go back either as this window's own signals or as queued
 * calls into the Engine. An event filter on the logo and the platform lights turns clicks and
 * hovers into the store panel, the store-status pop-ups and the JSON test request. The panel and
 * each pop-up are built on first need and then reused.
 */
#include "app/MainWindow.h"

#include "app/Alerts.h"
#include "app/Icons.h"
#include "app/LiveUpdater.h"
#include "app/ui/MessageBoxes.h"
#include "desk/ui/DeskView.h"
#include "desk/ui/DetailsPane.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

namespace vornic {

namespace {

// Returns a new parentless label showing the on or off light; the layout it is later added to
// gives it a parent, and the caller decides its visibility.
QLabel* lightLabel(bool connected, const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setPixmap(Icons::light(connected));
    return label;
}

} // namespace

TfrmInicial::TfrmInicial(Engine& engine, QWidget* parent) : QMainWindow(parent), engine_(engine) {
    setObjectName("frmInicial");
    setWindowTitle(kCaption);
    setWindowIcon(Icons::logo());
    resize(1015, 758);
    alerts_ = new Alerts(this);
    messages_ = new MessageBoxes(this);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // buildHeader must run before the details pane gets btAceitarAuto_ below, because it is what
    // creates that button.
    layout->addWidget(buildHeader());
    auto* body = new QSplitter(Qt::Horizontal);
    listArea_ = new QWidget;
    listArea_->setObjectName("listArea");
    detailsArea_ = new QWidget;
    detailsArea_->setObjectName("detailsArea");
    body->addWidget(listArea_);
    body->addWidget(detailsArea_);
    // Only the details area (index 1) gets a stretch factor, so when the window widens the extra
    // width goes to the details and not to the list.
    body->setStretchFactor(1, 2);
    // Stretch 1 lets the splitter take all the height left under the header.
    layout->addWidget(body, 1);
    setCentralWidget(central);
    desk_ = new DeskView(engine_, listArea_, detailsArea_, this);
    // MessageBoxes::show takes the text first and the title second, so the desk's (title, text)
    // arguments are swapped here.
    desk_->setBoxShower([this](const QString& title, const QString& text, const QString& kind) {
        messages_->show(text, title, kind);
    });
    // The auto-accept button is made in buildHeader but never added to the header row; this is
    // where it gets its place in the window.
    desk_->details()->addAcceptButton(btAceitarAuto_); // under the details pane
    connect(desk_, &DeskView::orderLogsRequested, this, &TfrmInicial::orderLogsRequested);
    // Stretch 1 makes the bar span the whole status bar, and the size grip is turned off.
    statusBar()->addPermanentWidget(buildStatusBar(), 1);
    statusBar()->setSizeGripEnabled(false);

    // Until start-up has read the settings, the labels show what the defaults would give.
    showStartup(engine_.startupState());
    // Each later start-up announcement overwrites what the call above showed.
    connect(&engine_, &Engine::started, this, &TfrmInicial::showStartup);
    connect(&engine_, &Engine::autoAcceptChanged, this, &TfrmInicial::showAutoAccept);
    connect(&engine_, &Engine::platformIndicator, this, &TfrmInicial::showPlatform);
    connect(&engine_, &Engine::databaseIndicator, this, &TfrmInicial::showDatabase);
    connect(&engine_, &Engine::storeStatus, this, &TfrmInicial::AlertaStatusLoja);
    connect(&engine_, &Engine::trayAlert, alerts_, &Alerts::ShowAlertaTray);
    connect(&engine_, &Engine::playSound, alerts_, &Alerts::PlaySom);
    // Operator messages all share the title "Vornic" and the kind "!".
    connect(&engine_, &Engine::operatorMessage, this,
            [this](const QString& text) { messages_->show(text, "Vornic", "!"); });
    // Yes is the default button, so pressing Enter at the question closes the program.
    askClose_ = [this] {
        return QMessageBox::question(this, "Confirmação", "Deseja realmente fechar o Programa?",
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    };
}

QWidget* TfrmInicial::buildHeader() {
    auto* header = new QWidget;
    header->setObjectName("header");
    // The #header selector keeps the dark background on the header widget alone, while every label
    // inside it turns white.
    header->setStyleSheet("#header { background: #263238; } #header QLabel { color: white; }");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    logo_ = new QLabel;
    logo_->setObjectName("imgLogo");
    logo_->setPixmap(Icons::logoPixmap(40));
    logo_->setCursor(Qt::PointingHandCursor);
    // Through eventFilter, a release of the mouse over the logo emits jsonTestRequested.
    logo_->installEventFilter(this);
    auto* title = new QLabel("Vornic");
    title->setObjectName("lbTitulo");
    QFont font = title->font();
    font.setPointSize(20);
    font.setBold(true);
    title->setFont(font);
    // Its text and colour are set only by showAutoAccept, which the constructor calls after the
    // whole window is built.
    btAceitarAuto_ = new QPushButton;
    btAceitarAuto_->setObjectName("btAceitarAuto");
    btAceitarAuto_->setMinimumHeight(32);
    auto* btConfig = new QPushButton("Configurações");
    btConfig->setObjectName("btConfiguracoes");
    auto* btLogs = new QPushButton("Logs");
    btLogs->setObjectName("btLogs");
    row->addWidget(logo_);
    row->addWidget(title);
    row->addStretch(1);
    auto* btAtualizacao = new QPushButton("Atualização");
    btAtualizacao->setObjectName("btAtualizacao");
    btAtualizacao->setToolTip("Verificar atualização");
    row->addWidget(btAtualizacao);
    row->addWidget(btConfig);
    row->addWidget(btLogs);
    auto* btItems = new QPushButton("Itens");
    btItems->setObjectName("btChecagemItens");
    btItems->setToolTip("Checagem de Itens");
    row->addWidget(btItems);
    connect(btItems, &QPushButton::clicked, this, &TfrmInicial::itemCheckRequested);
    // The queued connection only posts the call, so the click returns at once and the check runs
    // later from the receiver's event loop.
    connect(btAtualizacao, &QPushButton::clicked, &engine_.liveUpdate(),
            &LiveUpdater::ChecarAtualizacao, Qt::QueuedConnection);
    // The button's look does not change here; it follows the Engine's autoAcceptChanged answer
    // through showAutoAccept.
    connect(btAceitarAuto_, &QPushButton::clicked, &engine_, &Engine::toggleAutoAccept,
            Qt::QueuedConnection);
    connect(btConfig, &QPushButton::clicked, this, &TfrmInicial::settingsRequested);
    connect(btLogs, &QPushButton::clicked, this, &TfrmInicial::logsRequested);
    return header;
}

// Makes one status-bar group: the platform code, then the two lights, all with the platform name
// as tooltip. Only the disconnected light is visible until showPlatform hears otherwise.
QWidget* TfrmInicial::buildPlatformGroup(const PlatformDescriptor& info) {
    auto* group = new QWidget;
    group->setObjectName("grp" + info.code);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(3);
    auto* label = new QLabel(info.code);
    label->setToolTip(info.name);
    Lights lights{lightLabel(true, "imgConectado" + info.code),
                  lightLabel(false, "imgDesconectado" + info.code)};
    lights.connected->setToolTip(info.name);
    lights.disconnected->setToolTip(info.name);
    lights.connected->hide();
    // The store-status pop-up shows again while the mouse is over the disconnected light.
    lights.disconnected->installEventFilter(this);
    if (info.hasStoreSwitch) { // a click on either light opens the store's panel
        // Being in storeSwitches_ makes AlertaStatusLoja send this platform's texts to the store
        // panel instead of a pop-up.
        storeSwitches_ << info.code;
        lights.connected->installEventFilter(this);
        lights.connected->setCursor(Qt::PointingHandCursor);
        lights.disconnected->setCursor(Qt::PointingHandCursor);
    }
    row->addWidget(label);
    row->addWidget(lights.connected);
    row->addWidget(lights.disconnected);
    // The map is keyed by code, so a second descriptor with the same code replaces the entry and
    // showPlatform then reaches only the newer group's lights.
    platformLights_[info.code] = lights;
    return group;
}

QWidget* TfrmInicial::buildStatusBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    // One group per connector, in the registry's status-bar order.
    for (const Connector* c : engine_.connectors().ordered(ConnectorRegistry::Order::StatusBar))
        row->addWidget(buildPlatformGroup(c->descriptor()));
    // The stretch pushes the check-interval, database, server and version items to the right end.
    row->addStretch(1);
    lbTempoChecagem_ = new QLabel;
    lbTempoChecagem_->setObjectName("lbTempoChecagem");
    row->addWidget(lbTempoChecagem_);
    dbLights_ = {lightLabel(true, "imgServidorConectado"),
                 lightLabel(false, "imgServidorDesconectado")};
    // Neither light until the database has answered or failed once.
    dbLights_.connected->hide();
    dbLights_.disconnected->hide();
    row->addSpacing(12);
    row->addWidget(dbLights_.connected);
    row->addWidget(dbLights_.disconnected);
    // The server, version and check-interval labels stay empty until showStartup fills them, which
    // the constructor does right after building the bar.
    lbServidor_ = new QLabel;
    lbServidor_->setObjectName("lbServidor");
    row->addWidget(lbServidor_);
    row->addSpacing(12);
    lbVersao_ = new QLabel;
    lbVersao_->setObjectName("lbVersao");
    row->addWidget(lbVersao_);
    return bar;
}

// Called once from the constructor with the Engine's current state and again on each started
// signal.
void TfrmInicial::showStartup(const StartupState& state) {
    lbVersao_->setText(state.versionLabel);
    lbServidor_->setText(state.serverLabel);
    lbTempoChecagem_->setText(state.checkIntervalLabel);
    showAutoAccept(state.autoAccept);
}

void TfrmInicial::showAutoAccept(bool on) {
    // Green (FF008000) when on, red (FFFF0000) when off.
    btAceitarAuto_->setText(on ? "Aceitar Auto. (Ativado)" : "Aceitar Auto. (Desativado)");
    btAceitarAuto_->setStyleSheet(
        QString("QPushButton { background: %1; color: white; font-weight: bold; padding: 4px "
                "12px; border-radius: 4px; }")
            .arg(on ? "#008000" : "#FF0000"));
    // Keeps the state as the dynamic property "ativado" on the button, readable with property().
    btAceitarAuto_->setProperty("ativado", on);
}

// Codes without a group are ignored. Otherwise exactly one of the two lights is left visible.
void TfrmInicial::showPlatform(const QString& code, bool connected) {
    const auto it = platformLights_.find(code);
    if (it == platformLights_.end())
        return;
    auto& lights = it->second;
    lights.connected->setVisible(connected);
    lights.disconnected->setVisible(!connected);
}

// The first call shows one of the two lights that buildStatusBar hid.
void TfrmInicial::showDatabase(bool connected) {
    dbLights_.connected->setVisible(connected);
    dbLights_.disconnected->setVisible(!connected);
}

// The panel is a plain child frame of the window, so it floats over the central contents at a
// position set by showStorePanel. Filling its background keeps the widgets beneath from showing
// through.
QFrame* TfrmInicial::buildStorePanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName("panelDetalhes");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    auto* top = new QHBoxLayout;
    auto* caption = new QLabel("Abrir / Fechar Loja");
    auto* close = new QPushButton("X");
    close->setObjectName("btFecharDetalhes");
    close->setFixedWidth(28);
    top->addWidget(caption, 1);
    top->addWidget(close);
    layout->addLayout(top);
    swAbrirLoja_ = new QCheckBox("Loja aberta");
    swAbrirLoja_->setObjectName("swAbrirLojaDM");
    lbStatusLoja_ = new QLabel("Loja fechada.");
    lbStatusLoja_->setObjectName("lbStatusLojaDM");
    layout->addWidget(swAbrirLoja_);
    layout->addWidget(lbStatusLoja_);
    // X only hides the panel, so the same panel, switch and label are reused the next time.
    connect(close, &QPushButton::clicked, panel, &QWidget::hide);
    // Only the operator's clicks reach the Engine; the state shown follows its answers.
    connect(swAbrirLoja_, &QCheckBox::clicked, this, [this](bool on) {
        // Only opening shows "Aguarde..."; when closing, the old text stays until the Engine
        // answers.
        if (on)
            lbStatusLoja_->setText("Aguarde...");
        // The code is copied when the operator clicks, so opening the panel for another store
        // afterwards does not redirect a request already posted. The queued call then runs from
        // the Engine's event loop.
        QMetaObject::invokeMethod(
            &engine_,
            [engine = &engine_, code = storePanelCode_, on] { engine->setStoreOpen(code, on); },
            Qt::QueuedConnection);
    });
    panel->hide();
    return panel;
}

// Positions the panel near the light, clamped inside the window. Example: a 1015x758 window, a
// 200x100 panel and a light at x=900 give x=min(900, 815)=815 and y=758-150-50=558. A window
// narrower than the panel gives x=0.
void TfrmInicial::showStorePanel(const QString& code, QWidget* light) {
    if (!panelDetalhes_)
        panelDetalhes_ = buildStorePanel();
    storePanelCode_ = code;
    panelDetalhes_->adjustSize();
    // The light's top-left corner in window coordinates, since the panel is a child of the window.
    const QPoint at = light->mapTo(this, QPoint(0, 0));
    panelDetalhes_->move(std::max(0, std::min(at.x(), width() - panelDetalhes_->width())),
                         std::max(0, height() - 150 - panelDetalhes_->height() / 2));
    panelDetalhes_->raise();
    panelDetalhes_->show();
}

void TfrmInicial::showStoreState(const QString& text) {
    // Built here too, so an answer that arrives before the panel was ever opened is still shown
    // when it opens.
    if (!panelDetalhes_)
        panelDetalhes_ = buildStorePanel();
    // Only these two exact texts move the switch and the colour. Other texts, such as "Aguarde..."
    // or an error, replace the words and keep the last colour.
    const bool open = text == "Loja Aberta!";
    if (text == "Loja Aberta!" || text == "Loja Fechada!") {
        // setChecked does not emit clicked, so copying the Engine's answer into the switch sends
        // no request back.
        swAbrirLoja_->setChecked(open);
        lbStatusLoja_->setStyleSheet(open ? "color: #008000;" : "color: #000000;");
    }
    lbStatusLoja_->setText(text);
}

void TfrmInicial::AlertaStatusLoja(const QString& code, const QString& text, bool show) {
    // Codes without status-bar lights are ignored.
    const auto light = platformLights_.find(code);
    if (light == platformLights_.end())
        return;
    // Platforms with a store switch never get a pop-up. An empty text leaves their panel as it is.
    if (storeSwitches_.contains(code)) {
        if (!text.isEmpty())
            showStoreState(text);
        return;
    }
    // operator[] adds a null entry for a new code, and the reference lets the creation below store
    // the new label in the map.
    QLabel*& popup = storePopups_[code];
    if (!popup) {
        popup = new QLabel("Informações sobre o status da loja", this);
        popup->setObjectName("popupStatusLoja" + code);
        // The ToolTip flag makes the label a frameless top-level window, which is why it is placed
        // with global coordinates.
        popup->setWindowFlags(Qt::ToolTip);
        popup->setStyleSheet("QLabel { background: #FFF3CD; color: #5C4400; border: 1px solid "
                             "#C9A227; padding: 6px; }");
    }
    // An empty text keeps the previous one. eventFilter's hover calls rely on this to show the
    // last status again.
    if (!text.isEmpty())
        popup->setText(text);
    if (!show) {
        popup->hide();
        return;
    }
    QWidget* anchor = light->second.disconnected;
    popup->adjustSize();
    // Puts the pop-up's bottom edge 6 px above the disconnected light's top. For a 30 px high
    // pop-up that is 36 px above the light's corner.
    popup->move(anchor->mapToGlobal(QPoint(0, -popup->height() - 6)));
    popup->show();
}

// Checks every platform against the watched object. A release on a store-switch light opens the
// store panel. Entering or leaving a disconnected light shows or hides its pop-up, but only once
// AlertaStatusLoja has created that pop-up.
bool TfrmInicial::eventFilter(QObject* watched, QEvent* event) {
    for (const auto& [code, lights] : platformLights_) {
        if (storeSwitches_.contains(code) && event->type() == QEvent::MouseButtonRelease &&
            (watched == lights.connected || watched == lights.disconnected))
            showStorePanel(code, static_cast<QWidget*>(watched));
        if (watched != lights.disconnected || !storePopups_.contains(code))
            continue;
        if (event->type() == QEvent::Enter)
            AlertaStatusLoja(code, QString(), true);
        else if (event->type() == QEvent::Leave)
            AlertaStatusLoja(code, QString(), false);
    }
    if (watched == logo_ && event->type() == QEvent::MouseButtonRelease)
        emit jsonTestRequested();
    // Passes the event on to the base class filter rather than consuming it here.
    return QMainWindow::eventFilter(watched, event);
}

// With no question set, the window closes without asking. Otherwise a No answer ignores the close
// event and the window stays open.
void TfrmInicial::closeEvent(QCloseEvent* event) {
    if (askClose_ && !askClose_())
        event->ignore();
    else
        event->accept();
}

} // namespace vornic
