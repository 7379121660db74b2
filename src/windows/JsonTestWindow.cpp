/*
 * Builds support's window for feeding an order document into a platform import. "Via Banco" lists
 * the stored documents through a query model, shows a whole document on double click, and imports,
 * deletes or clears through the engine's SupportTools. "Via Arquivo" maps the chosen combo entry
 * to a platform code and variant and imports the pasted text. Each action goes through request,
 * which disables the buttons and queues the call; finished, tied to SupportTools' result signals,
 * enables them again. File choice, questions and warnings go through replaceable function members.
 */
#include "windows/JsonTestWindow.h"

#include "app/Engine.h"
#include "app/SupportTools.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/Sql.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace vornic {

namespace {

// A platform code and the import variant sent with it to importTestOrder; an empty code means
// there is no route.
struct Route {
    QString code;
    QString variant;
};

// "Via Arquivo": the entry's platform and the import's variant for a pasted document.
Route fileRoute(const QString& entry) {
    // Keys must equal the platformEntries texts exactly, because the combo's current text is
    // looked up here. An unknown entry gets QHash's default Route, whose code is empty.
    static const QHash<QString, Route> routes{
        {"IFOOD", {"IF", "TESTE"}},
        {"DELIVERY DIRETO", {"DD", "TESTE"}},
        {"ANOTA AI", {"AA", "TESTE"}},
        {"DELIVERY MUCH", {"DM", "TESTE"}},
        {"UBER EATS", {"UE", "TESTE"}},
        {"MEU PEDIDO", {"MP", "TESTE"}},
        {"AMO DELIVERY", {"AD", "TESTE"}},
        {"AIQFOME", {"AF", "TESTE"}},
        {"PARVELA DELIVERY", {"GD", "TESTE2"}},
        {"MISTERCHEFF", {"MC", "TESTE2"}},
    };
    return routes.value(entry);
}

// "Via Banco": the import of a stored document by its platform; none for Amo Delivery, Neemo
// and platforms without a re-import.
Route storedRoute(const QString& platform) {
    // Keyed by the PLATAFORMA column of a stored row. A code missing here, such as "AD", gives an
    // empty Route, which importStored refuses. Here GD and MC use variant "TESTE1", while the file
    // table gives them "TESTE2".
    static const QHash<QString, Route> routes{
        {"IF", {"IF", "TESTE"}}, {"AA", {"AA", "TESTE"}},  {"DM", {"DM", "TESTE"}},
        {"DD", {"DD", "TESTE"}}, {"UE", {"UE", "TESTE"}},  {"MP", {"MP", "TESTE"}},
        {"AF", {"AF", "TESTE"}}, {"GD", {"GD", "TESTE1"}}, {"MC", {"MC", "TESTE1"}},
    };
    return routes.value(platform);
}

QPushButton* button(const QString& text, const QString& name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setMinimumHeight(30);
    return b;
}

// No line wrap and a monospace font keep the JSON lines and their indentation exactly as they are.
QPlainTextEdit* jsonBox(const QString& name, const QString& placeholder) {
    auto* box = new QPlainTextEdit;
    box->setObjectName(name);
    box->setPlaceholderText(placeholder);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("DejaVu Sans Mono");
    mono.setStyleHint(QFont::Monospace);
    box->setFont(mono);
    return box;
}

} // namespace

// Order of the combo. Each text is also the key into fileRoute and the value saved in the
// settings.
const QStringList& TfrmTesteJson::platformEntries() {
    static const QStringList entries{
        "IFOOD",      "DELIVERY DIRETO", "ANOTA AI", "DELIVERY MUCH",    "UBER EATS",
        "MEU PEDIDO", "AMO DELIVERY",    "AIQFOME",  "PARVELA DELIVERY", "MISTERCHEFF"};
    return entries;
}

TfrmTesteJson::TfrmTesteJson(Engine& engine, QWidget* parent)
    : QWidget(parent, Qt::Window), engine_(engine) {
    setObjectName("frmTesteJson");
    setWindowTitle("Teste de Plataformas com o JSON");
    resize(980, 640);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->setObjectName("pgcPrincipal");
    tabs_->addTab(buildDatabaseTab(), "Via Banco");
    tabs_->addTab(buildFileTab(), "Via Arquivo");
    layout->addWidget(tabs_, 1);
    status_ = new QLabel;
    status_->setObjectName("lbStatus");
    layout->addWidget(status_);

    // Both support signals end a request. Clearing the tables also reloads the grid, because
    // stored documents may be gone.
    SupportTools& support = engine_.support();
    connect(&support, &SupportTools::testImportDone, this, &TfrmTesteJson::finished);
    connect(&support, &SupportTools::tablesCleared, this, [this](bool ok, const QString& text) {
        finished(ok, text);
        reloadGrid();
    });

    // Default dialogs, which setFileChooser, setQuestion and setMessageSink can replace.
    chooseFile_ = [this] {
        return QFileDialog::getOpenFileName(this, "Carregar JSON", QString(),
                                            "JSON (*.json *.txt);;Todos os arquivos (*)");
    };
    ask_ = [this](const QString& text) {
        return QMessageBox::question(this, "Confirmação", text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    showMessage_ = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text);
    };
}

QWidget* TfrmTesteJson::buildDatabaseTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* split = new QSplitter(Qt::Vertical);
    grid_ = new QTableView;
    grid_->setObjectName("GridJson");
    // The window, not the grid, owns the model.
    model_ = new QSqlQueryModel(this);
    grid_->setModel(model_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->setWordWrap(false);
    // Double clicking any cell loads that row's full document into the box below the grid.
    connect(grid_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { loadStoredJson(index.row()); });
    memoJsonBanco_ = jsonBox("MemoJsonBanco", "Dê um duplo clique num pedido da lista para ver "
                                              "o JSON dele aqui.");
    split->addWidget(grid_);
    split->addWidget(memoJsonBanco_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    auto* row = new QHBoxLayout;
    auto* clear = button("Limpar Plataformas", "btLimparPlataformas");
    auto* remove = button("Apagar Pedido Selecionado", "btApagarPedido");
    auto* import = button("Importar Pedido", "btImportarPedido");
    row->addWidget(clear);
    row->addStretch(1);
    row->addWidget(remove);
    row->addWidget(import);
    layout->addLayout(row);
    // actions_ gathers every button that request disables and finished enables again.
    actions_ << clear << remove << import;
    connect(clear, &QPushButton::clicked, this, &TfrmTesteJson::clearPlatforms);
    connect(remove, &QPushButton::clicked, this, &TfrmTesteJson::deleteSelected);
    connect(import, &QPushButton::clicked, this, &TfrmTesteJson::importStored);
    return page;
}

QWidget* TfrmTesteJson::buildFileTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    auto* platformLabel = new QLabel("Plataforma:");
    cbPlataforma_ = new QComboBox;
    cbPlataforma_->setObjectName("cbPlataforma");
    cbPlataforma_->addItems(platformEntries());
    cbPlataforma_->setMinimumWidth(200);
    // activated fires only on a user's choice, not on setCurrentIndex, so only a choice the user
    // made is saved under GERAL/PLATAFORMATESTEJSON here.
    connect(cbPlataforma_, &QComboBox::activated, this,
            [this] { GravaIni("GERAL", "PLATAFORMATESTEJSON", cbPlataforma_->currentText()); });
    auto* load = button("Carregar JSON", "btCarregarJson");
    auto* process = button("Processar JSON", "btProcessarJson");
    auto* clear = button("Limpar Plataformas", "btLimparPlataformasArquivo");
    auto* loadDD = button("Carrega JSON DD", "btCarregaJsonDD");
    // Hidden. When clicked, it imports as Delivery Direto ("DD", "TESTE") with the order and items
    // texts.
    loadDD->hide();
    top->addWidget(platformLabel);
    top->addWidget(cbPlataforma_);
    top->addWidget(load);
    top->addWidget(process);
    top->addStretch(1);
    top->addWidget(loadDD);
    top->addWidget(clear);
    layout->addLayout(top);

    auto* dm = new QFormLayout;
    edNumPedidoDM_ = new QLineEdit;
    edNumPedidoDM_->setObjectName("edNumPedidoDM");
    edNumPedidoDM_->setMaximumWidth(220);
    dm->addRow("Nº do Pedido Delivery Much:", edNumPedidoDM_);
    layout->addLayout(dm);

    auto* split = new QSplitter(Qt::Horizontal);
    auto* orderBox = new QWidget;
    auto* orderLayout = new QVBoxLayout(orderBox);
    orderLayout->setContentsMargins(0, 0, 0, 0);
    orderLayout->addWidget(new QLabel("JSON do pedido:"));
    memoJson_ = jsonBox("MemoJSON", "Cole aqui o JSON do pedido ou use \"Carregar JSON\".");
    orderLayout->addWidget(memoJson_, 1);
    auto* itemsBox = new QWidget;
    auto* itemsLayout = new QVBoxLayout(itemsBox);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    itemsLayout->addWidget(new QLabel("JSON dos itens (Delivery Direto):"));
    memoJsonItens_ = jsonBox("MemoJsonItens", "Só para o Delivery Direto: o JSON dos itens.");
    itemsLayout->addWidget(memoJsonItens_, 1);
    split->addWidget(orderBox);
    split->addWidget(itemsBox);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    actions_ << load << process << clear << loadDD;
    connect(load, &QPushButton::clicked, this, &TfrmTesteJson::loadFile);
    connect(process, &QPushButton::clicked, this, &TfrmTesteJson::processFile);
    connect(clear, &QPushButton::clicked, this, &TfrmTesteJson::clearPlatforms);
    connect(loadDD, &QPushButton::clicked, this, [this] {
        const QString items = memoJsonItens_->toPlainText();
        // The texts are copied into the lambda at click time, so edits made after the click do not
        // change what is sent.
        request("Importando pedido...", [this, json = memoJson_->toPlainText(), items] {
            engine_.support().importTestOrder("DD", "TESTE", json, items);
        });
    });
    return page;
}

// Runs on every show. It restores the saved platform, falls back to the first entry when the saved
// text is not in the list, writes the resolved choice back and refreshes the grid.
void TfrmTesteJson::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const int stored = cbPlataforma_->findText(LerIni("GERAL", "PLATAFORMATESTEJSON"));
    cbPlataforma_->setCurrentIndex(stored >= 0 ? stored : 0);
    GravaIni("GERAL", "PLATAFORMATESTEJSON", cbPlataforma_->currentText());
    reloadGrid();
}

// Column positions are relied on elsewhere: 0 is COD, 3 is the first 200 characters with CR and LF
// turned into spaces so each row stays on one line, and 4 is PLATAFORMA.
void TfrmTesteJson::reloadGrid() {
    try {
        // Only the start of each document: the whole text is read for the row asked for.
        QSqlQuery query(db::connection(db::Role::Janela));
        query.exec("select COD, CODPEDIDO, date_format(DATAHORA, '%d/%m/%Y %H:%i:%s') as "
                   "DATAHORA, replace(replace(left(JSON, 200), char(13), ' '), char(10), ' ') "
                   "as JSON, PLATAFORMA from ifoodpedidosjson order by COD desc;");
        model_->setQuery(std::move(query));
        // A failing query shows up in the model's lastError rather than as an exception.
        if (model_->lastError().isValid()) {
            setStatus("Banco de dados indisponível: " + model_->lastError().text());
            return;
        }
        grid_->resizeColumnsToContents();
        // Column 3 gets a fixed width because it holds up to 200 characters.
        grid_->setColumnWidth(3, 420);
        // Fetches every row so that rowCount gives the full total for the status line, not only
        // the first batch.
        while (model_->canFetchMore())
            model_->fetchMore();
        setStatus(QString("%1 JSON(s) de pedidos no banco.").arg(model_->rowCount()));
    } catch (const DbError& e) {
        model_->clear();
        setStatus("Banco de dados indisponível: " + e.describe());
    }
}

// Reads the full JSON by the row's COD. loadedCod_ changes only when that read succeeds. If the
// row has been deleted since the grid loaded, the box keeps its old text.
void TfrmTesteJson::loadStoredJson(int row) {
    const qlonglong cod = model_->index(row, 0).data().toLongLong();
    try {
        Sql sql(db::connection(db::Role::Janela),
                "select JSON from ifoodpedidosjson where COD=:cod;");
        sql.bind(":cod", cod).exec();
        if (!sql.next()) {
            setStatus("O JSON selecionado não está mais no banco.");
            return;
        }
        memoJsonBanco_->setPlainText(sql.text("JSON"));
        loadedCod_ = cod;
    } catch (const DbError& e) {
        setStatus("Banco de dados indisponível: " + e.describe());
    }
}

// Needs a selected row whose platform has a stored route. loadedCod_ starts at 0, so the first
// import always reads the row's document before sending.
void TfrmTesteJson::importStored() {
    const QModelIndex current = grid_->currentIndex();
    if (!current.isValid()) {
        showMessage_("Teste de JSON", "Selecione um pedido na lista.");
        return;
    }
    const int row = current.row();
    const QString platform = model_->index(row, 4).data().toString();
    const Route route = storedRoute(platform);
    if (route.code.isEmpty()) {
        setStatus("Pedidos da plataforma " + platform + " não são importados por esta janela.");
        return;
    }
    // The document imported is always the selected row's, even if another was shown.
    if (loadedCod_ != model_->index(row, 0).data().toLongLong())
        loadStoredJson(row);
    // A failed load leaves loadedCod_ at the other document, so this second check stops the import
    // instead of sending the wrong text.
    if (loadedCod_ != model_->index(row, 0).data().toLongLong())
        return;
    // The items text is taken from the "Via Arquivo" items box.
    request("Importando pedido...", [this, route, json = memoJsonBanco_->toPlainText(),
                                     items = memoJsonItens_->toPlainText()] {
        engine_.support().importTestOrder(route.code, route.variant, json, items);
    });
}

// Refuses only an empty or whitespace-only order text. The route comes from the current combo
// entry, and the items box is sent even when it is empty.
void TfrmTesteJson::processFile() {
    const Route route = fileRoute(cbPlataforma_->currentText());
    const QString json = memoJson_->toPlainText();
    if (json.trimmed().isEmpty()) {
        showMessage_("Teste de JSON", "Cole ou carregue o JSON do pedido antes de processar.");
        return;
    }
    request("Importando pedido...", [this, route, json, items = memoJsonItens_->toPlainText()] {
        engine_.support().importTestOrder(route.code, route.variant, json, items);
    });
}

void TfrmTesteJson::deleteSelected() {
    const QModelIndex current = grid_->currentIndex();
    if (!current.isValid()) {
        showMessage_("Teste de JSON", "Selecione um pedido na lista.");
        return;
    }
    // The COD is read from column 0 of the current row at click time.
    const qlonglong cod = model_->index(current.row(), 0).data().toLongLong();
    request("Apagando o pedido...", [this, cod] { engine_.support().deleteStoredOrder(cod); });
}

// Asks first; answering No sends nothing.
void TfrmTesteJson::clearPlatforms() {
    if (!ask_("Apagar todos os pedidos das plataformas, inclusive o histórico?"))
        return;
    request("Apagando os pedidos das plataformas...",
            [this] { engine_.support().clearPlatforms(); });
}

// An empty path means the dialog was cancelled. The whole file is read as UTF-8 and replaces the
// order box's text.
void TfrmTesteJson::loadFile() {
    const QString path = chooseFile_();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessage_("Teste de JSON", "Não foi possível abrir o arquivo " + path + ".");
        return;
    }
    memoJson_->setPlainText(QString::fromUtf8(file.readAll()));
    setStatus("Arquivo carregado: " + path);
}

// While busy_ is set, any new request is dropped. Otherwise the buttons are disabled and the call
// is queued on the SupportTools object, so it runs from the event loop after this handler returns.
// busy_ is cleared only in finished, so the buttons stay disabled until a result signal arrives.
void TfrmTesteJson::request(const QString& status, const std::function<void()>& send) {
    if (busy_)
        return;
    busy_ = true;
    for (QPushButton* b : actions_)
        b->setEnabled(false);
    setCursor(Qt::BusyCursor);
    setStatus(status);
    QMetaObject::invokeMethod(
        &engine_.support(), [send] { send(); }, Qt::QueuedConnection);
}

// Reached from both support signals. It ends the busy state and puts the message in the status
// line; on failure, the message also goes to a message box.
void TfrmTesteJson::finished(bool ok, const QString& message) {
    busy_ = false;
    for (QPushButton* b : actions_)
        b->setEnabled(true);
    unsetCursor();
    setStatus(message);
    if (!ok)
        showMessage_("Teste de JSON", message);
}

void TfrmTesteJson::setStatus(const QString& text) {
    status_->setText(text);
}

QString TfrmTesteJson::statusText() const {
    return status_->text();
}

} // namespace vornic
