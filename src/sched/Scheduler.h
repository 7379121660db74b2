#pragma once
// The timers that drive token refresh, polling and the status monitor, on the integration
// thread. Connectors register what they do at each tick.

#include "app/Platforms.h"

#include <QObject>

#include <functional>

namespace vornic {

class Engine;

// A connector's share of the ticks.
struct PlatformTicks {
    Platform platform;
    std::function<void()> token; // called on the token tick when the platform is enabled
    std::function<void()> poll;  // called on the poll tick when the platform is enabled
};

class Scheduler : public QObject {
    Q_OBJECT
public:
    explicit Scheduler(Engine& engine);

    void registerPlatform(PlatformTicks ticks);
    // Creates and starts the timers (called at the end of start-up).
    void start();

private:
    Engine& engine_;
};

} // namespace vornic
