// The item reconciliation window on the private MariaDB: the unknown lines of the live orders,
// the product search (a bound parameter, run once typing pauses), pictures, the drop rule, and a
// lost server.
#include "windows/ItemCheckWindow.h"

#include "app/Engine.h"
#include "app/MainWindow.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTest>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::test::TestDatabase;
using vornic::test::waitUntil;

namespace {

// Serializes every row of the table, ordered by COD, with each value prefixed by "|" and one line
// per row. Two calls can then be compared to prove the table did not change. The table name goes
// straight into the query text, and the tests pass only literals.
QString dump(const char* table) {
    QString out;
    Sql sql(db::connection(), QString("select * from %1 order by COD;").arg(table));
    sql.exec();
    while (sql.next()) {
        for (int i = 0; i < sql.query().record().count(); ++i)
            out += "|" + sql.value(i).toString();
        out += "\n";
    }
    return out;
}

// Two live orders (999 and 0) with unknown lines among known ones, and an unknown line of an
// order that is no longer live.
struct Orders {
    TestDatabase database;
    Orders() {
        database.run(
            "insert into ifoodmovimento (COD, CODPEDIDO, CODPEDIDOCURTO, PLATAFORMA, STATUS) "
            "values (999, 'p-999', '4821', 'IF', 'P'), (0 + 1000, 'p-0', '77', 'MP', 'P');"
            "insert into ifooddetmovimento (COD, CODMOV, NOME, TIPO) values "
            "(1, 999, 'Pizza Grande', 'P'), (2, 999, 'Sabor Misterioso', 'X'),"
            "(3, 999, 'Borda de Chocolate Branco', 'X'), (4, 1000, 'Refri da Casa', 'X'),"
            "(5, 1000, 'X-Salada', 'P'), (6, 5000, 'Linha órfã', 'X');");
    }
};

struct Window {
    TfrmConferenciaItens w;
    // Widgets are found by object name, so a renamed widget makes these return null.
    QListWidget* items() { return w.findChild<QListWidget*>("ListItensConnect"); }
    QListWidget* products() { return w.findChild<QListWidget*>("ListItensParvela"); }
    QLineEdit* search() { return w.findChild<QLineEdit*>("edBuscaItens"); }
    void clickLabel() {
        QTest::mouseClick(w.findChild<QLabel*>("lbItensNaoLocalizados"), Qt::LeftButton);
    }
    // texts gives what each row displays. names gives shownName, which for the order lines is the
    // line's NOME.
    QStringList texts(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    QStringList names(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << TfrmConferenciaItens::shownName(list, i);
        return out;
    }
    // Types text and waits for the search that follows the pause.
    int searchFor(const QString& text) {
        // The wait ends once the status mentions products, which happens after the list has been
        // filled.
        search()->setText(text);
        EXPECT_TRUE(waitUntil([&] { return w.statusText().contains("produto"); }, 5000));
        return products()->count();
    }
};

} // namespace

TEST(ItemCheckWindow, OpensFromItsHeaderButton) {
    vornic::test::WorkDir dir;
    Engine engine;
    TfrmInicial main(engine);
    // ASSERT_NE stops the test here if the header lacks the button, instead of clicking a null
    // pointer.
    auto* button = main.findChild<QPushButton*>("btChecagemItens");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), "Checagem de Itens");
    QSignalSpy requested(&main, &TfrmInicial::itemCheckRequested);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(requested.size(), 1);
}

TEST(ItemCheckWindow, ListsTheUnknownLinesOfEveryLiveOrderOnce) {
    REQUIRE_TEST_DATABASE();
    Orders orders;
    Window win;
    EXPECT_EQ(win.w.windowTitle(), "Checagem de Itens");
    EXPECT_EQ(win.w.objectName(), "frmConferenciaItens");
    // Loading twice must replace the list, not append to it, giving the same three rows each time.
    for (int click = 0; click < 2; ++click) {
        win.clickLabel();
        EXPECT_EQ(win.texts(win.items()), QStringList({"item 1", "item 2", "item 3"}));
    }
    EXPECT_EQ(win.names(win.items()),
              QStringList({"Sabor Misterioso", "Borda de Chocolate Branco", "Refri da Casa"}));
    // UserRole carries the line's COD, and the tooltip carries the order's CODPEDIDOCURTO rather
    // than its COD.
    EXPECT_EQ(win.items()->item(0)->data(Qt::UserRole).toLongLong(), 2);
    EXPECT_EQ(win.items()->item(0)->toolTip(), "Pedido #4821");
    EXPECT_EQ(win.items()->item(2)->toolTip(), "Pedido #77");
}

TEST(ItemCheckWindow, SearchIsABoundPatternRunOnceTypingPauses) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    Window win;
    // Counted straight from the table, so the cases do not depend on how many products the test
    // database holds.
    const int total = [] {
        Sql sql(db::connection(), "select count(*) from produtos;");
        sql.exec();
        sql.next();
        return sql.value(0).toInt();
    }();
    // "%" returns everything and "' or '1'='1" returns nothing, which shows the text is bound as a
    // LIKE pattern rather than spliced into the SQL. The apostrophe in D'Ávila must not break the
    // query.
    const struct {
        QString text;
        int expected;
    } cases[] = {
        {"Pizza", 3}, {"D'Ávila", 0},   {"%", total}, {"' or '1'='1", 0},
        {"", total},  {"Sabor _ua", 1}, // "_" stays a wildcard: "Sabor Quatro Queijos"
    };
    for (const auto& c : cases) {
        // Cleared each time so that the wait in searchFor ends only on the status written by this
        // search.
        win.w.findChild<QLabel*>("lbStatus")->clear();
        EXPECT_EQ(win.searchFor(c.text), c.expected) << c.text.toStdString();
        // The unavailable status would mean the query failed rather than matched nothing.
        EXPECT_FALSE(win.w.statusText().contains("indisponível"));
    }
    // The product count is the same after all the searches, so none of the texts changed the
    // table.
    Sql still(db::connection(), "select count(*) from produtos;");
    still.exec();
    ASSERT_TRUE(still.next());
    EXPECT_EQ(still.value(0).toInt(), total);

    // Fast typing: nothing until the pause, then one list for the whole text.
    win.search()->clear();
    win.products()->clear();
    win.w.findChild<QLabel*>("lbStatus")->clear();
    QTest::keyClicks(win.search(), "Pizza");
    // keyClicks types all five letters at once. Nothing is listed yet because the search waits for
    // a pause in typing.
    EXPECT_EQ(win.products()->count(), 0);
    EXPECT_TRUE(waitUntil([&] { return win.products()->count() == 3; }, 5000));
    EXPECT_EQ(win.names(win.products()).filter("Pizza").size(), 3);
}

TEST(ItemCheckWindow, ProductsShowTheirPictureWhenTheyHaveOne) {
    REQUIRE_TEST_DATABASE();
    TestDatabase database;
    Window win;
    // With the search box empty, this loads every product.
    win.w.CarregaItensParvela(); // the empty search: every product
    int with = 0;
    for (int i = 0; i < win.products()->count(); ++i) {
        const QString name = TfrmConferenciaItens::shownName(win.products(), i);
        const bool pictured = name.startsWith("Pizza") || name == "X-Burguer" ||
                              name == "X-Salada" || name == "X-Bacon" ||
                              name.startsWith("Coca-Cola");
        EXPECT_EQ(!win.products()->item(i)->icon().isNull(), pictured) << name.toStdString();
        with += pictured;
    }
    // Exactly seven products in the test database have pictures; any other row with an icon fails
    // the per-row check above.
    EXPECT_EQ(with, 7);
}

TEST(ItemCheckWindow, DroppingAProductOnAnItemOnlyRenamesTheProductEntry) {
    REQUIRE_TEST_DATABASE();
    Orders orders;
    Window win;
    win.w.resize(820, 560);
    win.w.show();
    win.clickLabel();
    win.searchFor("Pizza");
    const QString before = dump("ifooddetmovimento");
    const QStringList items = win.names(win.items());

    // Judging by the checks below, product row 0 takes the shown name of item row 1, "item 2",
    // while product row 1 keeps its own name.
    win.w.dropProductOnItem(0, 1);
    EXPECT_EQ(TfrmConferenciaItens::shownName(win.products(), 0), "item 2");
    EXPECT_EQ(TfrmConferenciaItens::shownName(win.products(), 1), "Pizza Média 6 Fatias");

    // The same through a real drop of product 1 on item 3.
    std::unique_ptr<QMimeData> mime(
        win.products()->model()->mimeData({win.products()->model()->index(1, 0)}));
    // The data comes from the products model itself, so the drop carries the same format as a drag
    // out of that list.
    ASSERT_NE(mime, nullptr);
    QWidget* viewport = win.items()->viewport();
    const QPoint at = win.items()->visualItemRect(win.items()->item(2)).center();
    // Item views take drag events on their viewport, and a drop counts only after the enter event
    // was accepted.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(TfrmConferenciaItens::shownName(win.products(), 1), "item 3");

    // Something that is not a product is refused.
    QMimeData text;
    // Plain text is not a product, so it must be refused at the enter stage.
    text.setText("item");
    QDragEnterEvent other(at, Qt::CopyAction, &text, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &other);
    EXPECT_FALSE(other.isAccepted());

    // Neither saving nor cancelling touches the order lines. The list and the table stay as they
    // were, and the window stays open.
    for (const char* button : {"btSalvar", "btCancelar"})
        QTest::mouseClick(win.w.findChild<QPushButton*>(button), Qt::LeftButton);
    EXPECT_EQ(win.names(win.items()), items);
    EXPECT_EQ(win.texts(win.items()), QStringList({"item 1", "item 2", "item 3"}));
    EXPECT_EQ(dump("ifooddetmovimento"), before);
    EXPECT_TRUE(win.w.isVisible());
}

TEST(ItemCheckWindow, LostServerLeavesTheListsEmptyWithAStatus) {
    db::Params nowhere;
    nowhere.host = "127.0.0.1";
    nowhere.port = 1; // nothing listens there
    // Both loads below must fail on the connection rather than on a query.
    db::configure(nowhere);
    Window win;
    QElapsedTimer timer;
    timer.start();
    win.clickLabel();
    EXPECT_EQ(win.items()->count(), 0);
    EXPECT_EQ(win.w.statusText(), "Banco de dados indisponível");
    win.w.CarregaItensParvela();
    EXPECT_EQ(win.products()->count(), 0);
    EXPECT_EQ(win.w.statusText(), "Banco de dados indisponível");
    // Both failed loads together take under five seconds, so a lost server does not freeze the
    // window for long.
    EXPECT_LT(timer.elapsed(), 5000);
}

// Opt-in: VORNIC_SCREENSHOTS=<folder> saves the window with both lists filled and a match made.
TEST(ItemCheckWindow, Screenshots) {
    const QString folder = qEnvironmentVariable("VORNIC_SCREENSHOTS");
    // Opt-in, so ordinary runs skip this test instead of writing files.
    if (folder.isEmpty())
        GTEST_SKIP() << "VORNIC_SCREENSHOTS not set";
    REQUIRE_TEST_DATABASE();
    Orders orders;
    Window win;
    win.w.resize(820, 560);
    win.w.show();
    win.clickLabel();
    // "a" fills the product list broadly before a match is made.
    win.searchFor("a");
    win.w.dropProductOnItem(0, 1);
    win.w.grab().save(folder + "/checagem-itens.png");
}
