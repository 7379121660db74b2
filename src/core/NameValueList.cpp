/*
 * Keeps names and values in two parallel lists, in insertion order and kept aligned index for
 * index. Every public method takes the mutex and then uses indexOf, a linear case-insensitive
 * search. setValues applies a whole batch under one hold of the lock.
 */
#include "core/NameValueList.h"

namespace vornic {

// Takes no lock itself, so callers must already hold mutex_.
int NameValueList::indexOf(const QString& name) const {
    // Names compare without case, as a text list's Values[] lookup does.
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString NameValueList::value(const QString& name) const {
    QMutexLocker lock(&mutex_);
    int i = indexOf(name);
    return i < 0 ? QString() : values_[i];
}

void NameValueList::setValue(const QString& name, const QString& value) {
    QMutexLocker lock(&mutex_);
    int i = indexOf(name);
    // A new name is appended. An existing name keeps its original spelling and position, and only
    // its value changes: setValue("Token","a") then setValue("TOKEN","b") leaves "Token=b".
    if (i < 0) {
        names_ << name;
        values_ << value;
    } else {
        values_[i] = value;
    }
}

void NameValueList::setValues(const QList<std::pair<QString, QString>>& values) {
    QMutexLocker lock(&mutex_);
    for (const auto& [name, value] : values) {
        const int i = indexOf(name);
        // A name repeated within one batch was appended by its first occurrence, so the later pair
        // overwrites it.
        if (i < 0) {
            names_ << name;
            values_ << value;
        } else {
            values_[i] = value;
        }
    }
}

void NameValueList::remove(const QString& name) {
    QMutexLocker lock(&mutex_);
    int i = indexOf(name);
    if (i >= 0) {
        // Both lists lose the same index, keeping every later name paired with its value.
        names_.removeAt(i);
        values_.removeAt(i);
    }
}

bool NameValueList::contains(const QString& name) const {
    QMutexLocker lock(&mutex_);
    return indexOf(name) >= 0;
}

void NameValueList::clear() {
    QMutexLocker lock(&mutex_);
    names_.clear();
    values_.clear();
}

QStringList NameValueList::lines() const {
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (int i = 0; i < names_.size(); ++i)
        out << names_[i] + "=" + values_[i];
    return out;
}

} // namespace vornic
