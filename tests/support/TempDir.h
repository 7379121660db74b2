#pragma once
// A private working folder for one test: Setup.ini, JsonLog and sounds are looked up in the
// working directory, so each test runs in a fresh one and returns to the old one afterwards.

#include <QString>
#include <QTemporaryDir>

namespace vornic::test {

class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, const QByteArray& content) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace vornic::test
