#include "connectors/ImportedOrders.h"

#include "connectors/Connector.h"
#include "store/Sql.h"

#include <utility>
#include <vector>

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

void closeCancelledPlaceholders(const QSqlDatabase& db, Connector& connector,
                                const QSet<QString>& listed,
                                const std::function<void(const QString&)>& log) {
    const QString platform = connector.descriptor().code;
    Sql query(db, "select COD, CODPEDIDO from ifoodmovimento where PLATAFORMA=:plataforma and "
                  "STATUS='X' order by COD limit 20;");
    query.bind(":plataforma", platform).exec();
    std::vector<std::pair<qlonglong, QString>> placeholders;
    while (query.next())
        placeholders.emplace_back(query.value(0).toLongLong(), query.text("CODPEDIDO"));
    for (const auto& [cod, codPedido] : placeholders) {
        if (listed.contains(codPedido) ||
            !connector.cancelledThere(OrderRef{cod, codPedido, {}, platform}))
            continue;
        Sql close(db, "update ifoodmovimento set STATUS='R' where COD=:cod and STATUS='X';");
        if (close.bind(":cod", cod).exec() && close.rowsAffected() > 0)
            log("Pedido " + codPedido +
                " cancelado na plataforma antes de ser importado: registrado como recusado (R).");
    }
}

} // namespace vornic
