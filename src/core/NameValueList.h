#pragma once
// A name=value text list (the token store lsToken, lsIF, lsGeral, lsPlaceApiGoogle). Connectors
// read and write it from pool jobs and from the integration thread, so every access is locked.

#include <QMutex>
#include <QString>
#include <QStringList>

namespace vornic {

class NameValueList {
public:
    QString value(const QString& name) const; // empty when absent
    void setValue(const QString& name, const QString& value);
    // Several names at once: a reader sees all of them changed or none (a token answer).
    void setValues(const QList<std::pair<QString, QString>>& values);
    void remove(const QString& name);
    bool contains(const QString& name) const;
    void clear();
    QStringList lines() const; // "name=value", in insertion order

private:
    int indexOf(const QString& name) const;

    mutable QMutex mutex_;
    QStringList names_;
    QStringList values_;
};

} // namespace vornic
