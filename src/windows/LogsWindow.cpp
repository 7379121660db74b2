/*
 * Builds the log window from a table of tab definitions, one per log list, and then routes the
 * Engine's and the LogBook's signals into the widgets that table created. buildTab, buildPage and
 * buildActionPanel record each widget in a map keyed by LogList or JsonPane. appendLines,
 * clearList, showJson and showPolling look widgets up with std::map::at, so a signal naming a list
 * or pane that has no widget of that kind throws std::out_of_range. The action panels emit
 * manualAction, which is queued to Engine::sendManualAction. Lines the LogBook already held are
 * replayed once at construction.
 */
#include "windows/LogsWindow.h"

#include "app/Engine.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <vector>

namespace vornic {

// One page inside a tab; kind picks the widget, and pane is read only for Json pages.
struct TfrmLogs::Page {
    enum Kind { Log, Json, Polling } kind;
    const char* title;
    JsonPane pane = JsonPane::IF;
};

// One top-level tab; list is the key in every map, and objectName also supplies the suffix used in
// child object names.
struct TfrmLogs::TabDef {
    LogList list;
    const char* title;
    const char* objectName;
    std::vector<Page> pages;
    QStringList actions;       // the "Confirmar Status" list; none when empty
    QStringList commands = {}; // extra buttons: "caption|command"
};

namespace {

using P = QStringList;
// Shared by the IFood and Anota Ai tabs.
const P kIfoodActions{"CONFIRMATION",       "READTOPICKUP",     "DISPATCH", "REQUESTCANCELLATION",
                      "ACCEPTCANCELLATION", "DENYCANCELLATION", "ACK"};
// Shared by the MeuPedido and Amo Delivery tabs.
const P kMeuPedidoActions{"APPROVE", "READY", "TRAFFIC", "CONCLUDED"};
// Shared by the AiqFome and Parvela Delivery tabs.
const P kAiqFomeActions{"READ", "READY"};

// The monospace flag selects the JSON style: fixed font and no wrapping.
QPlainTextEdit* textPane(const QString& name, bool monospace) {
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    // Log lines wrap so the newest line reads whole; JSON keeps its indentation unwrapped.
    edit->setLineWrapMode(monospace ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    if (monospace)
        edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return edit;
}

} // namespace

TfrmLogs::TfrmLogs(Engine& engine, QWidget* parent) : QWidget(parent) {
    setObjectName("frmLogs");
    setWindowTitle("Log");
    resize(1100, 650);
    using K = Page::Kind;
    // Vector order is tab order, and page order is sub-tab order, so Delivery Much and Amo
    // Delivery open on their Json page. The fifth member fills the action list and the sixth adds
    // command buttons.
    const std::vector<TabDef> tabDefs{
        {LogList::Geral, "Geral", "tbItemGeral", {{K::Log, "Logs"}}, {}},
        {LogList::IF,
         "IFood",
         "tbItemIF",
         {{K::Log, "Logs"}, {K::Json, "Json", JsonPane::IF}, {K::Polling, "Polling"}},
         kIfoodActions},
        {LogList::DD,
         "Delivery Direto",
         "tbItemDD",
         {{K::Log, "Logs"},
          {K::Json, "Pedido DD", JsonPane::DDPedido},
          {K::Json, "Itens DD", JsonPane::DDItens}},
         {"APP", "WAI", "TRA", "PRO"}},
        {LogList::AA,
         "Anota Ai",
         "tbItemAA",
         {{K::Log, "Logs"}, {K::Json, "Json", JsonPane::AA}},
         kIfoodActions},
        {LogList::DM,
         "Delivery Much",
         "tbItemDM",
         {{K::Json, "Json", JsonPane::DM}, {K::Log, "Logs"}},
         {},
         {"Lista Pedidos DM|ListarPedidosDM", " Token DM|TokenDM"}},
        {LogList::UE,
         "Uber Eats",
         "tbItemUE",
         {{K::Log, "Logs"}, {K::Json, "Json", JsonPane::UE}},
         {"ACCEPT", "STARTED", "ARRIVING", "DELIVERED", "DENY", "CANCEL"}},
        {LogList::MP,
         "MeuPedido",
         "tbItemMP",
         {{K::Log, "Logs"}, {K::Json, "Json", JsonPane::MP}},
         kMeuPedidoActions,
         {"Get Json|GetJsonPedidoMP"}},
        {LogList::AD,
         "Amo Delivery",
         "tbItemAD",
         {{K::Json, "Json", JsonPane::AD}, {K::Log, "Logs"}},
         kMeuPedidoActions,
         {"Confirmar Status|ListarPedidosAD"}},
        {LogList::AF,
         "AiqFome",
         "tbItemAF",
         {{K::Log, "Logs"}, {K::Json, "Json", JsonPane::AF}, {K::Polling, "Polling"}},
         kAiqFomeActions},
        {LogList::GD,
         "Parvela Delivery",
         "tbItemGD",
         {{K::Log, "Logs"}, {K::Json, "Json", JsonPane::GD}, {K::Polling, "Polling"}},
         kAiqFomeActions},
    };

    tabs_ = new QTabWidget;
    tabs_->setObjectName("tabLogs");
    for (const auto& def : tabDefs) {
        QWidget* page = buildTab(def);
        // showTab selects a tab through this map.
        tabPages_[def.list] = page;
        tabs_->addTab(page, def.title);
    }
    // A tab kept for a marketplace that is not integrated; hidden and empty.
    auto* neemo = new QWidget;
    neemo->setObjectName("tbItemNE");
    // addTab returns the new index, which is then used to hide that tab.
    tabs_->setTabVisible(tabs_->addTab(neemo, "Neemo"), false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);

    // The iFood polling grid: the query of the last poll, columns as the poll fills them.
    showPolling(LogList::IF, {"orderId", "code", "fullCode", "id"}, {});

    connect(&engine.logs(), &LogBook::linesAdded, this, &TfrmLogs::appendLines);
    connect(&engine.logs(), &LogBook::cleared, this, &TfrmLogs::clearList);
    connect(&engine, &Engine::jsonShown, this, &TfrmLogs::showJson);
    connect(&engine, &Engine::pollingGrid, this, &TfrmLogs::showPolling);
    // Queued, so the click handler returns before the Engine runs the action.
    connect(this, &TfrmLogs::manualAction, &engine, &Engine::sendManualAction,
            Qt::QueuedConnection);
    // Lines written before this window existed.
    for (int i = 0; i < kLogListCount; ++i)
        appendLines(static_cast<LogList>(i), engine.logs().lines(static_cast<LogList>(i)));
}

QWidget* TfrmLogs::buildTab(const TabDef& def) {
    auto* tab = new QWidget;
    tab->setObjectName(def.objectName);
    auto* layout = new QVBoxLayout(tab);
    // A single page goes straight into the tab with no sub-tab bar; only Geral has one. Several
    // pages get a sub QTabWidget named, for example, "tbItemIFSub".
    if (def.pages.size() == 1) {
        layout->addWidget(buildPage(def, def.pages.front()), 1);
    } else {
        auto* sub = new QTabWidget;
        sub->setObjectName(QString(def.objectName) + "Sub");
        for (const auto& page : def.pages)
            sub->addTab(buildPage(def, page), page.title);
        layout->addWidget(sub, 1);
    }
    // Every tab except Geral gets a panel, since each has actions, commands or both.
    if (!def.actions.isEmpty() || !def.commands.isEmpty())
        layout->addWidget(buildActionPanel(def));
    return tab;
}

QWidget* TfrmLogs::buildPage(const TabDef& def, const Page& page) {
    const QString suffix = QString(def.objectName).mid(6); // "tbItemIF" -> "IF"
    switch (page.kind) {
    case Page::Log: {
        auto* view = textPane("MemoLog" + suffix, false);
        // Caps the view at the same line count as the LogBook, so the oldest blocks drop off.
        view->setMaximumBlockCount(LogBook::kMaxLines);
        logs_[def.list] = view;
        return view;
    }
    case Page::Json: {
        auto* view = textPane(QString("MemoJSon") + page.title, true);
        // The title-based name is replaced here. The Delivery Direto panes end up as
        // "MemoJSonPedidoDD" and "MemoJSonPedidoDDItens".
        view->setObjectName("MemoJSonPedido" + suffix +
                            (page.pane == JsonPane::DDItens ? "Itens" : ""));
        json_[page.pane] = view;
        return view;
    }
    case Page::Polling: {
        auto* grid = new QTableWidget;
        grid->setObjectName("GridPolling" + suffix);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->horizontalHeader()->setStretchLastSection(true);
        grids_[def.list] = grid;
        const LogList list = def.list;
        // Copies the clicked row's "id" cell into this tab's order code box, or empty text if the
        // cell has no item. The count check skips tabs without an action panel, which have no code
        // box.
        connect(grid, &QTableWidget::cellClicked, this, [this, grid, list](int row, int) {
            for (int c = 0; c < grid->columnCount(); ++c)
                if (grid->horizontalHeaderItem(c)->text() == "id" && codes_.count(list))
                    codes_[list]->setText(grid->item(row, c) ? grid->item(row, c)->text() : "");
        });
        return grid;
    }
    }
    // Reached only for a kind outside the three cases.
    return nullptr;
}

QWidget* TfrmLogs::buildActionPanel(const TabDef& def) {
    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    // The code box exists on every panel; the grid click handler and each button read it.
    auto* code = new QLineEdit;
    code->setObjectName(QString("edCodPedido") + QString(def.objectName).mid(6));
    code->setPlaceholderText("Código do pedido");
    codes_[def.list] = code;
    const LogList list = def.list;
    if (!def.actions.isEmpty()) {
        auto* actions = new QComboBox;
        actions->setObjectName(QString("cbAcao") + QString(def.objectName).mid(6));
        actions->addItems(def.actions);
        actions_[def.list] = actions;
        auto* send = new QPushButton("Confirmar Status");
        send->setObjectName(QString("btConfirmarStatus") + QString(def.objectName).mid(6));
        row->addWidget(new QLabel("Ação:"));
        row->addWidget(actions);
        row->addWidget(new QLabel("Pedido:"));
        row->addWidget(code, 1);
        row->addWidget(send);
        // Sends the selected action and the trimmed order code; an empty code is sent as is.
        connect(send, &QPushButton::clicked, this, [this, list, actions, code] {
            emit manualAction(list, actions->currentText(), code->text().trimmed());
        });
    } else {
        row->addWidget(new QLabel("Pedido:"));
        row->addWidget(code, 1);
    }
    for (const QString& command : def.commands) {
        // Each entry must contain '|'. "Lista Pedidos DM|ListarPedidosDM" gives the caption "Lista
        // Pedidos DM", the object name "btListarPedidosDM" and the action "ListarPedidosDM".
        const QStringList parts = command.split('|');
        auto* button = new QPushButton(parts[0]);
        button->setObjectName("bt" + parts[1]);
        row->addWidget(button);
        const QString& name = parts[1];
        // name is captured by copy, so it outlives parts.
        connect(button, &QPushButton::clicked, this, [this, list, name, code] {
            emit manualAction(list, name, code->text().trimmed());
        });
    }
    return panel;
}

void TfrmLogs::showTab(LogList tab) {
    // Throws for a list that has no tab.
    tabs_->setCurrentWidget(tabPages_.at(tab));
    show();
    raise();
}

void TfrmLogs::showOrderLogs(const Connector* platform) {
    if (!platform) {
        showTab(LogList::Geral);
        return;
    }
    const PlatformDescriptor& d = platform->descriptor();
    showTab(d.logList);
    // A pane is selected only for connectors that fetch orders again and that have a JSON view.
    QWidget* pane = d.fetchesOrderAgain && json_.count(d.jsonPane) ? json_.at(d.jsonPane) : nullptr;
    // A QTabWidget keeps its pages inside an internal stack, so a page's grandparent is the tab
    // widget. The walk stops at the first ancestor whose grandparent is a sub-tab widget. For the
    // IF Json view that is the view itself, which then becomes the current sub-tab.
    for (QWidget* w = pane; w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QTabWidget*>(
                w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
            sub && sub != tabs_) {
            sub->setCurrentWidget(w);
            break;
        }
}

void TfrmLogs::appendLines(LogList list, const QStringList& lines) {
    if (lines.isEmpty())
        return;
    // A whole marketplace answer in one line would make the list grow without bound in memory:
    // the view shows the start of long lines (the JSON panes hold the documents).
    constexpr qsizetype kViewLineChars = 2000;
    QString text;
    for (const QString& line : lines) {
        // A 5000-character line shows its first 2000 characters followed by " ... (cortado)".
        text += line.size() > kViewLineChars ? line.left(kViewLineChars) + " ... (cortado)" : line;
        text += '\n';
    }
    // appendPlainText starts its own paragraph, so a trailing newline would add an empty line.
    text.chop(1);
    // One append for the whole batch: one layout pass instead of one per line.
    logs_.at(list)->appendPlainText(text);
}

void TfrmLogs::clearList(LogList list) {
    logs_.at(list)->clear();
}

void TfrmLogs::showJson(JsonPane pane, const QString& json) {
    // Replaces the whole text, so the pane holds only the last document.
    json_.at(pane)->setPlainText(json);
}

void TfrmLogs::showPolling(LogList tab, const QStringList& columns,
                           const QList<QStringList>& rows) {
    QTableWidget* grid = grids_.at(tab);
    // clear() removes the items and header labels but keeps the old dimensions, which the next two
    // calls reset.
    grid->clear();
    grid->setColumnCount(int(columns.size()));
    grid->setHorizontalHeaderLabels(columns);
    grid->setRowCount(int(rows.size()));
    // Values beyond the column count are dropped, and short rows leave item-less cells. With four
    // columns, a five-value row loses its fifth value.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size() && c < columns.size(); ++c)
            grid->setItem(r, c, new QTableWidgetItem(rows[r][c]));
}

} // namespace vornic
