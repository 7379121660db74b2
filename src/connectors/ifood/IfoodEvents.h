#pragma once
// What one batch of polled events did: the orders it imported and the list entries whose status
// changed. The integration thread shows them on the desk after the job.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <deque>

namespace vornic::ifood {

struct EventOutcome {
    QList<qlonglong> imported;
    QList<bool> scheduled;                   // per imported order
    QList<QPair<qlonglong, QString>> status; // (COD, letter)
    bool newOrders = false;                  // TemPedidoIF
};

// The events handled while the program runs, newest kept (a day of a busy store with room to
// spare), and whether iFood took their acknowledgement.
class SeenEvents {
public:
    static constexpr size_t kMax = 20000;

    bool handled(const QString& id) const { return acked_.contains(id); }
    bool acknowledged(const QString& id) const { return acked_.value(id, false); }
    void markHandled(const QString& id) {
        if (acked_.contains(id))
            return;
        acked_.insert(id, false);
        order_.push_back(id);
        if (order_.size() > kMax) {
            acked_.remove(order_.front());
            order_.pop_front();
        }
    }
    void markAcknowledged(const QString& id) {
        if (acked_.contains(id))
            acked_[id] = true;
    }

private:
    QHash<QString, bool> acked_;
    std::deque<QString> order_;
};

} // namespace vornic::ifood
