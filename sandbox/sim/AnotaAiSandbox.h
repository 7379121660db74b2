#pragma once
// Anota AI in the sandbox: its fake, the store's partner token and believable orders from the
// sample catalogue (pizzas with flavours and a border, burgers, combos and flexible items, cash
// with change).

#include "fakes/FakeAnotaAi.h"
#include "sim/Marketplace.h"

#include <random>

namespace vornic::sandbox {

class AnotaAiSandbox : public SandboxMarketplace {
public:
    explicit AnotaAiSandbox(unsigned seed);
    QString name() const override { return "AnotaAI"; }
    QString platform() const override { return "AA"; }
    int start(int port, const FakeOptions& options) override;
    void linkStore(const QSqlDatabase& db) override;
    QString iniLines() const override;
    QString placeOrder(QString& description) override;
    FakeMarketplace::MarketplaceCancel cancelOrder(const QString& id) override {
        return fake_.cancelByMarketplace(id.toStdString());
    }
    DayFigures figures() const override { return fake_.figures(); }

private:
    nlohmann::ordered_json nextOrder();
    int pick(int from, int to);

    FakeAnotaAi fake_;
    std::mt19937 random_;
    int counter_ = 0;
    long long runId_;
};

} // namespace vornic::sandbox
