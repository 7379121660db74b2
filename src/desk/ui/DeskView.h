#pragma once
// The order desk on screen: mounts the list and the details pane into the main window, shows
// what the desk announces, asks the operator's questions, and queues the answers to the desk on
// the integration thread.

#include <QObject>
#include <functional>

class QMenu;
class QWidget;

namespace vornic {

class DetailsPane;
class Engine;
class OrderDesk;
class OrderListPanel;
class TfrmCancelamento;
struct OrderDetails;

class DeskView : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNoOrder =
        "Não foi selecionado nenhum pedido, por favor selecione antes de continuar!";

    // Questions: title and text; true when the operator answers Yes. Tests replace it.
    using Question = std::function<bool(const QString& title, const QString& text)>;
    // Shows the desk's message boxes (ShowBox's kinds); the main window gathers repeats.
    using BoxShower =
        std::function<void(const QString& title, const QString& text, const QString& kind)>;

    DeskView(Engine& engine, QWidget* listArea, QWidget* detailsArea, QWidget* window);

    OrderListPanel* list() const { return list_; }
    DetailsPane* details() const { return details_; }
    TfrmCancelamento* cancelWindow() const { return cancel_; }
    void setQuestion(Question ask) { ask_ = std::move(ask); }
    void setBoxShower(BoxShower show) { showBox_ = std::move(show); }
    qlonglong shownCod() const { return shownCod_; }

    // The list's context menu for the order under the cursor (0: the order shown).
    QMenu* contextMenuFor(qlonglong cod);

    // btAceitarClick
    void acceptSelected();
    void markIntegrated(qlonglong cod);
    void openCancellation(qlonglong cod, const QString& acao);
    void deleteOrder(qlonglong cod);

signals:
    // A double click on an order shows the logs window on its platform's tab.
    void orderLogsRequested(const QString& platform);

private:
    template <typename F> void request(F f);
    void showDetails(const OrderDetails& details);
    void clearDetails();
    void choose(qlonglong cod);

    Engine& engine_;
    OrderDesk& desk_;
    QWidget* window_;
    OrderListPanel* list_ = nullptr;
    DetailsPane* details_ = nullptr;
    TfrmCancelamento* cancel_ = nullptr;
    QMenu* menu_ = nullptr;
    Question ask_;
    BoxShower showBox_;
    qlonglong shownCod_ = 0; // CodMovPlataforma as the window last heard it
};

} // namespace vornic
