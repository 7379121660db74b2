#pragma once
// TfrmLogs ("Log"): one tab per platform with its log list, the last JSON received, the polling
// grid where the platform has one, and the "Confirmar Status" panel that sends an action by hand
// through the Engine. Nothing here is written to disk; every list keeps its newest lines only.

#include "core/LogLists.h"

#include <QWidget>
#include <map>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace vornic {
class Connector;
}
class QTableWidget;

namespace vornic {

class Engine;

class TfrmLogs : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLogs(Engine& engine, QWidget* parent = nullptr);

    void showTab(LogList tab);
    // The platform's tab, on the JSON pane its order documents fill when it fetches orders
    // again; the general tab for an order without a connector.
    void showOrderLogs(const Connector* platform);

    QTabWidget* tabs() const { return tabs_; }
    QPlainTextEdit* logView(LogList list) const { return logs_.at(list); }
    QPlainTextEdit* jsonView(JsonPane pane) const { return json_.at(pane); }
    QTableWidget* pollingGrid(LogList tab) const { return grids_.at(tab); }
    QComboBox* actionList(LogList tab) const { return actions_.at(tab); }
    QLineEdit* orderCode(LogList tab) const { return codes_.at(tab); }

public slots:
    void appendLines(vornic::LogList list, const QStringList& lines);
    void clearList(vornic::LogList list);
    void showJson(vornic::JsonPane pane, const QString& json);
    void showPolling(vornic::LogList tab, const QStringList& columns,
                     const QList<QStringList>& rows);

signals:
    void manualAction(vornic::LogList tab, const QString& action, const QString& orderCode);

private:
    struct Page;
    struct TabDef;
    QWidget* buildTab(const TabDef& def);
    QWidget* buildPage(const TabDef& def, const Page& page);
    QWidget* buildActionPanel(const TabDef& def);

    QTabWidget* tabs_ = nullptr;
    std::map<LogList, QWidget*> tabPages_;
    std::map<LogList, QPlainTextEdit*> logs_;
    std::map<JsonPane, QPlainTextEdit*> json_;
    std::map<LogList, QTableWidget*> grids_;
    std::map<LogList, QComboBox*> actions_;
    std::map<LogList, QLineEdit*> codes_;
};

} // namespace vornic
