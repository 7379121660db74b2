#pragma once
// A connector that records what it was asked and answers as told, for the desk, the monitor and
// the logs window tests.

#include "connectors/Connector.h"

#include <QMutex>
#include <QStringList>

#include <map>

namespace vornic::test {

class FakeConnector : public Connector {
public:
    explicit FakeConnector(Platform platform) : platform_(platform) {}

    Platform platform() const override { return platform_; }

    bool confirm(const OrderRef& order) override {
        record("confirm " + order.codPedido);
        return confirmAnswer;
    }
    ActionResult dispatched(const OrderRef& order) override {
        record("dispatched " + order.codPedido);
        return answerFor(order, dispatchedAnswer);
    }
    ActionResult ready(const OrderRef& order) override {
        record("ready " + order.codPedido);
        return answerFor(order, readyAnswer);
    }
    void concluded(const OrderRef& order) override { record("concluded " + order.codPedido); }
    void archived(const OrderRef& order) override { record("archived " + order.idPedido); }
    void cancel(const OrderRef& order, const CancelRequest& r) override {
        record("cancel " + order.codPedido + " " + r.action + " " + r.razao + " " + r.motivo +
               " " + r.tipoCancelamento + " " + r.codigo);
    }
    void showOrderJson(const OrderRef& order) override { record("json " + order.codPedido); }
    void manualAction(const QString& action, const QString& orderCode) override {
        record("manual " + action + " " + orderCode);
    }

    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    bool confirmAnswer = true;
    ActionResult dispatchedAnswer = ActionResult::Done;
    ActionResult readyAnswer = ActionResult::Done;
    // Per-order answers for dispatched/ready, by CODPEDIDO, overriding the ones above.
    std::map<QString, ActionResult> answers;

private:
    ActionResult answerFor(const OrderRef& order, ActionResult fallback) const {
        auto it = answers.find(order.codPedido);
        return it == answers.end() ? fallback : it->second;
    }
    void record(const QString& call) {
        QMutexLocker lock(&mutex_);
        calls_ << call;
    }

    Platform platform_;
    mutable QMutex mutex_;
    QStringList calls_;
};

} // namespace vornic::test
