#pragma once
// MonitorPedidos: reports the point of sale's progress on each order to its marketplace and
// archives finished orders.

#include <QObject>

namespace vornic {

class Engine;

class StatusMonitor : public QObject {
    Q_OBJECT
public:
    explicit StatusMonitor(Engine& engine);

    void MonitorPedidos();

private:
    Engine& engine_;
};

} // namespace vornic
