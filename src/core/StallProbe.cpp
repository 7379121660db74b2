/*
 * A precise timer ticks every interval on the probe's thread. Each tick measures the wall-clock
 * time and the thread CPU time since the previous tick, and records the lateness (elapsed time
 * minus interval, floored at zero). Records go into a fixed histogram along with the maximum, when
 * it happened, the CPU used over it, and the count above 50 ms. figures derives the 99th
 * percentile from the histogram and report formats the figures. printReport writes them, with heap
 * use, to standard error on the global pool unless asked to do it now.
 */
#include "core/StallProbe.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace vornic {

namespace {

// The CPU time this thread has used, in ms.
qint64 threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // For example, 2 s and 345678901 ns give 2345 ms.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

StallProbe::StallProbe(QObject* parent, int intervalMs)
    : QObject(parent), intervalMs_(intervalMs), timer_(new QTimer(this)) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(intervalMs_);
    connect(timer_, &QTimer::timeout, this, &StallProbe::tick);
}

void StallProbe::start() {
    // Restarting the clock and zeroing lastMs_ makes the first tick's lateness count from start.
    clock_.start();
    lastMs_ = 0;
    lastCpuMs_ = threadCpuMs();
    timer_->start();
}

void StallProbe::stop() {
    timer_->stop();
}

void StallProbe::tick() {
    const qint64 now = clock_.elapsed();
    const qint64 cpu = threadCpuMs();
    // With a 10 ms interval, a previous tick at 1000 ms and this one at 1037 ms, the lateness is
    // 27 ms. A tick earlier than asked records 0.
    record(std::max<qint64>(0, now - lastMs_ - intervalMs_), cpu - lastCpuMs_);
    lastMs_ = now;
    lastCpuMs_ = cpu;
}

void StallProbe::record(qint64 lateMs, qint64 busyMs) {
    ++samples_;
    if (lateMs > maxMs_) {
        maxMs_ = lateMs;
        maxAt_ = QTime::currentTime();
        maxBusyMs_ = busyMs;
    }
    if (lateMs > 50)
        ++over50_;
    // Any lateness of 10000 ms or more counts in the last bucket.
    ++histogram_[std::size_t(std::clamp<qint64>(lateMs, 0, kBuckets - 1))];
}

StallProbe::Figures StallProbe::figures() const {
    Figures f;
    f.samples = samples_;
    f.maxMs = int(maxMs_);
    f.maxAt = maxAt_;
    f.maxBusyMs = int(maxBusyMs_);
    f.over50 = over50_;
    if (samples_ == 0)
        return f;
    // The smallest lateness that at least 99 % of the firings did not exceed.
    const qint64 wanted = (samples_ * 99 + 99) / 100;
    qint64 seen = 0;
    // Every record adds one sample and one bucket count, so the running total always reaches
    // wanted and the loop breaks.
    for (int ms = 0; ms < kBuckets; ++ms) {
        seen += histogram_[std::size_t(ms)];
        if (seen >= wanted) {
            f.p99Ms = ms;
            break;
        }
    }
    return f;
}

QString StallProbe::report() const {
    const Figures f = figures();
    return QString("probe: window thread late p99 %1 ms, max %2 ms at %3 (thread busy %4 ms of "
                   "it) over %5 ticks, %6 above 50 ms")
        .arg(f.p99Ms)
        .arg(f.maxMs)
        .arg(f.maxAt.toString("HH:mm:ss"))
        .arg(f.maxBusyMs)
        .arg(f.samples)
        .arg(f.over50);
}

QString StallProbe::heapInUse() {
#ifdef __GLIBC__
    // What the program holds, apart from what the allocator keeps for reuse: a growing figure
    // here is a growing structure, a growing RSS beside a flat one is fragmentation.
    const struct mallinfo2 m = mallinfo2();
    // Bytes in use in the arena plus bytes held in mmap'd blocks, shown in kB.
    return QString(", heap in use %1 kB").arg((m.uordblks + m.hblkhd) / 1024);
#else
    return {};
#endif
}

void StallProbe::printReport(bool now) const {
    // The report is built on the calling thread, so the pool task never reads the probe's members.
    // Only the heap read and the write are done on the pool.
    const auto print = [line = report()] {
        std::fprintf(stderr, "%s%s\n", qPrintable(line), qPrintable(heapInUse()));
    };
    if (now)
        print();
    else
        QThreadPool::globalInstance()->start(print);
}

} // namespace vornic
