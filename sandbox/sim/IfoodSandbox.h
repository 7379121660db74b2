/*
 * Connects the sandbox to the fake iFood server. It owns the fake and an OrderGenerator, and
 * placeOrder draws each order from the generator. cancelOrder and figures pass straight through to
 * fake_.
 */
#pragma once

#include "fakes/FakeIfood.h"
#include "sim/Marketplace.h"
#include "sim/OrderGenerator.h"

namespace vornic::sandbox {

class IfoodSandbox : public SandboxMarketplace {
public:
    explicit IfoodSandbox(unsigned seed);
    QString name() const override { return "iFood"; }
    QString platform() const override { return "IF"; }
    int start(int port, const FakeOptions& options) override;
    void linkStore(const QSqlDatabase& db) override;
    QString iniLines() const override;
    QString placeOrder(QString& description) override;
    FakeMarketplace::MarketplaceCancel cancelOrder(const QString& id) override {
        return fake_.cancelByMarketplace(id.toStdString());
    }
    DayFigures figures() const override { return fake_.figures(); }

private:
    // The fake server that receives the placed orders and answers the program.
    FakeIfood fake_;
    // Seeded in the constructor; each placeOrder takes its next order.
    OrderGenerator orders_;
};

} // namespace vornic::sandbox
