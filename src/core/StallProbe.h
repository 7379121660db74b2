#pragma once
// Measures how late the thread it lives on serves its event loop: a precise timer asks to fire
// every interval and each firing records how much later than asked it came. On the window
// thread this is the longest the screen stayed frozen. The figures are a fixed histogram of
// 1 ms buckets, so a probe running all day holds the same few kilobytes.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTime>
#include <array>

class QTimer;

namespace vornic {

class StallProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 10;

    explicit StallProbe(QObject* parent = nullptr, int intervalMs = kIntervalMs);

    void start();
    void stop();

    struct Figures {
        qint64 samples = 0;
        int p99Ms = 0; // 99th percentile of the lateness
        int maxMs = 0;
        QTime maxAt; // when the longest stall ended (local time)
        // The CPU time the thread used from the tick before the longest stall to its end: near
        // the stall itself, the thread was working; near zero, it waited (for a lock, or for a
        // core that other threads and processes held).
        int maxBusyMs = 0;
        qint64 over50 = 0; // stalls above 50 ms
    };
    Figures figures() const;
    // "probe: window thread late p99 2 ms, max 14 ms at 10:02:03 (thread busy 12 ms of it) over
    // 3600 ticks, 0 above 50 ms"
    QString report() const;
    // The report and the heap in use, on standard error. Reading the heap takes the
    // allocator's locks and the write may wait for the disk: both once stalled the very thread
    // measured, for up to 140 ms a minute, so unless now is set they are done on another thread.
    void printReport(bool now) const;
    static QString heapInUse();

    // Records one firing that came lateMs after its time, the thread having used busyMs of CPU
    // since the firing before (public for tests).
    void record(qint64 lateMs, qint64 busyMs = 0);

private:
    void tick();

    static constexpr int kBuckets = 10001; // 0..10 s; anything later counts in the last
    int intervalMs_;
    QTimer* timer_;
    QElapsedTimer clock_;
    qint64 lastMs_ = 0;
    qint64 samples_ = 0;
    qint64 maxMs_ = 0;
    QTime maxAt_;
    qint64 maxBusyMs_ = 0;
    qint64 lastCpuMs_ = 0;
    qint64 over50_ = 0;
    std::array<qint64, kBuckets> histogram_{};
};

} // namespace vornic
