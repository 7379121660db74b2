#pragma once
// The timers that drive token refresh, polling, the status monitor and the update check, on the
// integration thread. At each tick the scheduler visits the registered marketplaces in their
// descriptors' order, skips the disabled ones, runs each one's token or poll work as a pool job
// (one at a time per platform and kind) and hands its completion back to the integration
// thread.

#include <QObject>
#include <functional>
#include <set>
#include <vector>

class QTimer;

namespace vornic {

class Connector;
class IntegrationHost;
class OrderDesk;
class StatusMonitor;

class Scheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kTokensMs = 15000;
    static constexpr int kMonitorStatusMs = 10000;
    static constexpr int kTarefasMs = 7200000;

    Scheduler(IntegrationHost& host, OrderDesk& desk, StatusMonitor& monitor, QObject* parent);

    // Creates and starts the timers (at the end of start-up, on the integration thread).
    void start();

    // TimerTarefas: the update check, once an updater registers one.
    void setUpdateCheck(std::function<void()> check);

    // True while the platform's token or poll job runs (integration thread).
    bool pollBusy(const QString& code) const { return pollBusy_.contains(code); }
    bool tokenBusy(const QString& code) const { return tokenBusy_.contains(code); }
    bool followUpBusy(const QString& code) const { return followUpBusy_.contains(code); }

    // The ticks. Each does nothing until the database has answered once.
    void TokenTick();
    void PollTick();
    void StatusTick();
    void TarefasTick();
    // A platform's follow-up tick (descriptor followUpMs): its follow-up job when it wants one.
    void FollowUpTick(Connector& connector);

private:
    // False (logged) when an enabled platform lacks a required setting: the tick ends there.
    bool requiredSettingsFilled(const Connector& connector);
    void runStep(const QString& name, const std::function<void()>& work);
    void startToken(Connector& connector);
    void startPoll(Connector& connector);
    QTimer* makeTimer(int intervalMs, void (Scheduler::*tick)());

    IntegrationHost& host_;
    OrderDesk& desk_;
    StatusMonitor& monitor_;
    std::set<QString> pollBusy_, tokenBusy_, followUpBusy_;
    std::function<void()> updateCheck_;
    QTimer* TimerTokens = nullptr;
    QTimer* TimerChecarPedidos = nullptr;
    QTimer* TimerMonitorStatus = nullptr;
    std::vector<QTimer*> followUpTimers_; // one per platform with a follow-up tick
    QTimer* TimerTarefas = nullptr;
};

} // namespace vornic
