#include "connectors/Registry.h"

#include "core/Endpoints.h"
#include "store/ConfigRow.h"

#include <algorithm>

namespace vornic {

ConnectorRegistry::ConnectorRegistry(LogBook& logs, NameValueList& tokens, JobRunner& jobs,
                                     OrderSink& orders)
    : logs_(logs), tokens_(tokens), jobs_(jobs), orders_(orders) {}

Connector& ConnectorRegistry::add(PlatformDescriptor descriptor, const Factory& make) {
    const QString code = descriptor.code;
    auto connector = make(ConnectorContext(std::move(descriptor), logs_, tokens_, jobs_, orders_));
    std::erase_if(connectors_, [&](const auto& c) { return c->descriptor().code == code; });
    connectors_.push_back(std::move(connector));
    return *connectors_.back();
}

Connector* ConnectorRegistry::find(const QString& code) const {
    for (const auto& c : connectors_)
        if (c->descriptor().code == code)
            return c.get();
    return nullptr;
}

Connector* ConnectorRegistry::forManualAction(LogList tab, const QString& action) const {
    for (const auto& c : connectors_)
        if (c->descriptor().ownManualActions.contains(action))
            return c.get();
    for (const auto& c : connectors_)
        if (c->descriptor().manualActionTabs.contains(tab))
            return c.get();
    return nullptr;
}

std::vector<Connector*> ConnectorRegistry::ordered(Order order) const {
    std::vector<Connector*> out;
    for (const auto& c : connectors_)
        if (order != Order::Token || c->descriptor().hasToken)
            out.push_back(c.get());
    auto rank = [order](const Connector* c) {
        const PlatformDescriptor& d = c->descriptor();
        return order == Order::StatusBar ? d.statusBarRank
               : order == Order::Poll    ? d.pollRank
                                         : d.tokenRank;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const Connector* a, const Connector* b) { return rank(a) < rank(b); });
    return out;
}

void ConnectorRegistry::refreshSettings(const ConfigRow& row) {
    for (const auto& c : connectors_)
        c->context().setSettings(makeSettings(c->descriptor(), row));
}

std::shared_ptr<const PlatformSettings> makeSettings(const PlatformDescriptor& descriptor,
                                                     const ConfigRow& row) {
    auto settings = std::make_shared<PlatformSettings>();
    for (const QString& column : descriptor.configColumns)
        settings->columns.insert(column.toUpper(), row.text(column));
    for (const QString& key : descriptor.endpointKeys)
        settings->endpoints.insert(key.toUpper(), Endpoint(key));
    return settings;
}

} // namespace vornic
