#pragma once
// What a connector receives instead of the program: its descriptor, its log list, the token
// store, an immutable snapshot of its settings (replaced whole when the settings are read
// again), the job runner and the order sink. Tests build one without windows or an Engine.

#include "connectors/PlatformDescriptor.h"
#include "core/LogLists.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

namespace vornic {

class JobRunner;
class LogBook;
class NameValueList;

// The platform's settings at one moment: its configplataformas columns and its base addresses
// (compiled in or overridden in [ENDPOINTS]). Never changed once made: a pool job keeps the one
// it started with.
struct PlatformSettings {
    QHash<QString, QString> columns;   // upper-case column name -> value as text
    QHash<QString, QString> endpoints; // [ENDPOINTS] key -> base address

    QString column(const QString& name) const { return columns.value(name.toUpper()); }
    QString endpoint(const QString& key) const { return endpoints.value(key.toUpper()); }
};

// Where a connector announces what it stored and what the operator should see.
class OrderSink {
public:
    virtual ~OrderSink() = default;
    // Integration thread only (a poll's completion): a new order is stored and pending; the
    // desk lists it, accepts it when auto-accept is on and raises the scheduled-order alert.
    virtual void orderImported(qlonglong cod, bool scheduled) = 0;
    // Integration thread only: the order's status letter changed in the table.
    virtual void orderStatusChanged(qlonglong cod, const QString& letter) = 0;
    // Integration thread only: the delivery view is rebuilt and a tray balloon shown.
    virtual void newOrdersAlert(const QString& title, const QString& text) = 0;

    // Any thread.
    virtual void playNewOrderSound() = 0;                  // only when the new-order alarm is on
    virtual void announceMessage(const QString& text) = 0; // a box for the operator
    virtual void announceJson(JsonPane pane, const QString& json) = 0;
    virtual void announcePollingGrid(LogList list, const QStringList& columns,
                                     const QList<QStringList>& rows) = 0;
    virtual void announceConnected(const QString& code, bool connected) = 0; // status-bar light
    // The store-status pop-up of the platform's light: text (kept when empty), shown or not.
    virtual void announceStoreStatus(const QString& code, const QString& text, bool show) = 0;
};

class ConnectorContext {
public:
    ConnectorContext(PlatformDescriptor descriptor, LogBook& logs, NameValueList& tokens,
                     JobRunner& jobs, OrderSink& orders);

    const PlatformDescriptor& descriptor() const { return descriptor_; }
    // A line on the platform's own list, or on the general one.
    void log(const QString& message, const QString& separator = " - ") const;
    void logGeral(const QString& message) const;
    // A line on another platform's list, for the few lines the logs window shows elsewhere.
    void logOn(LogList list, const QString& message) const;
    NameValueList& tokens() const { return tokens_; }
    JobRunner& jobs() const { return jobs_; }
    OrderSink& orders() const { return orders_; }

    std::shared_ptr<const PlatformSettings> settings() const;
    void setSettings(std::shared_ptr<const PlatformSettings> settings);

private:
    PlatformDescriptor descriptor_;
    LogBook& logs_;
    NameValueList& tokens_;
    JobRunner& jobs_;
    OrderSink& orders_;
    // Swapped whole under its lock; readers keep the snapshot they took.
    struct SettingsSlot {
        QMutex mutex;
        std::shared_ptr<const PlatformSettings> value = std::make_shared<PlatformSettings>();
    };
    std::unique_ptr<SettingsSlot> settings_ = std::make_unique<SettingsSlot>();
};

} // namespace vornic
