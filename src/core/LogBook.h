#pragma once
// The in-memory log lists of the logs window. Each list keeps its newest kMaxLines lines, so a
// program that runs all day does not grow without end. Lines are "dd/MM/yyyy HH:mm:ss - " +
// message; every added line is also announced through lineAdded (queued to the windows).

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

signals:
    void lineAdded(vornic::LogList list, const QString& line);
    void cleared(vornic::LogList list);

private:
    mutable QMutex mutex_;
    std::array<std::deque<QString>, kLogListCount> lists_;
    std::array<qsizetype, kLogListCount> chars_{};
};

} // namespace vornic
