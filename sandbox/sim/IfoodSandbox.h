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
    FakeMarketplace& fake() override { return fake_; }

private:
    FakeIfood fake_;
    OrderGenerator orders_;
};

} // namespace vornic::sandbox
