#pragma once
// Waiting in a test: events are processed (queued completions run) until the condition holds
// or the time is up.

#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace vornic::test {

inline bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

} // namespace vornic::test
