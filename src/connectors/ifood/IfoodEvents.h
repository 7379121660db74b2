#pragma once
// What one batch of polled events did: the orders it imported and the list entries whose status
// changed. The integration thread shows them on the desk after the job.

#include <QList>
#include <QPair>
#include <QString>

namespace vornic::ifood {

struct EventOutcome {
    QList<qlonglong> imported;
    QList<bool> scheduled;                   // per imported order
    QList<QPair<qlonglong, QString>> status; // (COD, letter)
    bool newOrders = false;                  // TemPedidoIF
};

} // namespace vornic::ifood
