#pragma once
// The left side of the main window: the list title, the two view buttons ("PEDIDOS DE ENTREGA"
// and "PEDIDOS AGENDADOS", one visible at a time), the scheduled-orders callout and the list.

#include "desk/DeskData.h"

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;

namespace vornic {

class OrderListModel;

class OrderListPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kDeliveryTitle = "PEDIDOS DE ENTREGA";
    static constexpr const char* kScheduledTitle = "PEDIDOS AGENDADOS";

    explicit OrderListPanel(QWidget* parent = nullptr);

    OrderListModel* model() const { return model_; }
    QListView* listView() const { return list_; }
    QString currentView() const { return view_; }

    // The desk's announcements.
    void showEntries(const QString& view, const QList<OrderEntry>& entries);
    void addEntry(const OrderEntry& entry);
    void setEntryStatus(qlonglong cod, const QString& status, const QByteArray& icon);
    void removeEntry(qlonglong cod);
    void setEntryAccepting(qlonglong cod, bool accepting);
    void showScheduledAlert(bool scheduled); // AlertaAgendamento

    // Switches to "E" or "A": title, buttons, an empty list until the desk sends the new one.
    void switchView(const QString& view);
    const OrderEntry* selectedEntry() const;
    const OrderEntry* entryAt(const QPoint& viewportPos) const;
    void select(qlonglong cod); // highlights the entry without asking for its details again

signals:
    void viewRequested(const QString& view);
    void entryChosen(qlonglong cod); // also for the entry already shown: its details again
    void entryOpened(qlonglong cod); // double click
    void contextMenuRequested(qlonglong codUnderCursor, const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    void choose(const QModelIndex& index);

    OrderListModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* callout_ = nullptr;
    QPushButton* btAgendados_ = nullptr;
    QPushButton* btEntrega_ = nullptr;
    QString view_ = "E";
    bool selecting_ = false;
};

} // namespace vornic
