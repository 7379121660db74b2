#pragma once
// TfrmTesteJson ("Teste de Plataformas com o JSON"): support's window to feed an order document
// straight into a marketplace's import without asking the marketplace, from the stored raw
// documents ("Via Banco") or from a pasted or loaded file ("Via Arquivo"), and to clear the
// integration tables. The window only reads the stored documents (short reads on its own
// connection); imports and deletions are queued to the Engine, whose answers come back as
// signals while the buttons wait disabled.

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;

namespace vornic {

class Engine;

class TfrmTesteJson : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTesteJson(Engine& engine, QWidget* parent = nullptr);

    // The platform entries of "Via Arquivo", in order.
    static const QStringList& platformEntries();

    // Injectable for tests: the file to load (empty: cancelled), the Yes/No question and the
    // message box (title, text).
    void setFileChooser(std::function<QString()> choose) { chooseFile_ = std::move(choose); }
    void setQuestion(std::function<bool(const QString&)> ask) { ask_ = std::move(ask); }
    void setMessageSink(std::function<void(const QString&, const QString&)> show) {
        showMessage_ = std::move(show);
    }

    // Reloads the stored documents, newest first.
    void reloadGrid();
    QString statusText() const;
    bool busy() const { return busy_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildDatabaseTab();
    QWidget* buildFileTab();
    void loadStoredJson(int row);
    void importStored();
    void processFile();
    void deleteSelected();
    void clearPlatforms();
    void loadFile();
    void request(const QString& status, const std::function<void()>& send);
    void finished(bool ok, const QString& message);
    void setStatus(const QString& text);

    Engine& engine_;
    QTabWidget* tabs_ = nullptr;
    QTableView* grid_ = nullptr;
    QSqlQueryModel* model_ = nullptr;
    QPlainTextEdit* memoJsonBanco_ = nullptr;
    QComboBox* cbPlataforma_ = nullptr;
    QPlainTextEdit* memoJson_ = nullptr;
    QPlainTextEdit* memoJsonItens_ = nullptr;
    QLineEdit* edNumPedidoDM_ = nullptr;
    QLabel* status_ = nullptr;
    QList<QPushButton*> actions_; // disabled while a request runs
    qlonglong loadedCod_ = 0;     // the stored document shown in MemoJsonBanco
    bool busy_ = false;
    std::function<QString()> chooseFile_;
    std::function<bool(const QString&)> ask_;
    std::function<void(const QString&, const QString&)> showMessage_;
};

} // namespace vornic
