/*
 * Checks the Sql wrapper: bound values are stored and read back unchanged, render fills in a
 * statement's values for logging, and a failing statement throws a DbError that carries the server
 * code and the filled-in statement. It also checks that Transaction rolls back unless committed,
 * that connection settings fall back to defaults, and that an unreachable server throws a DbError.
 */
#include "store/Sql.h"

#include "store/Db.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;

TEST(Sql, HostileValuesAreStoredAndReadBackIntact) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    auto db = db::connection();
    // Quotes, backslashes, semicolons, non-ASCII text, an emoji and text that looks like a
    // placeholder must all pass through binding untouched.
    const QString values[] = {
        "D'Ávila", "'; drop table produtos; --", "back\\slash \\' \"quote\"", "ponto;e;vírgula",
        "Ção ÿ 🍕", ":codmov não é parâmetro"};
    for (const QString& value : values) {
        Sql insert(db, "insert into clientes (NOME, EMAIL, TIPOATENDIMENTO, DEL) "
                       "values (:nome, :email, 'E', 'N');");
        insert.bind(":nome", value).bind(":email", "x@example.com").exec();
        const qlonglong cod = insert.lastInsertId();
        ASSERT_GT(cod, 0);
        Sql select(db, "select NOME from clientes where COD=:cod;");
        select.bind(":cod", cod).exec();
        ASSERT_TRUE(select.next());
        EXPECT_EQ(select.text("NOME"), value);
    }
    // The drop statement stored as a name must never run, so produtos still has rows.
    Sql count(db, "select count(*) from produtos;");
    count.exec();
    ASSERT_TRUE(count.next());
    EXPECT_GT(count.value(0).toInt(), 0); // the table is still there
}

TEST(Sql, RendersTheStatementWithItsValuesForTheLog) {
    // Placeholders are replaced whole: :cod does not match inside :codmov, and ':nao' inside
    // quotes stays as written.
    EXPECT_EQ(Sql::render("update ifoodmovimento set STATUS=:status where COD=:cod and "
                          "OBS<>':nao' and CODMOV=:codmov;",
                          {{":cod", 12}, {":codmov", 7}, {":status", "C"}}),
              "update ifoodmovimento set STATUS='C' where COD=12 and OBS<>':nao' and CODMOV=7;");
    // A null QVariant becomes NULL, 2.5 becomes 2.50, and an unbound placeholder is left as it is.
    EXPECT_EQ(Sql::render("x=:a, y=:b, z=:missing", {{":a", QVariant()}, {":b", 2.5}}),
              "x=NULL, y=2.50, z=:missing");
}

TEST(Sql, ErrorsThrowWithCodeAndStatementAndAreRecorded) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    Sql bad(db::connection(), "select NAOEXISTE from produtos where COD=:cod;");
    bad.bind(":cod", 1);
    try {
        bad.exec();
        FAIL() << "expected a DbError";
    } catch (const DbError& e) {
        // 1054 is the server's error code here, and the statement in the error shows the bound
        // value already filled in.
        EXPECT_EQ(e.code(), "1054");
        EXPECT_EQ(e.statement(), "select NAOEXISTE from produtos where COD=1;");
    }
    EXPECT_EQ(db::diagnostics().last(), "1054");
}

TEST(Transaction, RollsBackUnlessCommitted) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    auto db = db::connection();
    auto count = [&] {
        Sql sql(db, "select count(*) from ifoodmovimento;");
        sql.exec();
        sql.next();
        return sql.value(0).toInt();
    };
    // The second insert throws before commit, so leaving the scope rolls back the first insert as
    // well.
    try {
        Transaction t(db);
        execSql(db, "insert into ifoodmovimento (CODPEDIDO, PLATAFORMA) values (:p, 'IF');",
                {{":p", "a"}});
        execSql(db, "insert into tabela_que_nao_existe values (1);");
        t.commit();
    } catch (const DbError&) {
    }
    EXPECT_EQ(count(), 0);
    {
        Transaction t(db);
        execSql(db, "insert into ifoodmovimento (CODPEDIDO, PLATAFORMA) values (:p, 'IF');",
                {{":p", "b"}});
        t.commit();
    }
    EXPECT_EQ(count(), 1);
    // After commit no transaction is left open on the connection.
    EXPECT_FALSE(Transaction::active(db));
}

TEST(Db, ParamsComeFromParvelaWithDefaults) {
    // The WorkDir has no Setup.ini, so every value comes from the built-in defaults.
    vornic::test::WorkDir dir; // no Setup.ini: the program's defaults
    const db::Params p = db::Params::fromSettings();
    EXPECT_EQ(p.port, 3306);
    EXPECT_EQ(p.user, "kelmaro");
    EXPECT_EQ(p.password, "40713");
    EXPECT_EQ(p.database, "food");
}

TEST(Db, UnreachableServerThrowsAClearErrorQuickly) {
    db::Params p;
    p.host = "127.0.0.1";
    p.port = 1;
    db::configure(p);
    // Asking for a connection throws a DbError instead of hanging, and so does building a PerCall;
    // the caught error must carry a non-empty code.
    EXPECT_THROW(db::connection(db::Role::dbIF), DbError);
    try {
        db::PerCall call;
        FAIL();
    } catch (const DbError& e) {
        EXPECT_FALSE(e.code().isEmpty());
    }
}
