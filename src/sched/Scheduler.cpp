#include "sched/Scheduler.h"

#include "app/Engine.h"
#include "app/TimeScale.h"
#include "desk/OrderDesk.h"
#include "sync/StatusMonitor.h"

#include <QTimer>
#include <algorithm>
#include <array>
#include <optional>

namespace vornic {

namespace {

// The order in which each tick visits the platforms.
constexpr std::array kTokenOrder{Platform::IF, Platform::DM, Platform::UE, Platform::MP,
                                 Platform::AF, Platform::GD, Platform::DI, Platform::MC};
constexpr std::array kPollOrder{Platform::IF, Platform::DD, Platform::AA, Platform::DM,
                                Platform::UE, Platform::MP, Platform::AD, Platform::AF,
                                Platform::GD, Platform::DI, Platform::MC};

QString code(Platform platform) {
    return platformInfo(platform).code;
}

} // namespace

Scheduler::Scheduler(Engine& engine) : QObject(&engine), engine_(engine) {}

void Scheduler::registerPlatform(PlatformTicks ticks) {
    const Platform platform = ticks.platform;
    platforms_.insert_or_assign(platform, std::move(ticks));
}

QTimer* Scheduler::makeTimer(int intervalMs, void (Scheduler::*tick)()) {
    auto* timer = new QTimer(this);
    timer->setInterval(scaledMs(intervalMs));
    connect(timer, &QTimer::timeout, this, tick);
    return timer;
}

void Scheduler::start() {
    if (TimerTokens)
        return;
    TimerTokens = makeTimer(kTokensMs, &Scheduler::TokenTick);
    // A timer holds at most about 24 days: a longer setting polls that often.
    const int pollSeconds = std::min(engine_.pollIntervalSeconds(), 2000000);
    TimerChecarPedidos = makeTimer(pollSeconds * 1000, &Scheduler::PollTick);
    TimerMonitorStatus = makeTimer(kMonitorStatusMs, &Scheduler::StatusTick);
    TimerTarefas = makeTimer(kTarefasMs, &Scheduler::TarefasTick);
    TimerPedidoIncompletoAF = new QTimer(this);
    TimerPedidoIncompletoAF->setInterval(scaledMs(kPedidoIncompletoAFMs));
    connect(TimerPedidoIncompletoAF, &QTimer::timeout, this, [this] {
        if (pedidosIncompletosAF_)
            runStep("PedidosIncompletosAF", pedidosIncompletosAF_);
    });
    for (QTimer* timer : {TimerTokens, TimerChecarPedidos, TimerMonitorStatus, TimerTarefas})
        timer->start();
}

void Scheduler::setPedidosIncompletosAF(std::function<void()> work) {
    pedidosIncompletosAF_ = std::move(work);
}

void Scheduler::setPedidoIncompletoAFEnabled(bool on) {
    if (!TimerPedidoIncompletoAF)
        return; // nothing polls before start-up ends
    if (on)
        TimerPedidoIncompletoAF->start();
    else
        TimerPedidoIncompletoAF->stop();
}

bool Scheduler::pedidoIncompletoAFEnabled() const {
    return TimerPedidoIncompletoAF && TimerPedidoIncompletoAF->isActive();
}

void Scheduler::setUpdateCheck(std::function<void()> check) {
    updateCheck_ = std::move(check);
}

bool Scheduler::pollBusy(Platform platform) const {
    auto it = pollBusy_.find(platform);
    return it != pollBusy_.end() && it->second;
}

// A copy: a step may register its platform again while it runs.
std::optional<PlatformTicks> Scheduler::enabledTicks(Platform platform) const {
    auto it = platforms_.find(platform);
    if (it == platforms_.end() || !platformEnabled(platform))
        return std::nullopt;
    return it->second;
}

bool Scheduler::deliveryMuchLoginMissing() const {
    const ConfigRow& row = engine_.configRow();
    return row.text("LOGINDM").isEmpty() || row.text("SENHADM").isEmpty();
}

// One platform's step of a tick: its failure is logged and the tick goes on with the next one.
void Scheduler::runStep(const QString& name, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        engine_.logs().add(LogList::Geral, "(GERAL) - ERRO em " + name + ": " + e.what());
    } catch (...) {
        engine_.logs().add(LogList::Geral, "(GERAL) - ERRO em " + name);
    }
}

void Scheduler::startToken(const PlatformTicks& ticks) {
    const QString name = "token " + code(ticks.platform);
    if (ticks.token)
        runStep(name, ticks.token);
    if (ticks.tokenJob) {
        std::function<void()> done;
        if (ticks.tokenDone)
            done = [this, name, work = ticks.tokenDone] { runStep(name, work); };
        engine_.runJob(name, ticks.tokenJob, std::move(done));
    }
}

void Scheduler::startPoll(const PlatformTicks& ticks) {
    const Platform platform = ticks.platform;
    const QString name = "polling " + code(platform);
    if (ticks.poll)
        runStep(name, ticks.poll);
    if (!ticks.pollJob)
        return;
    if (ticks.pollBusyFlag) {
        if (pollBusy(platform))
            return; // the last job has not ended: one at a time
        pollBusy_[platform] = true;
    }
    engine_.runJob(name, ticks.pollJob, [this, platform, name, done = ticks.pollDone] {
        pollBusy_[platform] = false;
        if (done)
            runStep(name, done);
    });
}

void Scheduler::TokenTick() {
    if (!engine_.RespostaLiveTimer)
        return;
    engine_.logs().clear(LogList::Geral);
    for (Platform platform : kTokenOrder) {
        if (platform == Platform::DM) {
            if (!platformEnabled(platform)) {
                emit engine_.platformIndicator(Platform::DM, false);
                continue;
            }
            if (deliveryMuchLoginMissing()) {
                engine_.logs().add(LogList::Geral, kDeliveryMuchLoginMissing);
                return;
            }
        }
        if (const auto ticks = enabledTicks(platform))
            startToken(*ticks);
    }
}

void Scheduler::PollTick() {
    if (!engine_.RespostaLiveTimer)
        return;
    runStep("aceite automático", [this] { engine_.desk().RetryAutoAccept(); });
    for (Platform platform : kPollOrder) {
        if (platform == Platform::DM && platformEnabled(platform) && deliveryMuchLoginMissing()) {
            engine_.logs().add(LogList::Geral, kDeliveryMuchLoginMissing);
            return;
        }
        if (const auto ticks = enabledTicks(platform))
            startPoll(*ticks);
    }
}

void Scheduler::StatusTick() {
    if (!engine_.RespostaLiveTimer)
        return;
    runStep("MonitorPedidos", [this] { engine_.monitor().MonitorPedidos(); });
}

void Scheduler::TarefasTick() {
    if (updateCheck_)
        runStep("verificação de atualização", updateCheck_);
}

} // namespace vornic
