/*
 * Checks StallProbe two ways: by feeding delays straight to record() and reading figures(), and by
 * blocking a live Qt event loop after start() and reading the figures once exec() returns.
 */
#include "core/StallProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vornic;

// With 99 zero samples and one of 500 ms, the 99th-percentile sample is still a zero, so p99 is 0
// while max keeps 500. A lone 20000 ms sample reports the last bucket's 10000 as p99, but max
// keeps the exact value.
TEST(StallProbe, ReportsThe99thPercentileAndTheLongestStall) {
    const struct {
        int onTime, lateCount, lateMs;
        int p99, max;
    } cases[] = {
        {99, 1, 500, 0, 500},        // one stall in a hundred stays out of the 99th percentile
        {98, 2, 30, 30, 30},         // two are in it
        {0, 1, 20000, 10000, 20000}, // beyond the histogram: counted in its last bucket
    };
    for (const auto& c : cases) {
        StallProbe probe;
        for (int i = 0; i < c.onTime; ++i)
            probe.record(0);
        for (int i = 0; i < c.lateCount; ++i)
            probe.record(c.lateMs);
        const auto f = probe.figures();
        EXPECT_EQ(f.samples, c.onTime + c.lateCount);
        EXPECT_EQ(f.p99Ms, c.p99);
        EXPECT_EQ(f.maxMs, c.max);
    }
}

TEST(StallProbe, SeesTheThreadBlockedAndTellsWaitingFromWorking) {
    for (const bool working : {false, true}) {
        SCOPED_TRACE(working ? "working" : "waiting");
        StallProbe probe;
        probe.start();
        // Holds the loop for 150 ms, spinning or sleeping in 10 ms slices. Both must show a stall
        // of at least 100 ms, and only the spinning run may reach 50 ms busy.
        QTimer::singleShot(50, [working] {
            QElapsedTimer spent;
            spent.start();
            while (spent.elapsed() < 150)
                if (!working)
                    QThread::msleep(10);
        });
        QTimer::singleShot(400, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        const StallProbe::Figures f = probe.figures();
        EXPECT_GE(f.maxMs, 100) << probe.report().toStdString();
        EXPECT_GT(f.samples, 5);
        if (working)
            EXPECT_GE(f.maxBusyMs, 50) << probe.report().toStdString();
        else
            EXPECT_LT(f.maxBusyMs, 50) << probe.report().toStdString();
    }
}
