#include "sync/StatusMonitor.h"

#include "app/Engine.h"

namespace vornic {

StatusMonitor::StatusMonitor(Engine& engine) : QObject(&engine), engine_(engine) {}

void StatusMonitor::MonitorPedidos() {}

} // namespace vornic
