#pragma once
// The one way background work runs: a job's body on the pool, then its completion on the
// integration thread (the thread of the home object), where the integration's state lives and
// no lock is needed. Every request a job sends aborts as soon as the runner stops, so stopping
// never waits a marketplace's whole time-out.

#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>

namespace vornic {

class LogBook;

class JobRunner {
public:
    // Completions run on home's thread; job errors are logged to the general list of logs.
    JobRunner(QObject& home, LogBook& logs);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Runs body on the pool, then done on the home thread. done runs also when body threw (the
    // error is logged), so busy flags are always cleared. A stopped runner starts no new job.
    void run(const QString& name, std::function<void()> body, std::function<void()> done = {});

    // Refuses new jobs and aborts the transfers of running ones.
    void stop();
    // Waits for the running jobs (their completions are queued to the home thread).
    void wait();
    bool stopping() const { return stopping_; }
    const std::atomic<bool>& stopToken() const { return stopping_; }
    // For tests: the jobs running or queued now.
    int active() const { return active_; }

private:
    QObject& home_;
    LogBook& logs_;
    QThreadPool pool_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> active_{0};
};

} // namespace vornic
