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

bool RecentKeys::firstTime(const QString& key) {
    if (keys_.contains(key))
        return false;
    keys_.insert(key);
    order_.push_back(key);
    if (order_.size() > kCapacity) {
        keys_.remove(order_.front());
        order_.pop_front();
    }
    return true;
}

void ImportFailures::report(const ConnectorContext& ctx, const QString& label,
                            const QString& orderId, const QString& error,
                            std::optional<LogList> list) {
    const QString line = "Não foi possivel importar o pedido " + orderId + ": " + error;
    if (list)
        ctx.logOn(*list, label + " - Erro: " + line);
    else
        ctx.log(label + " - Erro: " + line);
    QMutexLocker lock(&mutex_);
    if (shown_.firstTime(orderId))
        ctx.orders().announceMessage(line);
}

} // namespace vornic
