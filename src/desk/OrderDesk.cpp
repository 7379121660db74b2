#include "desk/OrderDesk.h"

#include "app/Engine.h"

namespace vornic {

OrderDesk::OrderDesk(Engine& engine) : QObject(&engine), engine_(engine) {}

void OrderDesk::AddPedido(qlonglong) {}

bool OrderDesk::AceitarPedido(qlonglong, bool) {
    return false;
}

void OrderDesk::EditarPedidoList(qlonglong, const QString&) {}

void OrderDesk::ListaPedidos(const QString&) {}

void OrderDesk::AlertaAgendamento(bool) {}

void OrderDesk::LimparCampos() {}

} // namespace vornic
