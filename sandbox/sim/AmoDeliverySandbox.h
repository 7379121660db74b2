#pragma once
// Amo Delivery in the sandbox: its fake, the store's token and establishment, and believable new
// and scheduled orders from the sample catalogue.

#include "fakes/FakeAmoDelivery.h"
#include "sim/Marketplace.h"

#include <random>

namespace vornic::sandbox {

class AmoDeliverySandbox : public SandboxMarketplace {
public:
    explicit AmoDeliverySandbox(unsigned seed);
    QString name() const override { return "AmoDelivery"; } // one word: the soak reads fields
    QString platform() const override { return "AD"; }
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

    FakeAmoDelivery fake_;
    std::mt19937 random_;
    int counter_ = 0;
    long long runId_;
};

} // namespace vornic::sandbox
