/*
 * A process-wide atomic factor, 1.0 by default, multiplies delays on any thread.
 */
#include "core/TimeScale.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vornic {

namespace {
std::atomic<double> factor{1.0};
}

double timeScale() {
    return factor.load();
}

void setTimeScale(double f) {
    if (f > 0.0 && f <= 1.0)
        factor.store(f);
}

int scaledMs(int milliseconds) {
    // At a factor of 0.01, 5000 ms becomes 50 ms and 10 ms rounds to 0, then is raised to 1.
    return std::max(1, static_cast<int>(std::lround(milliseconds * factor.load())));
}

} // namespace vornic
