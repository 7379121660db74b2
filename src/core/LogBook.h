#pragma once
// The in-memory log lists of the logs window. Each list keeps its newest kMaxLines lines, so a
// program that runs all day does not grow without end. Lines are "dd/MM/yyyy HH:mm:ss - " +
// message. Added lines reach the windows and the console through linesAdded, in batches: a
// poll that logs a line for each order of a long list costs the window thread one append per
// list, not hundreds of queued events.

#include "core/LogLists.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <array>
#include <deque>

namespace vornic {

class LogBook : public QObject {
    Q_OBJECT
public:
    // A busy day of one platform (some 250 orders at twenty lines each). Ten lists at their cap
    // hold some 12 MB, twice with the logs window open.
    static constexpr int kMaxLines = 5000;
    // Lines can be whole marketplace answers: each list also keeps at most this many characters,
    // and a single line at most kMaxLineChars (the rest is cut and marked).
    static constexpr qsizetype kMaxChars = qsizetype{512} * 1024;
    static constexpr qsizetype kMaxLineChars = qsizetype{64} * 1024;
    // Lines added from any thread are announced at most this late, on this object's thread.
    static constexpr int kBatchMs = 100;

    using QObject::QObject;

    // Adds the time stamp and returns the line as stored. A few lines put another separator
    // than " - " after the time.
    QString add(LogList list, const QString& message, const QString& separator = " - ");
    // The monitor's three-line entries: 36 asterisks, the description, the statement text.
    void addBlock(LogList list, const QString& description, const QString& statement);
    void clear(LogList list);
    QStringList lines(LogList list) const;
    bool contains(LogList list, const QString& fragment) const;

    static QString stamp(const QString& message, const QString& separator = " - ");

    // Announces the lines not yet announced now (this object's thread): the console calls it
    // before printing a message so that the lines logged before it come first.
    void announcePending();

signals:
    void linesAdded(vornic::LogList list, const QStringList& lines);
    void cleared(vornic::LogList list);

private:
    mutable QMutex mutex_;
    std::array<std::deque<QString>, kLogListCount> lists_;
    std::array<qsizetype, kLogListCount> chars_{};
    // Lines not announced yet, each list bounded like the list itself.
    std::array<QStringList, kLogListCount> pending_;
    bool announceQueued_ = false;
};

} // namespace vornic
