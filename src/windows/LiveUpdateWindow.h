#pragma once
// TfrmLiveUpdate ("Live Update"): the first page shows the new version and its release notes and
// asks the operator to update; the second shows the download's progress. The work runs in the
// Engine (LiveUpdater); this window only shows its signals and queues the request.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace vornic {

class LiveUpdater;

class TfrmLiveUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLiveUpdate(LiveUpdater& updater, QWidget* parent = nullptr);

    QStackedWidget* pages() const { return pages_; }
    bool busy() const { return busy_; }

public slots:
    // The check found a newer version: first page, shown. Ignored while an update runs.
    void showUpdate(const QString& versaoNova, const QString& descricao);
    void showProgress(qint64 done, qint64 total);
    void showFailure(const QString& reason);
    void showApplied();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void btAtualizarClick();
    QWidget* buildEtapa1();
    QWidget* buildEtapa2();

    LiveUpdater& updater_;
    bool busy_ = false;
    QStackedWidget* pages_ = nullptr;
    QLabel* lbNovaVersao_ = nullptr;
    QPlainTextEdit* MemoDescricao_ = nullptr;
    QLabel* lbStatus_ = nullptr;
    QProgressBar* ProgressBar1_ = nullptr;
    QLabel* lbProgresso_ = nullptr;
    QPushButton* btAtualizar_ = nullptr;
    QPushButton* btClose_ = nullptr;
};

} // namespace vornic
