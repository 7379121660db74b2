#include "connectors/ImportedOrders.h"

namespace vornic {

void ImportedOrders::add(const QList<qlonglong>& cods) {
    QMutexLocker lock(&mutex_);
    done_ += cods;
}

void ImportedOrders::announce(const ConnectorContext& ctx, const QString& title) {
    QList<qlonglong> imported;
    {
        QMutexLocker lock(&mutex_);
        imported.swap(done_);
    }
    if (imported.isEmpty())
        return;
    for (qlonglong cod : imported)
        ctx.orders().orderImported(cod, false);
    ctx.orders().newOrdersAlert(title, "Você tem um novo pedido");
    ctx.orders().playNewOrderSound();
}

void ImportFailures::report(const ConnectorContext& ctx, const QString& label,
                            const QString& orderId, const QString& error) {
    const QString line = "Não foi possivel importar o pedido " + orderId + ": " + error;
    ctx.log(label + " - Erro: " + line);
    QMutexLocker lock(&mutex_);
    if (!shown_.contains(orderId)) {
        shown_.insert(orderId);
        ctx.orders().announceMessage(line);
    }
}

} // namespace vornic
