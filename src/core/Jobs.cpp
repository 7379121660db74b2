#include "core/Jobs.h"

#include "core/LogBook.h"
#include "net/Http.h"

namespace vornic {

JobRunner::JobRunner(QObject& home, LogBook& logs) : home_(home), logs_(logs) {
    // Enough for every marketplace's token and poll jobs and a few actions at once; each job is
    // bounded by its request time-outs.
    pool_.setMaxThreadCount(16);
    // Pool threads keep their database connections between ticks.
    pool_.setExpiryTimeout(-1);
}

JobRunner::~JobRunner() {
    stop();
    wait();
}

void JobRunner::run(const QString& name, std::function<void()> body, std::function<void()> done) {
    if (stopping_)
        return;
    ++active_;
    pool_.start([this, name, body = std::move(body), done = std::move(done)]() mutable {
        {
            const net::StopScope scope(&stopping_);
            try {
                body();
            } catch (const std::exception& e) {
                logs_.add(LogList::Geral, "(GERAL) - ERRO em " + name + ": " + e.what());
            } catch (...) {
                logs_.add(LogList::Geral, "(GERAL) - ERRO em " + name);
            }
        }
        // Queued also while stopping: the Engine runs the queued completions before its thread
        // ends, so what a job stored is announced.
        if (done)
            QMetaObject::invokeMethod(&home_, std::move(done), Qt::QueuedConnection);
        --active_;
    });
}

void JobRunner::stop() {
    stopping_ = true;
}

void JobRunner::wait() {
    pool_.waitForDone();
}

} // namespace vornic
