#pragma once
// A scratch database on the private MariaDB server that scripts/test starts: created from
// db/schema.sql (and db/sample.sql when asked), used through the program's own connection
// parameters, dropped at the end. A test that needs it fails when no server was started for it:
// a run meant to leave the database tests out says so by their label (ctest -LE db).

#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace vornic::test {

class TestDatabase {
public:
    enum Content { SchemaOnly, WithSample };

    static bool available(); // VORNIC_TEST_DB_PORT is set
    explicit TestDatabase(Content content = WithSample);
    ~TestDatabase();

    const QString& name() const { return name_; }
    // Runs SQL text with the mariadb client (several statements allowed).
    void run(const QString& sql) const;
    // Writes the Setup.ini [PARVELA] keys that point the program at this database.
    QByteArray iniSection() const;

private:
    void client(const QStringList& args, const QString& inputFile, const QByteArray& input) const;
    QString name_;
};

} // namespace vornic::test

#define REQUIRE_TEST_DATABASE()                                                                    \
    if (!vornic::test::TestDatabase::available())                                                  \
    GTEST_FAIL() << "no private MariaDB: run through scripts/test, or leave the database tests "   \
                    "out with ctest -LE db"
