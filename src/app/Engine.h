#pragma once
// The Engine owns all integration state and runs on its own thread (the integration thread):
// start-up, the timers, the order flows. The windows (or the console front end) only show what
// its signals announce and queue the operator's requests back to it; the window thread never
// waits on the network or on the database work of the integration.

#include "app/LogBook.h"
#include "app/NameValueList.h"
#include "app/PlatformFields.h"
#include "app/Platforms.h"
#include "store/ConfigRow.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class QThread;
class QTimer;

namespace vornic {

class Connector;
class OrderDesk;
class Scheduler;
class StatusMonitor;

// What the main window shows once start-up has read the settings.
struct StartupState {
    QString versionLabel;       // "V.2022.08.03"
    QString serverLabel;        // "Servidor: " + PARVELA/IPSERVER
    QString checkIntervalLabel; // "Tempo Checagem: 30seg."
    bool autoAccept = false;
};

class Engine : public QObject {
    Q_OBJECT
public:
    static constexpr const char* VersaoConnect = "20220803";

    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    // Moves the Engine to a new integration thread and runs FormCreate there.
    void start();
    // Stops the timers, waits for running jobs (each bounded by its request time-out) and ends
    // the integration thread. Safe to call twice.
    void stop();

    LogBook& logs() { return logBook_; }
    QThreadPool& pool() { return pool_; }
    QThread* integrationThread() const { return thread_; }

    // Shared stores read by every connector.
    NameValueList lsToken, lsIF, lsGeral, lsPlaceApiGoogle;
    PlatformFields fields;

    std::atomic<bool> RespostaLiveTimer{false};
    std::atomic<bool> HabilitarAlarmePedido{false};
    int pollIntervalSeconds() const { return pollIntervalSeconds_; }
    // The configplataformas row as last read (integration thread only).
    const ConfigRow& configRow() const { return configRow_; }
    StartupState startupState() const;

    OrderDesk& desk() { return *desk_; }
    Scheduler& scheduler() { return *scheduler_; }
    StatusMonitor& monitor() { return *monitor_; }

    // The marketplaces of this build. A platform without a connector is skipped by the
    // scheduler and cannot be confirmed or reported to.
    void registerConnector(std::unique_ptr<Connector> connector);
    Connector* connector(const QString& platformCode) const;
    Connector* connector(Platform platform) const;

    // Runs body on the pool, then done on the integration thread; done runs also when body
    // threw (the error is logged to the Geral list), so busy flags are always cleared.
    void runJob(const QString& name, std::function<void()> body, std::function<void()> done = {});

    // Alerts, announced to the front end.
    void ShowAlertaTray(const QString& title, const QString& text, int iconType);
    void PlaySom(const QString& fileName, bool play);
    void ShowMessage(const QString& text);
    void ShowJson(JsonPane pane, const QString& json);

    static QString versionLabel(const QString& version);

    static constexpr int kConnectLiveMs = 5000;

public slots:
    void FormCreate();
    // TimerConnectLive: raises RespostaLiveTimer once the settings row has been read; while the
    // database has not answered yet it tries again, so a late database is picked up without a
    // restart.
    void ConnectionLifeTime();
    // Reads the configplataformas row (again: icons and logins follow the database); the first
    // successful read also fills the per-platform fields and the token store.
    bool OpenSettingsRow();
    void sendManualAction(vornic::LogList tab, const QString& action, const QString& orderCode);
    void toggleAutoAccept();

signals:
    void started(const vornic::StartupState& state);
    void trayAlert(const QString& title, const QString& text, int iconType);
    void playSound(const QString& fileName, bool play);
    void operatorMessage(const QString& text);
    void jsonShown(vornic::JsonPane pane, const QString& json);
    void pollingGrid(vornic::LogList tab, const QStringList& columns,
                     const QList<QStringList>& rows);
    void platformIndicator(vornic::Platform platform, bool connected);
    void databaseIndicator(bool connected);
    void autoAcceptChanged(bool on);
    // The iFood store-status pop-up: text (kept when empty) and whether to show it.
    void storeStatusIF(const QString& text, bool show);
    // The configplataformas row was read (again); the order desk builds its first list then.
    void settingsRowLoaded();

private:
    void loadLocalDefaults();
    void loadRemoteConfig();
    void stopOnThread();
    void readPlatformRow();

    LogBook logBook_;
    QThreadPool pool_;
    QThread* thread_ = nullptr;
    int pollIntervalSeconds_ = 30;
    QString serverAddress_;
    ConfigRow configRow_;
    bool platformRowRead_ = false;
    QTimer* TimerConnectLive = nullptr;
    std::map<Platform, std::unique_ptr<Connector>> connectors_;
    OrderDesk* desk_ = nullptr;
    Scheduler* scheduler_ = nullptr;
    StatusMonitor* monitor_ = nullptr;
    std::atomic<bool> stopping_{false};
};

} // namespace vornic

Q_DECLARE_METATYPE(vornic::StartupState)
