#pragma once
// A point of sale as the integration sees it: it imports accepted orders into movimento and
// marks them printed ("I"), then, after its delays, asks for ready, sends the sale out and
// closes it, each step only after the integration has reported the previous one. Its state
// lives in the database only, so it can stop and start at any time.

#include <QString>
#include <functional>

namespace vornic::sandbox {

class PosSimulator {
public:
    using Log = std::function<void(const QString&)>;

    // delaySeconds: the time between two steps of one sale.
    PosSimulator(int delaySeconds, Log log);

    // One round over the database; returns how many steps it took.
    int step();

private:
    int importAccepted();
    int markReady();
    int dispatch();
    int close();

    int delay_;
    Log log_;
};

} // namespace vornic::sandbox
