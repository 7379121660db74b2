/*
 * Callers only append to a shared buffer and wake the thread; run takes the whole buffer at once
 * and writes and flushes it outside the lock, so write never waits for stdout. waitWritten blocks
 * until the buffer is empty and no swapped-out text is still being written. The destructor sets
 * ending_ and joins, and run returns only once nothing is pending.
 */
#include "app/StdoutWriter.h"

#include <cstdio>

namespace vornic {

StdoutWriter::StdoutWriter() : thread_([this] { run(); }) {}

StdoutWriter::~StdoutWriter() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StdoutWriter::write(const QByteArray& text) {
    {
        std::lock_guard lock(mutex_);
        pending_ += text;
    }
    wake_.notify_one();
}

void StdoutWriter::waitWritten() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return pending_.isEmpty() && !writing_; });
}

void StdoutWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !pending_.isEmpty() || ending_; });
        if (pending_.isEmpty())
            return; // ending, and everything is written
        QByteArray text;
        // The swap takes everything queued so far and leaves pending_ empty, so writers can keep
        // appending while this batch is written unlocked.
        text.swap(pending_);
        // Without writing_, waitWritten could return while this batch is still on its way to
        // stdout, because pending_ is already empty.
        writing_ = true;
        lock.unlock();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        std::fflush(stdout);
        lock.lock();
        writing_ = false;
        if (pending_.isEmpty())
            written_.notify_all();
    }
}

} // namespace vornic
