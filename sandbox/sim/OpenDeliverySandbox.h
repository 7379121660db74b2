#pragma once
// One Open Delivery service of the sandbox (Parvela Delivery, Delivery InBox or MisterCheff):
// its fake, its store id and believable orders from the sample catalogue.

#include "fakes/FakeOpenDelivery.h"
#include "sim/Marketplace.h"

#include <random>

namespace vornic::sandbox {

class OpenDeliverySandbox : public SandboxMarketplace {
public:
    OpenDeliverySandbox(std::string flavour, unsigned seed);
    QString name() const override;
    QString platform() const override { return QString::fromStdString(fake_.flavour()); }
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

    FakeOpenDelivery fake_;
    std::mt19937 random_;
    int counter_ = 0;
    long long runId_;
};

} // namespace vornic::sandbox
