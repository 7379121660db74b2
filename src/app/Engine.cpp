#include "app/Engine.h"

#include "app/RemoteConfig.h"
#include "app/Settings.h"
#include "app/TimeScale.h"
#include "desk/Connector.h"
#include "desk/OrderDesk.h"
#include "sched/Scheduler.h"
#include "sync/StatusMonitor.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QLocale>
#include <QThread>
#include <QTimer>

namespace vornic {

namespace {
const char* kTabLabels[kLogListCount] = {"GERAL",       "IFOOD",       "DELIVERY DIRETO",
                                         "ANOTA AI",    "DELIVERY MUCH", "UBER EATS",
                                         "MEU PEDIDO",  "AMO DELIVERY", "AIQFOME",
                                         "PARVELA DELIVERY"};
}

Engine::Engine(QObject* parent) : QObject(parent), logBook_(this) {
    qRegisterMetaType<vornic::LogList>();
    qRegisterMetaType<vornic::JsonPane>();
    qRegisterMetaType<vornic::Platform>();
    qRegisterMetaType<vornic::StartupState>();
    // Bounded so that no job outlives the stop() wait by much: every request has a time-out.
    pool_.setMaxThreadCount(8);
    desk_ = new OrderDesk(*this);
    scheduler_ = new Scheduler(*this);
    monitor_ = new StatusMonitor(*this);
}

Engine::~Engine() {
    stop();
}

void Engine::start() {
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
    QThread* home = QThread::currentThread() == thread_ ? nullptr : QThread::currentThread();
    QMetaObject::invokeMethod(this, &Engine::stopOnThread, Qt::BlockingQueuedConnection);
    // Running jobs end within their request time-outs; their completions were queued to the
    // integration thread before the call below, so they run there first.
    pool_.waitForDone();
    QMetaObject::invokeMethod(
        this, [this, home] { moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

void Engine::stopOnThread() {
    stopping_ = true;
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
}

void Engine::runJob(const QString& name, std::function<void()> body, std::function<void()> done) {
    if (stopping_)
        return;
    pool_.start([this, name, body = std::move(body), done = std::move(done)]() mutable {
        try {
            body();
        } catch (const std::exception& e) {
            logBook_.add(LogList::Geral, "(GERAL) - ERRO em " + name + ": " + e.what());
        } catch (...) {
            logBook_.add(LogList::Geral, "(GERAL) - ERRO em " + name);
        }
        if (done)
            QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    });
}

void Engine::registerConnector(std::unique_ptr<Connector> connector) {
    const Platform platform = connector->platform();
    connectors_[platform] = std::move(connector);
}

Connector* Engine::connector(Platform platform) const {
    auto it = connectors_.find(platform);
    return it == connectors_.end() ? nullptr : it->second.get();
}

Connector* Engine::connector(const QString& platformCode) const {
    const PlatformInfo* info = findPlatform(platformCode);
    return info ? connector(info->id) : nullptr;
}

QString Engine::versionLabel(const QString& version) {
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
    lsToken.setValue("dm_online", "OFFLINE");
    loadLocalDefaults();
    loadRemoteConfig();
    IniDefault("IFOOD", "ICONNECT", "N");
    IniDefault("CONFIG", "FUSO", "-03:00");
    HabilitarAlarmePedido = IniSwitchOn("GERAL", "HABILITARALARMEPEDIDO");
    SetPlatformConstants(fields);
    fields.TimeOutDM = IniPositiveInt("DELIVERYMUCH", "TIMEOUT", 10000);
    emit started(startupState());
    OpenSettingsRow();

    TimerConnectLive = new QTimer(this);
    connect(TimerConnectLive, &QTimer::timeout, this, &Engine::ConnectionLifeTime);
    TimerConnectLive->start(scaledMs(kConnectLiveMs));
    scheduler_->start();
}

void Engine::ConnectionLifeTime() {
    // The work timers start once the settings row has been read: before that no platform has
    // its store ids, and the fields it fills must not change under a running job.
    if (!configRow_.loaded() && !OpenSettingsRow())
        return;
    RespostaLiveTimer = true;
}

bool Engine::OpenSettingsRow() {
    try {
        configRow_.load(db::connection());
    } catch (const DbError& e) {
        logBook_.add(LogList::Geral,
                     "(GERAL) - ERRO: Banco de dados indisponível (" + db::params().host +
                         "): " + e.describe() + ". Nova tentativa em instantes.");
        emit databaseIndicator(false);
        return false;
    }
    if (!configRow_.hasRow())
        logBook_.add(LogList::Geral, "(GERAL) - ERRO: configplataformas sem registro; "
                                     "plataformas sem configuração.");
    // The fields copied from the row keep their start-up values until the program restarts:
    // pool jobs read them, so they are written once, before any job can run.
    if (!platformRowRead_) {
        readPlatformRow();
        platformRowRead_ = true;
    }
    emit databaseIndicator(true);
    emit settingsRowLoaded();
    return true;
}

void Engine::readPlatformRow() {
    const ConfigRow& row = configRow_;
    fields.IdLojaIF = row.text("IDLOJAIF");
    fields.IDLojaDD = row.text("IDLOJADD");
    fields.EmailDD = row.text("EMAILDD");
    fields.SenhaDD = row.text("SENHADD");
    lsToken.setValue("aa_access_token", row.text("TOKENAA"));
    fields.EmailMP = row.text("EMAILMP");
    fields.SenhaMP = AdicionaDados("D", row.text("SENHAMP"));
    fields.IdLojaAD = row.text("IDLOJAAD");
    lsToken.setValue("ad_token", row.text("TOKENAD"));
    fields.EmailAF = row.text("LOGINAF");
    fields.SenhaAF = row.text("SENHAAF");
    fields.IdLojaGD = row.text("IDLOJAGD");
    fields.IdLojaDI = row.text("IDLOJADI");
    fields.IdLojaMC = row.text("IDLOJAMC");
}

void Engine::loadLocalDefaults() {
    const QString seconds = IniDefault("CONFIG", "TIMERCHECAGEMPEDIDO", "30");
    bool ok = false;
    const int value = seconds.toInt(&ok);
    if (ok && value > 0) {
        pollIntervalSeconds_ = value;
    } else {
        // An interval that cannot be a number would stop polling altogether; keep the default.
        pollIntervalSeconds_ = 30;
        logBook_.add(LogList::Geral, "(GERAL) - ERRO: TIMERCHECAGEMPEDIDO inválido (\"" +
                                         seconds + "\"); usando 30 segundos.");
    }
}

void Engine::loadRemoteConfig() {
    QString error;
    const auto server = GetConfigSys("SERVER", &error);
    if (server)
        GravaIni("CONFIG", "URLAPILIVEUPDATE", *server);
    else
        logBook_.add(LogList::Geral,
                     "(GERAL) - ERRO: Configuração remota indisponível: " + error);
    fields.UrlApiLiveUpdate = LerIni("CONFIG", "URLAPILIVEUPDATE");
}

// The marketplace each tab's panel speaks to. The Anota AI panel sends iFood actions, the Amo
// Delivery panel Meu Pedido actions and the Parvela Delivery panel AiqFome actions, as the
// point-of-sale support team has always used them; the extra buttons go to their own platform.
static Platform tabPlatform(LogList tab, const QString& action) {
    switch (tab) {
    case LogList::DD: return Platform::DD;
    case LogList::AA: return Platform::IF;
    case LogList::DM: return Platform::DM;
    case LogList::UE: return Platform::UE;
    case LogList::MP: return Platform::MP;
    case LogList::AD: return action == "ListarPedidosAD" ? Platform::AD : Platform::MP;
    case LogList::AF:
    case LogList::GD: return Platform::AF;
    default: return Platform::IF;
    }
}

void Engine::sendManualAction(LogList tab, const QString& action, const QString& orderCode) {
    Connector* target = tab == LogList::Geral ? nullptr : connector(tabPlatform(tab, action));
    if (!target) {
        logBook_.add(tab, QString("(%1) - Plataforma não disponível nesta versão: ação %2 do "
                                  "pedido %3 não enviada.")
                              .arg(kTabLabels[static_cast<int>(tab)], action, orderCode));
        return;
    }
    target->manualAction(action, orderCode);
}

void Engine::toggleAutoAccept() {
    const bool on = !IniSwitchOn("GERAL", "ACEITARPEDIDOAUTO");
    GravaIni("GERAL", "ACEITARPEDIDOAUTO", on ? "S" : "N");
    emit autoAcceptChanged(on);
}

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

} // namespace vornic
