#include "sched/Scheduler.h"

#include "app/Engine.h"

namespace vornic {

Scheduler::Scheduler(Engine& engine) : QObject(&engine), engine_(engine) {}

void Scheduler::registerPlatform(PlatformTicks) {}

void Scheduler::start() {}

} // namespace vornic
