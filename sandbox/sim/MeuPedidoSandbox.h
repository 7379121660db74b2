/*
 * Meu Pedido's sandbox marketplace keeps its own generator state. random_ drives every choice.
 * counter_ starts at 0 and rises before each order id is formed, and runId_ marks the run so ids
 * from different runs differ.
 */
#pragma once
// Meu Pedido in the sandbox: its fake, the store's login and believable orders from the sample
// catalogue.

#include "fakes/FakeMeuPedido.h"
#include "sim/Marketplace.h"

#include <random>

namespace vornic::sandbox {

class MeuPedidoSandbox : public SandboxMarketplace {
public:
    explicit MeuPedidoSandbox(unsigned seed);
    QString name() const override { return "MeuPedido"; }
    QString platform() const override { return "MP"; }
    int start(int port, const FakeOptions& options) override;
    void linkStore(const QSqlDatabase& db) override;
    QString iniLines() const override;
    QString placeOrder(QString& description) override;
    FakeMarketplace::MarketplaceCancel cancelOrder(const QString& id) override {
        return fake_.cancelByMarketplace(id.toStdString());
    }
    DayFigures figures() const override { return fake_.figures(); }

private:
    // Builds the next random order and advances counter_.
    nlohmann::ordered_json nextOrder();
    int pick(int from, int to);

    FakeMeuPedido fake_;
    // Seeded in the constructor from the sandbox seed.
    std::mt19937 random_;
    int counter_ = 0;
    // Construction time in milliseconds; prefixes every order id.
    long long runId_;
};

} // namespace vornic::sandbox
