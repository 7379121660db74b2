/*
 * Switches the process's current directory into a fresh temporary folder for the object's lifetime
 * and restores the previous one on destruction; write and read work on files inside that folder.
 */
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

namespace vornic::test {

WorkDir::WorkDir() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

WorkDir::~WorkDir() {
    QDir::setCurrent(previous_);
}

void WorkDir::write(const QString& name, const QByteArray& content) const {
    QFile f(file(name));
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

QByteArray WorkDir::read(const QString& name) const {
    QFile f(file(name));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace vornic::test
