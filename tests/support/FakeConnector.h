#pragma once
// A connector that records what it was asked and answers as told, for the desk, the scheduler,
// the monitor and the logs window tests. Its requests run on the pool like a real connector's;
// a test can hold them (gate) to play a slow marketplace.

#include "connectors/Connector.h"
#include "connectors/Registry.h"
#include "support/TestPlatforms.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <set>

namespace vornic::test {

class FakeConnector : public Connector {
public:
    explicit FakeConnector(ConnectorContext context) : Connector(std::move(context)) {}

    // Registers a fake for code (with its test descriptor) and returns it.
    static FakeConnector& add(ConnectorRegistry& registry, const QString& code) {
        return registry.add<FakeConnector>(testDescriptor(code));
    }

    void refreshToken() override {
        record("token " + code());
        if (onToken)
            onToken();
    }
    void poll() override {
        record("poll " + code());
        if (onPoll)
            onPoll();
    }
    void pollFinished() override {
        if (onPollFinished)
            onPollFinished();
    }
    bool followUpWanted() const override { return wantsFollowUp; }
    void followUp() override {
        record("followUp " + code());
        if (onFollowUp)
            onFollowUp();
    }
    void setStoreOpen(bool open) override { record(QString("store ") + (open ? "on" : "off")); }
    void switchedOff() override {
        if (onSwitchedOff)
            onSwitchedOff();
    }

    bool confirm(const OrderRef& order) override {
        record("confirm " + order.codPedido);
        hold();
        return confirmAnswer;
    }
    bool cancelledThere(const OrderRef& order) override {
        return cancelledAnswer || cancelledOrders.contains(order.codPedido);
    }
    ActionResult dispatched(const OrderRef& order) override {
        record("dispatched " + order.codPedido);
        hold();
        return answerFor(order, dispatchedAnswer);
    }
    ActionResult ready(const OrderRef& order) override {
        record("ready " + order.codPedido);
        hold();
        return answerFor(order, readyAnswer);
    }
    void concluded(const OrderRef& order) override {
        record("concluded " + order.codPedido);
        hold();
    }
    void archived(const OrderRef& order) override { record("archived " + order.idPedido); }
    void cancel(const OrderRef& order, const CancelRequest& r) override {
        record("cancel " + order.codPedido + " " + r.action + " " + r.razao + " " + r.motivo + " " +
               r.tipoCancelamento + " " + r.codigo);
    }
    QString orderJson(const OrderRef& order) override {
        record("json " + order.codPedido);
        return "{\"id\": \"" + order.codPedido + "\"}";
    }
    void manualAction(const QString& action, const QString& orderCode) override {
        record("manual " + action + " " + orderCode);
    }

    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    qsizetype count(const QString& call) const { return calls().count(call); }

    // While gated, every action waits (at most 10 s) until the test opens the gate.
    void gate() { gated_ = true; }
    void open() {
        gated_ = false;
        release_.release(1000);
    }

    std::atomic<bool> confirmAnswer{true};
    std::atomic<bool> cancelledAnswer{false}; // after a refused action: cancelled there
    std::set<QString> cancelledOrders;        // the same by CODPEDIDO (set before the actions)
    std::atomic<ActionResult> dispatchedAnswer{ActionResult::Done};
    std::atomic<ActionResult> readyAnswer{ActionResult::Done};
    // Per-order answers for dispatched/ready, by CODPEDIDO, overriding the ones above (set
    // before the actions run).
    std::map<QString, ActionResult> answers;
    std::function<void()> onToken, onPoll, onPollFinished, onFollowUp, onSwitchedOff;
    std::atomic<bool> wantsFollowUp{false};

private:
    QString code() const { return descriptor().code; }
    void hold() {
        if (gated_)
            release_.tryAcquire(1, 10000);
    }
    ActionResult answerFor(const OrderRef& order, ActionResult fallback) const {
        auto it = answers.find(order.codPedido);
        return it == answers.end() ? fallback : it->second;
    }
    void record(const QString& call) {
        QMutexLocker lock(&mutex_);
        calls_ << call;
    }

    mutable QMutex mutex_;
    QStringList calls_;
    std::atomic<bool> gated_{false};
    QSemaphore release_;
};

} // namespace vornic::test
