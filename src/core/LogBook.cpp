#include "core/LogBook.h"

#include <QDateTime>

namespace vornic {

QString LogBook::stamp(const QString& message, const QString& separator) {
    return QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm:ss") + separator + message;
}

QString LogBook::add(LogList list, const QString& message, const QString& separator) {
    QString line = stamp(message, separator);
    if (line.size() > kMaxLineChars)
        line = line.left(kMaxLineChars) + " ... (cortado)";
    {
        QMutexLocker lock(&mutex_);
        auto& lines = lists_[static_cast<size_t>(list)];
        auto& chars = chars_[static_cast<size_t>(list)];
        lines.push_back(line);
        chars += line.size();
        while (lines.size() > kMaxLines || chars > kMaxChars) {
            chars -= lines.front().size();
            lines.pop_front();
        }
    }
    emit lineAdded(list, line);
    return line;
}

void LogBook::addBlock(LogList list, const QString& description, const QString& statement) {
    add(list, QString(36, '*'));
    add(list, description);
    add(list, statement);
}

void LogBook::clear(LogList list) {
    {
        QMutexLocker lock(&mutex_);
        lists_[static_cast<size_t>(list)].clear();
        chars_[static_cast<size_t>(list)] = 0;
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
