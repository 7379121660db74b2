#pragma once
// The Engine owns all integration state and runs on its own thread (the integration thread):
// start-up, the timers, the order flows. The windows (or the console front end) only show what
// its signals announce and queue the operator's requests back to it; the window thread never
// waits on the network or on the database work of the integration.
//
// It is the host of the desk, the scheduler and the monitor, and the order sink of the
// marketplaces: they reach the rest of the program only through those two small interfaces.

#include "connectors/ConnectorContext.h"
#include "connectors/Registry.h"
#include "core/Jobs.h"
#include "core/LogBook.h"
#include "core/NameValueList.h"
#include "sched/IntegrationHost.h"
#include "store/ConfigRow.h"

#include <QObject>
#include <atomic>
#include <memory>

class QThread;
class QTimer;

namespace vornic {

class LiveUpdater;
class OrderDesk;
class Scheduler;
class SettingsEditor;
class StatusMonitor;
class SupportTools;

// What the main window shows once start-up has read the settings.
struct StartupState {
    QString versionLabel;       // "V.2022.08.03"
    QString serverLabel;        // "Servidor: " + PARVELA/IPSERVER
    QString checkIntervalLabel; // "Tempo Checagem: 30seg."
    bool autoAccept = false;
};

class Engine : public QObject, public IntegrationHost, public OrderSink {
    Q_OBJECT
public:
    static constexpr const char* VersaoConnect = "20220803";

    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    // Moves the Engine to a new integration thread and runs FormCreate there.
    void start();
    // Stops the timers and the jobs (their transfers abort), waits for the pool, runs the
    // completions already queued and ends the integration thread. Safe to call twice.
    void stop();

    QThread* integrationThread() const { return thread_; }

    // Shared stores read by the connectors.
    NameValueList lsToken, lsGeral, lsPlaceApiGoogle;

    std::atomic<bool> RespostaLiveTimer{false};
    std::atomic<bool> HabilitarAlarmePedido{false};
    StartupState startupState() const;

    OrderDesk& desk() { return *desk_; }
    Scheduler& scheduler() { return *scheduler_; }
    StatusMonitor& monitor() { return *monitor_; }
    SupportTools& support() { return *support_; }
    // The settings window's requests (integration thread).
    SettingsEditor& settingsEditor() { return *settingsEditor_; }
    LiveUpdater& liveUpdate() { return *liveUpdate_; }

    // IntegrationHost
    LogBook& logs() override { return logBook_; }
    JobRunner& jobs() override { return jobs_; }
    ConnectorRegistry& connectors() override { return registry_; }
    const ConfigRow& configRow() const override { return configRow_; }
    bool databaseAlive() const override { return RespostaLiveTimer; }
    int pollIntervalSeconds() const override { return pollIntervalSeconds_; }
    void ShowMessage(const QString& text) override;
    void ShowAlertaTray(const QString& title, const QString& text, int iconType) override;
    void PlaySom(const QString& fileName, bool play) override;
    void showPlatformIndicator(const QString& code, bool connected) override;

    // OrderSink
    void orderImported(qlonglong cod, bool scheduled) override;
    void orderStatusChanged(qlonglong cod, const QString& letter) override;
    void newOrdersAlert(const QString& title, const QString& text) override;
    void playNewOrderSound() override;
    void announceMessage(const QString& text) override { ShowMessage(text); }
    void announceJson(JsonPane pane, const QString& json) override { ShowJson(pane, json); }
    void announcePollingGrid(LogList list, const QStringList& columns,
                             const QList<QStringList>& rows) override {
        emit pollingGrid(list, columns, rows);
    }
    void announceConnected(const QString& code, bool connected) override {
        showPlatformIndicator(code, connected);
    }
    void announceStoreStatus(const QString& code, const QString& text, bool show) override {
        emit storeStatus(code, text, show);
    }
    void ShowJson(JsonPane pane, const QString& json);

    static QString versionLabel(const QString& version);

    static constexpr int kConnectLiveMs = 5000;

public slots:
    void FormCreate();
    // TimerConnectLive: raises RespostaLiveTimer once the settings row has been read; while the
    // database has not answered yet it tries again, so a late database is picked up without a
    // restart.
    void ConnectionLifeTime();
    // Reads the configplataformas row (again: icons and logins follow the database) and hands
    // every marketplace a new snapshot of its settings.
    bool OpenSettingsRow() override;
    void sendManualAction(vornic::LogList tab, const QString& action, const QString& orderCode);
    void toggleAutoAccept();
    // The store panel's switch of a platform that has one.
    void setStoreOpen(const QString& code, bool open);

signals:
    void started(const vornic::StartupState& state);
    void trayAlert(const QString& title, const QString& text, int iconType);
    void playSound(const QString& fileName, bool play);
    void operatorMessage(const QString& text);
    void jsonShown(vornic::JsonPane pane, const QString& json);
    void pollingGrid(vornic::LogList tab, const QStringList& columns,
                     const QList<QStringList>& rows);
    void platformIndicator(const QString& code, bool connected);
    void databaseIndicator(bool connected);
    void autoAcceptChanged(bool on);
    // A platform's store-status pop-up: text (kept when empty) and whether to show it.
    void storeStatus(const QString& code, const QString& text, bool show);
    // The configplataformas row was read (again); the order desk builds its first list then.
    void settingsRowLoaded();

private:
    void loadLocalDefaults();
    void loadRemoteConfig();
    void stopOnThread();

    LogBook logBook_;
    JobRunner jobs_;
    ConnectorRegistry registry_;
    QThread* thread_ = nullptr;
    int pollIntervalSeconds_ = 30;
    QString serverAddress_;
    ConfigRow configRow_;
    QTimer* TimerConnectLive = nullptr;
    OrderDesk* desk_ = nullptr;
    Scheduler* scheduler_ = nullptr;
    StatusMonitor* monitor_ = nullptr;
    SupportTools* support_ = nullptr;
    SettingsEditor* settingsEditor_ = nullptr;
    LiveUpdater* liveUpdate_ = nullptr;
};

} // namespace vornic

Q_DECLARE_METATYPE(vornic::StartupState)
