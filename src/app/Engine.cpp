/*
 * The Engine is built on the creating thread; start moves it to a new integration thread and
 * queues FormCreate there. FormCreate reads the local and remote settings, announces the start-up
 * state, tries the settings row and starts the live timer and the scheduler. ConnectionLifeTime
 * retries the row until it loads, then raises RespostaLiveTimer, which databaseAlive reports.
 * Connector callbacks go to the order desk, and front-end announcements become signals. stop runs
 * the shutdown on the integration thread, drains the jobs and moves the Engine back before ending
 * that thread.
 */
#include "app/Engine.h"

#include "app/LiveUpdater.h"
#include "app/RemoteConfig.h"
#include "app/SettingsEditor.h"
#include "app/SupportTools.h"
#include "core/Settings.h"
#include "core/TimeScale.h"
#include "desk/OrderDesk.h"
#include "sched/Scheduler.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "sync/StatusMonitor.h"

#include <QLocale>
#include <QThread>
#include <QTimer>
#include <memory>

namespace vornic {

// jobs_ and registry_ take logBook_, and jobs_ is taken by registry_: this relies on the members'
// declaration order.
Engine::Engine(QObject* parent)
    : QObject(parent), logBook_(this), jobs_(*this, logBook_),
      registry_(logBook_, lsToken, jobs_, *this) {
    // These types travel in queued signals between threads, so they must be known to the meta-type
    // system.
    qRegisterMetaType<vornic::LogList>();
    qRegisterMetaType<vornic::JsonPane>();
    qRegisterMetaType<vornic::StartupState>();
    // Parented to the Engine so that moveToThread carries them along. The scheduler needs the desk
    // and the monitor, so they are created first.
    desk_ = new OrderDesk(*this, this);
    monitor_ = new StatusMonitor(*this, *desk_, this);
    scheduler_ = new Scheduler(*this, *desk_, *monitor_, this);
    support_ = new SupportTools(*this);
    settingsEditor_ = new SettingsEditor(*this);
    connect(this, &Engine::settingsRowLoaded, desk_, &OrderDesk::FormShow);
    liveUpdate_ = new LiveUpdater(logBook_, jobs_, VersaoConnect, this);
    // The scheduler triggers update checks only through this callback.
    scheduler_->setUpdateCheck([this] { liveUpdate_->ChecarAtualizacao(); });
}

Engine::~Engine() {
    // If start never ran, stop returns at once, so the jobs are stopped and waited for here as
    // well.
    stop();
    // Jobs hold references to the connectors: none may run once they go.
    jobs_.stop();
    jobs_.wait();
}

void Engine::start() {
    // A second start is ignored while a thread exists.
    if (thread_)
        return;
    thread_ = new QThread;
    thread_->setObjectName("integration");
    moveToThread(thread_);
    thread_->start();
    QMetaObject::invokeMethod(this, &Engine::FormCreate, Qt::QueuedConnection);
}

void Engine::stop() {
    if (!thread_)
        return;
    // The thread to return to. When stop runs on the integration thread itself, home is nullptr,
    // and moving to nullptr leaves the Engine with no thread affinity.
    QThread* home = QThread::currentThread() == thread_ ? nullptr : QThread::currentThread();
    // Blocking: connectors are closed and timers stopped on the thread that owns them, and the
    // call returns only after that.
    QMetaObject::invokeMethod(this, &Engine::stopOnThread, Qt::BlockingQueuedConnection);
    // Running jobs end at once (their transfers abort) or within their database work; their
    // completions were queued to the integration thread before the call below, so they run
    // there first.
    jobs_.wait();
    // moveToThread must be called from the object's current thread, so the move back is queued to
    // the integration thread before it quits.
    QMetaObject::invokeMethod(
        this, [this, home] { moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

void Engine::stopOnThread() {
    // Every connector, taken in status-bar order, is told it is closing before the jobs stop.
    for (Connector* connector : registry_.ordered(ConnectorRegistry::Order::StatusBar))
        connector->closing();
    jobs_.stop();
    // findChildren searches recursively, so the timers of the desk, scheduler and monitor stop
    // too.
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
}

QString Engine::versionLabel(const QString& version) {
    // "20220803" gives "V.2022.08.03": four, two and two characters taken from fixed positions.
    return "V." + version.mid(0, 4) + "." + version.mid(4, 2) + "." + version.mid(6, 2);
}

StartupState Engine::startupState() const {
    StartupState s;
    s.versionLabel = versionLabel(VersaoConnect);
    s.serverLabel = "Servidor: " + serverAddress_;
    s.checkIntervalLabel = "Tempo Checagem: " + QString::number(pollIntervalSeconds_) + "seg.";
    s.autoAccept = IniSwitchOn("GERAL", "ACEITARPEDIDOAUTO");
    return s;
}

void Engine::FormCreate() {
    // Every number the program writes or parses uses "." for decimals and "," for thousands.
    QLocale::setDefault(QLocale::c());
    serverAddress_ = LerIni("PARVELA", "IPSERVER");
    db::configure(db::Params::fromSettings()); // DadosThreadsDB: nothing connects yet
    // The online flag starts OFFLINE until a connector reports otherwise.
    lsToken.setValue("dm_online", "OFFLINE");
    loadLocalDefaults();
    loadRemoteConfig();
    IniDefault("IFOOD", "ICONNECT", "N");
    IniDefault("CONFIG", "FUSO", "-03:00");
    HabilitarAlarmePedido = IniSwitchOn("GERAL", "HABILITARALARMEPEDIDO");
    // Base addresses are known before the database answers.
    registry_.refreshSettings(configRow_);
    emit started(startupState());
    // The result is ignored: if it fails, ConnectionLifeTime tries again on each tick.
    OpenSettingsRow();

    TimerConnectLive = new QTimer(this);
    connect(TimerConnectLive, &QTimer::timeout, this, &Engine::ConnectionLifeTime);
    // The live interval goes through scaledMs, so a time scale changes it.
    TimerConnectLive->start(scaledMs(kConnectLiveMs));
    scheduler_->start();
}

void Engine::ConnectionLifeTime() {
    // The work timers start once the settings row has been read: before that no platform has
    // its store ids.
    if (!configRow_.loaded() && !OpenSettingsRow())
        return;
    // Nothing in this file sets the flag back to false.
    RespostaLiveTimer = true;
}

bool Engine::OpenSettingsRow() {
    try {
        configRow_.load(db::connection());
    } catch (const DbError& e) {
        logBook_.add(LogList::Geral, "(GERAL) - ERRO: Banco de dados indisponível (" +
                                         db::params().host + "): " + e.describe() +
                                         ". Nova tentativa em instantes.");
        // On failure configRow_ keeps whatever it held before, and the caller retries.
        emit databaseIndicator(false);
        return false;
    }
    // A missing row is only logged. The snapshot is still handed out and true is returned.
    if (!configRow_.hasRow())
        logBook_.add(LogList::Geral, "(GERAL) - ERRO: configplataformas sem registro; "
                                     "plataformas sem configuração.");
    // Each marketplace gets a new snapshot; a running job keeps the one it started with.
    registry_.refreshSettings(configRow_);
    emit databaseIndicator(true);
    emit settingsRowLoaded();
    return true;
}

void Engine::loadLocalDefaults() {
    const QString seconds = IniDefault("CONFIG", "TIMERCHECAGEMPEDIDO", "30");
    bool ok = false;
    const int value = seconds.toInt(&ok);
    // "45" gives 45; "abc", "0" or "-5" fall back to 30 and are logged.
    if (ok && value > 0) {
        pollIntervalSeconds_ = value;
    } else {
        // An interval that cannot be a number would stop polling altogether; keep the default.
        pollIntervalSeconds_ = 30;
        logBook_.add(LogList::Geral, "(GERAL) - ERRO: TIMERCHECAGEMPEDIDO inválido (\"" + seconds +
                                         "\"); usando 30 segundos.");
    }
}

void Engine::loadRemoteConfig() {
    QString error;
    const auto server = GetConfigSys("SERVER", &error);
    // The remote SERVER value is stored in the INI as the live-update address.
    if (server)
        GravaIni("CONFIG", "URLAPILIVEUPDATE", *server);
    else
        logBook_.add(LogList::Geral, "(GERAL) - ERRO: Configuração remota indisponível: " + error);
}

void Engine::sendManualAction(LogList tab, const QString& action, const QString& orderCode) {
    // Geral has no platform, so it always lands in the message below.
    Connector* target = tab == LogList::Geral ? nullptr : registry_.forManualAction(tab, action);
    if (!target) {
        logBook_.add(tab, QString("(%1) - Plataforma não disponível nesta versão: ação %2 do "
                                  "pedido %3 não enviada.")
                              .arg(logTabLabel(tab), action, orderCode));
        return;
    }
    // The connector pointer runs in a pool job, which the destructor stops and waits for before
    // the registry goes.
    jobs_.run("ação manual " + action,
              [target, action, orderCode] { target->manualAction(action, orderCode); });
}

void Engine::setStoreOpen(const QString& code, bool open) {
    // Unknown codes and platforms without a store switch are ignored silently.
    if (Connector* c = registry_.find(code); c && c->descriptor().hasStoreSwitch)
        c->setStoreOpen(open);
}

void Engine::toggleAutoAccept() {
    // Flips the stored switch; orderImported reads it again for each order, so the change applies
    // to the next import.
    const bool on = !IniSwitchOn("GERAL", "ACEITARPEDIDOAUTO");
    GravaIni("GERAL", "ACEITARPEDIDOAUTO", on ? "S" : "N");
    emit autoAcceptChanged(on);
}

// --- announced to the front end --------------------------------------------------------

void Engine::ShowAlertaTray(const QString& title, const QString& text, int iconType) {
    emit trayAlert(title, text, iconType);
}

void Engine::PlaySom(const QString& fileName, bool play) {
    emit playSound(fileName, play);
}

void Engine::ShowMessage(const QString& text) {
    emit operatorMessage(text);
}

void Engine::ShowJson(JsonPane pane, const QString& json) {
    emit jsonShown(pane, json);
}

void Engine::showPlatformIndicator(const QString& code, bool connected) {
    emit platformIndicator(code, connected);
}

// --- the marketplaces' order sink ------------------------------------------------------

void Engine::orderImported(qlonglong cod, bool scheduled) {
    // Listed first: the entry then shows that it is being accepted until the marketplace
    // answers.
    desk_->AddPedido(cod);
    // Read on every import rather than cached.
    if (IniSwitchOn("GERAL", "ACEITARPEDIDOAUTO"))
        desk_->AceitarPedido(cod, true);
    if (scheduled)
        desk_->AlertaAgendamento(true);
}

void Engine::orderStatusChanged(qlonglong cod, const QString& letter) {
    desk_->EditarPedidoList(cod, letter);
}

void Engine::newOrdersAlert(const QString& title, const QString& text) {
    desk_->ListaPedidos("E");
    ShowAlertaTray(title, text, 1);
}

void Engine::playNewOrderSound() {
    // The flag is read at start-up from HABILITARALARMEPEDIDO.
    if (HabilitarAlarmePedido)
        PlaySom("NovoPedido.wav", true);
}

} // namespace vornic
