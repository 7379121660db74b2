#pragma once
// The marketplaces of this build: each registered once with its descriptor, in no particular
// order; the status bar and the ticks read them in their descriptors' ranks.

#include "connectors/Connector.h"

#include <functional>
#include <memory>
#include <vector>

namespace vornic {

class ConfigRow;

class ConnectorRegistry {
public:
    using Factory = std::function<std::unique_ptr<Connector>(ConnectorContext)>;

    ConnectorRegistry(LogBook& logs, NameValueList& tokens, JobRunner& jobs, OrderSink& orders);

    // Before the Engine starts. A code registered twice keeps the last registration.
    Connector& add(PlatformDescriptor descriptor, const Factory& make);
    template <typename C> C& add(PlatformDescriptor descriptor) {
        return static_cast<C&>(add(std::move(descriptor), [](ConnectorContext ctx) {
            return std::make_unique<C>(std::move(ctx));
        }));
    }

    // Null for codes without a connector in this build ("RP", "NE", "PZ", a typo).
    Connector* find(const QString& code) const;
    // The connector whose "Confirmar Status" panel is that logs-window tab.
    Connector* forManualAction(LogList tab, const QString& action) const;

    enum class Order { StatusBar, Poll, Token };
    std::vector<Connector*> ordered(Order order) const;

    // A new settings snapshot for every connector from the configplataformas row as just read
    // and the base addresses in force now.
    void refreshSettings(const ConfigRow& row);

private:
    LogBook& logs_;
    NameValueList& tokens_;
    JobRunner& jobs_;
    OrderSink& orders_;
    std::vector<std::unique_ptr<Connector>> connectors_;
};

// Reads the snapshot of one platform (its columns of the row, its base addresses).
std::shared_ptr<const PlatformSettings> makeSettings(const PlatformDescriptor& descriptor,
                                                     const ConfigRow& row);

} // namespace vornic
