// How long the window thread takes to show a rebuilt order list: the model reset, the layout
// and the paint of the visible entries, for a busy day's 2,000 orders.
#include "desk/ui/OrderListModel.h"
#include "desk/ui/OrderListPanel.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <benchmark/benchmark.h>

using namespace vornic;

namespace {

QByteArray icon(const QString& name) {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/db/icons/" + name + ".png");
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QList<OrderEntry> orders(int count) {
    const QStringList platforms{"IF", "DD", "AA", "DM", "UE", "MP", "AD", "AF", "GD"};
    const QStringList statuses{"P", "A", "C", "V", "T", "R"};
    QList<QByteArray> platformIcons, statusIcons;
    for (const QString& p : platforms)
        platformIcons << icon("platform-" + p);
    for (const char* s : {"PENDENTE", "APROVADO", "PROCESSO", "PRONTO", "TRANSITO", "REJEITADO"})
        statusIcons << icon(QString("status-") + s);
    QList<OrderEntry> entries;
    for (int i = 0; i < count; ++i) {
        OrderEntry e;
        e.cod = count - i;
        e.cliente = QString("Cliente Número %1 da Silva").arg(e.cod);
        e.linha = QString("#%1-4f2a-9c1e-7d3b0a1e - R$%2.90").arg(100000 + e.cod).arg(i % 300);
        e.plataforma = platforms[i % platforms.size()];
        e.status = statuses[i % statuses.size()];
        e.platformIcon = platformIcons[i % platformIcons.size()];
        e.statusIcon = statusIcons[i % statusIcons.size()];
        entries << e;
    }
    return entries;
}

void showAndPaint(OrderListPanel& panel, const QList<OrderEntry>& entries) {
    panel.showEntries("E", entries);
    panel.listView()->doItemsLayout();
    panel.listView()->viewport()->repaint();
}

// The list rebuilt while the window is up: icons already decoded once.
void BM_RebuildList(benchmark::State& state) {
    const auto entries = orders(static_cast<int>(state.range(0)));
    OrderListPanel panel;
    panel.resize(420, 900);
    panel.show();
    showAndPaint(panel, entries);
    for (auto _ : state)
        showAndPaint(panel, entries);
    state.counters["rows"] = panel.model()->rowCount();
}
BENCHMARK(BM_RebuildList)->Arg(2000)->Unit(benchmark::kMillisecond);

// The first list of the day: a new panel and every icon decoded.
void BM_FirstList(benchmark::State& state) {
    const auto entries = orders(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        OrderListPanel panel;
        panel.resize(420, 900);
        panel.show();
        showAndPaint(panel, entries);
    }
}
BENCHMARK(BM_FirstList)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
