#pragma once
// One marketplace of the sandbox: its fake API, how it links the store in the database, the
// Setup.ini lines that point the program at it, and how it places a new order. Adding a
// marketplace to the sandbox is adding one class like IfoodSandbox to kMarketplaces in main.

#include "fakes/FakeMarketplace.h"

#include <QSqlDatabase>
#include <QString>

namespace vornic::sandbox {

// How a fake behaves: a share of failing answers, and how long unacknowledged events live.
struct FakeOptions {
    double failRate = 0;
    unsigned seed = 1;
    int eventTtlSeconds = 0; // 0: until acknowledged
};

class SandboxMarketplace {
public:
    virtual ~SandboxMarketplace() = default;
    virtual QString name() const = 0;
    // The platform code its orders carry in the integration tables ("IF", "GD", ...).
    virtual QString platform() const = 0;
    // Serves on 127.0.0.1:port (0: a free port); returns the port.
    virtual int start(int port, const FakeOptions& options) = 0;
    // Writes the store's identifiers and credentials into configplataformas.
    virtual void linkStore(const QSqlDatabase& db) = 0;
    // "[SECTION]\nKEY=value\n" lines: the [ENDPOINTS] overrides and the platform's switch.
    virtual QString iniLines() const = 0;
    // Places a new order; returns its id and a one-line description for the log.
    virtual QString placeOrder(QString& description) = 0;
    // Its fake server, for faults the sandbox drives over time (a hang).
    virtual FakeMarketplace& fake() = 0;
    // The marketplace cancels the order on its own side (the customer gave up, the marketplace
    // called it off), in its own protocol; refused once the order was dispatched or concluded.
    FakeMarketplace::MarketplaceCancel cancelOrder(const QString& id) {
        return fake().cancelByMarketplace(id.toStdString());
    }
    // What the marketplace saw of the day so far, for the soak's summary.
    DayFigures figures() { return fake().figures(); }
};

} // namespace vornic::sandbox
