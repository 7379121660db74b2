/*
 * Stores time-stamped lines per log list under one mutex, trimming each list both by line count
 * and by total characters. The same lines are also collected in a per-list pending batch. The
 * first add after an announcement queues a single timer on the object's thread. When the timer
 * fires, announcePending takes the batches under the lock and emits one linesAdded per non-empty
 * list outside it.
 */
#include "core/LogBook.h"

#include <QDateTime>
#include <QTimer>

namespace vornic {

QString LogBook::stamp(const QString& message, const QString& separator) {
    return QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm:ss") + separator + message;
}

QString LogBook::add(LogList list, const QString& message, const QString& separator) {
    QString line = stamp(message, separator);
    // The marker is appended after the cut, so a 70000-character line is stored as 65536
    // characters plus " ... (cortado)".
    if (line.size() > kMaxLineChars)
        line = line.left(kMaxLineChars) + " ... (cortado)";
    bool queueAnnounce = false;
    {
        QMutexLocker lock(&mutex_);
        const auto i = static_cast<size_t>(list);
        auto& lines = lists_[i];
        auto& chars = chars_[i];
        lines.push_back(line);
        chars += line.size();
        // Trimming from the front keeps the newest lines. Because chars_ holds the running sum,
        // each pass costs only the lines removed. A single capped line is far below kMaxChars, so
        // the line just added always survives.
        while (lines.size() > kMaxLines || chars > kMaxChars) {
            chars -= lines.front().size();
            lines.pop_front();
        }
        pending_[i].append(line);
        // The pending batch is bounded by count only, dropping its oldest entry.
        if (pending_[i].size() > kMaxLines)
            pending_[i].removeFirst();
        // Only the add that finds no announcement queued schedules one; the flag stays set until
        // announcePending resets it under the lock.
        queueAnnounce = !announceQueued_;
        announceQueued_ = true;
    }
    if (queueAnnounce)
        // The timer must start on this object's thread, which may not be the caller's.
        QMetaObject::invokeMethod(
            this, [this] { QTimer::singleShot(kBatchMs, this, &LogBook::announcePending); },
            Qt::QueuedConnection);
    return line;
}

void LogBook::announcePending() {
    std::array<QStringList, kLogListCount> batches;
    {
        QMutexLocker lock(&mutex_);
        // Swapping under the lock and emitting afterwards lets a directly connected slot call add
        // or lines without blocking on the non-recursive mutex.
        batches.swap(pending_);
        announceQueued_ = false;
    }
    for (int i = 0; i < kLogListCount; ++i)
        if (!batches[static_cast<size_t>(i)].isEmpty())
            emit linesAdded(static_cast<LogList>(i), batches[static_cast<size_t>(i)]);
}

void LogBook::addBlock(LogList list, const QString& description, const QString& statement) {
    // These are three separate add calls, so a line from another thread can land between them.
    add(list, QString(36, '*'));
    add(list, description);
    add(list, statement);
}

void LogBook::clear(LogList list) {
    {
        QMutexLocker lock(&mutex_);
        lists_[static_cast<size_t>(list)].clear();
        chars_[static_cast<size_t>(list)] = 0;
        // Dropping the pending batch keeps lines added before the clear from being announced after
        // cleared. A timer already queued then finds nothing for this list.
        pending_[static_cast<size_t>(list)].clear();
    }
    emit cleared(list);
}

QStringList LogBook::lines(LogList list) const {
    QMutexLocker lock(&mutex_);
    const auto& lines = lists_[static_cast<size_t>(list)];
    return QStringList(lines.begin(), lines.end());
}

bool LogBook::contains(LogList list, const QString& fragment) const {
    QMutexLocker lock(&mutex_);
    for (const auto& line : lists_[static_cast<size_t>(list)])
        if (line.contains(fragment))
            return true;
    return false;
}

} // namespace vornic
