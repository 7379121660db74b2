#pragma once
// Delivery Direto in the sandbox: its fake, the store's login, and believable orders from the
// sample catalogue (pizzas of two flavours, products with complements, some scheduled).

#include "fakes/FakeDeliveryDireto.h"
#include "sim/Marketplace.h"

#include <random>

namespace vornic::sandbox {

class DeliveryDiretoSandbox : public SandboxMarketplace {
public:
    explicit DeliveryDiretoSandbox(unsigned seed);
    QString name() const override;
    QString platform() const override { return "DD"; }
    int start(int port, const FakeOptions& options) override;
    void linkStore(const QSqlDatabase& db) override;
    QString iniLines() const override;
    QString placeOrder(QString& description) override;
    FakeMarketplace::MarketplaceCancel cancelOrder(const QString& id) override {
        return fake_.cancelByMarketplace(id.toStdString());
    }
    DayFigures figures() const override { return fake_.figures(); }

private:
    int pick(int from, int to);

    FakeDeliveryDireto fake_;
    std::mt19937 random_;
    long long nextId_;
};

} // namespace vornic::sandbox
