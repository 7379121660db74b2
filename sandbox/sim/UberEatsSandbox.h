#pragma once
// Uber Eats in the sandbox: its fake (with the address and taxpayer services), the store id and
// believable orders from the sample catalogue.

#include "fakes/FakeUberEats.h"
#include "sim/Marketplace.h"

#include <random>

namespace vornic::sandbox {

class UberEatsSandbox : public SandboxMarketplace {
public:
    explicit UberEatsSandbox(unsigned seed);
    QString name() const override { return "UberEats"; }
    QString platform() const override { return "UE"; }
    int start(int port, const FakeOptions& options) override;
    void linkStore(const QSqlDatabase& db) override;
    QString iniLines() const override;
    QString placeOrder(QString& description) override;
    FakeMarketplace::MarketplaceCancel cancelOrder(const QString& id) override {
        return fake_.cancelByMarketplace(id.toStdString());
    }
    DayFigures figures() const override { return fake_.figures(); }

private:
    nlohmann::ordered_json nextOrder(long long& total);
    int pick(int from, int to);

    FakeUberEats fake_;
    std::mt19937 random_;
    int counter_ = 0;
    long long runId_;
};

} // namespace vornic::sandbox
