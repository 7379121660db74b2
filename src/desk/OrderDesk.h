#pragma once
// The order desk: the pending-order list, the details pane, accepting, rejecting, cancelling and
// deleting orders. Runs on the integration thread; the windows show what its signals announce.

#include <QObject>

namespace vornic {

class Engine;

class OrderDesk : public QObject {
    Q_OBJECT
public:
    explicit OrderDesk(Engine& engine);

    // Connectors call these after importing an order.
    void AddPedido(qlonglong cod);               // a new entry on top of the list ("NOVO")
    bool AceitarPedido(qlonglong cod, bool automatic);
    void EditarPedidoList(qlonglong cod, const QString& status);
    void ListaPedidos(const QString& view);      // "E" or "A"
    void AlertaAgendamento(bool scheduled);
    void LimparCampos();

private:
    Engine& engine_;
};

} // namespace vornic
