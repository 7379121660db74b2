#pragma once
// AiqFome in the sandbox: its fake, the store's login and believable orders from the sample
// catalogue.

#include "fakes/FakeAiqFome.h"
#include "sim/Marketplace.h"

#include <random>

namespace vornic::sandbox {

class AiqFomeSandbox : public SandboxMarketplace {
public:
    explicit AiqFomeSandbox(unsigned seed);
    QString name() const override { return "AiqFome"; }
    QString platform() const override { return "AF"; }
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

    FakeAiqFome fake_;
    std::mt19937 random_;
    int counter_ = 0;
    long long firstId_; // numeric ids, new in every run
};

} // namespace vornic::sandbox
