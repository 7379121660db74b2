/*
 * Drives the integration thread's periodic work from Qt timers created in start(): token refresh,
 * polling with the automatic-accept retry, the status monitor, the optional update check, and one
 * follow-up timer per platform that asks for it. Token, poll and follow-up work go to the job
 * runner as background jobs. The busy sets allow at most one job per platform and kind, and each
 * job's completion clears its mark and runs the platform's finishing step. Every step runs inside
 * runStep, so an exception from one platform is logged and the tick goes on.
 */
#include "sched/Scheduler.h"

#include "connectors/Registry.h"
#include "core/Jobs.h"
#include "core/LogBook.h"
#include "core/TimeScale.h"
#include "desk/OrderDesk.h"
#include "sched/IntegrationHost.h"
#include "store/ConfigRow.h"
#include "sync/StatusMonitor.h"

#include <QTimer>
#include <algorithm>

namespace vornic {

Scheduler::Scheduler(IntegrationHost& host, OrderDesk& desk, StatusMonitor& monitor,
                     QObject* parent)
    : QObject(parent), host_(host), desk_(desk), monitor_(monitor) {}

// Each timer has the scheduler as its parent, so Qt deletes it with the scheduler. Its interval
// goes through scaledMs before it is set.
QTimer* Scheduler::makeTimer(int intervalMs, void (Scheduler::*tick)()) {
    auto* timer = new QTimer(this);
    timer->setInterval(scaledMs(intervalMs));
    connect(timer, &QTimer::timeout, this, tick);
    return timer;
}

void Scheduler::start() {
    // A second call finds TimerTokens already set and leaves the running timers alone, so the
    // ticks are never doubled.
    if (TimerTokens)
        return;
    TimerTokens = makeTimer(kTokensMs, &Scheduler::TokenTick);
    // A timer holds at most about 24 days: a longer setting polls that often.
    const int pollSeconds = std::min(host_.pollIntervalSeconds(), 2000000);
    // The cap keeps the product within int: a setting of 3,000,000 s becomes 2,000,000 s, which is
    // 2,000,000,000 ms, below 2,147,483,647.
    TimerChecarPedidos = makeTimer(pollSeconds * 1000, &Scheduler::PollTick);
    TimerMonitorStatus = makeTimer(kMonitorStatusMs, &Scheduler::StatusTick);
    TimerTarefas = makeTimer(kTarefasMs, &Scheduler::TarefasTick);
    // A platform whose followUpMs is 0 or less gets no timer. The lambda holds the raw connector
    // pointer for as long as its timer lives.
    for (Connector* connector : host_.connectors().ordered(ConnectorRegistry::Order::Poll)) {
        const int interval = connector->descriptor().followUpMs;
        if (interval <= 0)
            continue;
        auto* timer = new QTimer(this);
        timer->setInterval(scaledMs(interval));
        connect(timer, &QTimer::timeout, this, [this, connector] { FollowUpTick(*connector); });
        followUpTimers_.push_back(timer);
    }
    for (QTimer* timer : {TimerTokens, TimerChecarPedidos, TimerMonitorStatus, TimerTarefas})
        timer->start();
    for (QTimer* timer : followUpTimers_)
        timer->start();
}

void Scheduler::setUpdateCheck(std::function<void()> check) {
    updateCheck_ = std::move(check);
}

bool Scheduler::requiredSettingsFilled(const Connector& connector) {
    const PlatformDescriptor& d = connector.descriptor();
    const ConfigRow& row = host_.configRow();
    const bool missing = std::any_of(d.requiredColumns.begin(), d.requiredColumns.end(),
                                     [&](const QString& c) { return row.text(c).isEmpty(); });
    // One empty required column is enough to fail the platform. The descriptor's log line is added
    // on each call, so once per tick while the setting stays empty.
    if (missing)
        host_.logs().add(LogList::Geral, d.missingColumnsLog);
    return !missing;
}

// One platform's step of a tick: its failure is logged and the tick goes on with the next one.
void Scheduler::runStep(const QString& name, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        host_.logs().add(LogList::Geral, "(GERAL) - ERRO em " + name + ": " + e.what());
    } catch (...) {
        host_.logs().add(LogList::Geral, "(GERAL) - ERRO em " + name);
    }
}

void Scheduler::startToken(Connector& connector) {
    const QString code = connector.descriptor().code;
    if (tokenBusy(code))
        return; // the last refresh has not ended: one at a time
    tokenBusy_.insert(code);
    // The work runs on a pool thread and holds the connector by reference. Only the completion
    // clears the mark, so ticks that arrive while the refresh runs return above.
    host_.jobs().run(
        "token " + code, [&connector] { connector.refreshToken(); },
        [this, code] { tokenBusy_.erase(code); });
}

void Scheduler::startPoll(Connector& connector) {
    const QString code = connector.descriptor().code;
    if (pollBusy(code))
        return;
    pollBusy_.insert(code);
    const QString name = "polling " + code;
    host_.jobs().run(
        name, [&connector] { connector.poll(); },
        [this, &connector, code, name] {
            // The mark is cleared before pollFinished runs, so the platform can be polled again
            // however pollFinished ends.
            pollBusy_.erase(code);
            runStep(name, [&connector] { connector.pollFinished(); });
        });
}

void Scheduler::TokenTick() {
    if (!host_.databaseAlive())
        return;
    // The general log is emptied on every token tick, so it holds only lines written since the
    // last one.
    host_.logs().clear(LogList::Geral);
    for (Connector* connector : host_.connectors().ordered(ConnectorRegistry::Order::Token)) {
        // A disabled platform has its indicator turned off and switchedOff run on every token
        // tick, not only when it changes.
        if (!connector->descriptor().enabled()) {
            host_.showPlatformIndicator(connector->descriptor().code, false);
            runStep("token " + connector->descriptor().code,
                    [connector] { connector->switchedOff(); });
            continue;
        }
        // This returns from the whole tick, so platforms later in Token order get no refresh this
        // round.
        if (!requiredSettingsFilled(*connector))
            return;
        startToken(*connector);
    }
}

void Scheduler::PollTick() {
    if (!host_.databaseAlive())
        return;
    // The retry runs first and on every tick, even when no platform is enabled.
    runStep("aceite automático", [this] { desk_.RetryAutoAccept(); });
    for (Connector* connector : host_.connectors().ordered(ConnectorRegistry::Order::Poll)) {
        if (!connector->descriptor().enabled())
            continue;
        if (!requiredSettingsFilled(*connector))
            return;
        startPoll(*connector);
    }
}

void Scheduler::StatusTick() {
    if (!host_.databaseAlive())
        return;
    runStep("MonitorPedidos", [this] { monitor_.MonitorPedidos(); });
}

void Scheduler::FollowUpTick(Connector& connector) {
    const QString code = connector.descriptor().code;
    // A tick is skipped if the database has not answered, if a follow-up is still running, if the
    // platform wants none now, or if it is disabled.
    if (!host_.databaseAlive() || followUpBusy(code) || !connector.followUpWanted() ||
        !connector.descriptor().enabled())
        return;
    followUpBusy_.insert(code);
    const QString name = "acompanhamento " + code;
    host_.jobs().run(
        name, [&connector] { connector.followUp(); },
        [this, &connector, code, name] {
            followUpBusy_.erase(code);
            runStep(name, [&connector] { connector.followUpFinished(); });
        });
}

void Scheduler::TarefasTick() {
    if (updateCheck_)
        runStep("verificação de atualização", updateCheck_);
}

} // namespace vornic
