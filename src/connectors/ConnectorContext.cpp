/*
 * Log calls go to the LogBook, on the platform's own list, a given list or Geral. enabled re-reads
 * the platform's Setup.ini switch on each call. The settings snapshot is swapped under its mutex,
 * and readers hold their own shared pointer.
 */
#include "connectors/ConnectorContext.h"

#include "core/LogBook.h"
#include "core/Settings.h"

namespace vornic {

bool PlatformDescriptor::enabled() const {
    return IniSwitchOn(iniSection, switchKey);
}

ConnectorContext::ConnectorContext(PlatformDescriptor descriptor, LogBook& logs,
                                   NameValueList& tokens, JobRunner& jobs, OrderSink& orders)
    : descriptor_(std::move(descriptor)), logs_(logs), tokens_(tokens), jobs_(jobs),
      orders_(orders) {}

void ConnectorContext::log(const QString& message, const QString& separator) const {
    logs_.add(descriptor_.logList, message, separator);
}

void ConnectorContext::logOn(LogList list, const QString& message) const {
    logs_.add(list, message);
}

void ConnectorContext::logGeral(const QString& message) const {
    logs_.add(LogList::Geral, message);
}

std::shared_ptr<const PlatformSettings> ConnectorContext::settings() const {
    // The lock covers only the copy of the pointer, so a caller's snapshot stays alive and
    // unchanged after setSettings replaces it.
    QMutexLocker lock(&settings_->mutex);
    return settings_->value;
}

void ConnectorContext::setSettings(std::shared_ptr<const PlatformSettings> settings) {
    QMutexLocker lock(&settings_->mutex);
    settings_->value = std::move(settings);
}

} // namespace vornic
