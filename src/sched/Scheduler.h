#pragma once
// The timers that drive token refresh, polling, the status monitor and the update check, on the
// integration thread. Connectors register what they do at each tick; the scheduler decides when
// and in which order it runs, keeps a guarded poll job from running twice, and hands every job's
// result back to the integration thread.

#include "app/Platforms.h"

#include <QObject>
#include <functional>
#include <map>
#include <optional>

class QTimer;

namespace vornic {

class Engine;

// A connector's share of the ticks. The simple form is PlatformTicks{platform, token, poll}: both
// run on the integration thread and may start their own pool jobs (Engine::runJob). The optional
// job forms let the scheduler run the work on the pool and its completion back on the
// integration thread; when both forms are given, the plain one runs first.
struct PlatformTicks {
    Platform platform;
    std::function<void()> token; // token tick, while the platform is enabled
    std::function<void()> poll;  // poll tick, while the platform is enabled

    std::function<void()> tokenJob;  // pool job started at each token tick (no busy flag)
    std::function<void()> tokenDone; // its completion, on the integration thread
    std::function<void()> pollJob;   // pool job started at the poll tick
    std::function<void()> pollDone;  // its completion, on the integration thread
    // One poll job at a time (ThreadPollingIF, ThreadChecarPedidosDD, ThreadChecarPedidosAA,
    // ThreadListarPedidosUE): the tick skips the platform while its job runs. The flag is
    // cleared when the job ends, also when it threw, just before pollDone runs.
    bool pollBusyFlag = false;
};

class Scheduler : public QObject {
    Q_OBJECT
public:
    // The log line of an enabled Delivery Much without login or password; the tick ends there.
    static constexpr const char* kDeliveryMuchLoginMissing =
        "(DELIVERY MUCH) - ERRO: Login e senha não preenchidos em configurações.";

    static constexpr int kTokensMs = 15000;
    static constexpr int kMonitorStatusMs = 10000;
    static constexpr int kPedidoIncompletoAFMs = 2000;
    static constexpr int kTarefasMs = 7200000;

    explicit Scheduler(Engine& engine);

    // On the integration thread (or before the Engine starts). A platform registered twice
    // keeps the last registration. Token work is asked only of the platforms that have a token
    // (iFood, Delivery Much, Uber Eats, Meu Pedido, AiqFome and the Open Delivery services).
    void registerPlatform(PlatformTicks ticks);
    // Creates and starts the timers (at the end of start-up, on the integration thread).
    void start();

    // TimerPedidoIncompletoAF: created disabled; the AiqFome connector gives its work and turns
    // the timer on and off (integration thread).
    void setPedidosIncompletosAF(std::function<void()> work);
    void setPedidoIncompletoAFEnabled(bool on);
    bool pedidoIncompletoAFEnabled() const;
    // TimerTarefas: the update check, once an updater registers one.
    void setUpdateCheck(std::function<void()> check);

    // True while the platform's guarded poll job runs (integration thread).
    bool pollBusy(Platform platform) const;

    // The ticks. Each does nothing until the database-alive flag is raised.
    void TokenTick();
    void PollTick();
    void StatusTick();
    void TarefasTick();

private:
    std::optional<PlatformTicks> enabledTicks(Platform platform) const;
    bool deliveryMuchLoginMissing() const;
    void runStep(const QString& name, const std::function<void()>& work);
    void startToken(const PlatformTicks& ticks);
    void startPoll(const PlatformTicks& ticks);
    QTimer* makeTimer(int intervalMs, void (Scheduler::*tick)());

    Engine& engine_;
    std::map<Platform, PlatformTicks> platforms_;
    std::map<Platform, bool> pollBusy_;
    std::function<void()> pedidosIncompletosAF_;
    std::function<void()> updateCheck_;
    QTimer* TimerTokens = nullptr;
    QTimer* TimerChecarPedidos = nullptr;
    QTimer* TimerMonitorStatus = nullptr;
    QTimer* TimerPedidoIncompletoAF = nullptr;
    QTimer* TimerTarefas = nullptr;
};

} // namespace vornic
