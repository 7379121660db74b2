#include "desk/OrderDesk.h"

#include "connectors/Registry.h"
#include "core/Jobs.h"
#include "core/LogBook.h"
#include "core/Settings.h"
#include "desk/DeskIcons.h"
#include "desk/OrderReader.h"
#include "sched/IntegrationHost.h"
#include "store/Db.h"
#include "store/Lookups.h"
#include "store/Sql.h"

#include <QHash>

namespace vornic {

namespace {

constexpr int kTrayWarning = 2; // QSystemTrayIcon::Warning

} // namespace

OrderDesk::OrderDesk(IntegrationHost& host, QObject* parent) : QObject(parent), host_(host) {
    qRegisterMetaType<vornic::OrderEntry>();
    qRegisterMetaType<vornic::OrderDetails>();
    qRegisterMetaType<QList<vornic::OrderEntry>>();
}

Connector* OrderDesk::connector(const QString& platform) const {
    return host_.connectors().find(platform);
}

QString OrderDesk::platformName(const QString& code) const {
    const Connector* c = connector(code);
    return c ? c->descriptor().name : code;
}

// A platform's lines go to its own list with its label; codes without a connector to the
// general list.
void OrderDesk::logFor(const QString& platform, const QString& message) {
    if (const Connector* c = connector(platform))
        host_.logs().add(c->descriptor().logList, c->descriptor().logLabel + " - " + message);
    else
        host_.logs().add(LogList::Geral, "(GERAL) - " + message);
}

void OrderDesk::databaseFailed(const QString& step, const std::exception& e, bool tellOperator) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    const QString what = db ? db->describe() : QString::fromUtf8(e.what());
    host_.logs().add(LogList::Geral, "(GERAL) - ERRO ao " + step + ": " + what);
    if (tellOperator)
        host_.ShowMessage("Erro ao " + step + ": banco de dados indisponível. Tente novamente.");
}

// ---- the list --------------------------------------------------------------------------

void OrderDesk::FormShow() {
    if (shown_)
        return;
    shown_ = true;
    LimparCampos();
    ListaPedidos("E");
}

void OrderDesk::ListaPedidos(const QString& view) {
    onDeskThread([&] {
        view_ = view == "A" ? "A" : "E";
        // Icons may have changed since the last list.
        host_.OpenSettingsRow();
        try {
            const DeskIcons icons(host_.configRow());
            emit listRebuilt(view_, readEntries(db::connection(), view_, icons));
        } catch (const std::exception& e) {
            databaseFailed("listar os pedidos", e, false);
        }
    });
}

void OrderDesk::AddPedido(qlonglong cod) {
    onDeskThread([&] {
        try {
            const DeskIcons icons(host_.configRow());
            const auto entry = readEntry(db::connection(), cod, icons);
            if (!entry)
                return;
            // A new scheduled order waits in the scheduled view and an immediate one in the
            // delivery view; neither shows in the other.
            if (belongsToView(view_, entry->tipoAtendimento, entry->status))
                emit entryAdded(*entry);
        } catch (const std::exception& e) {
            databaseFailed("listar o pedido", e, false);
        }
    });
}

void OrderDesk::EditarPedidoList(qlonglong cod, const QString& status) {
    onDeskThread([&] {
        if (status == "F") {
            emit entryRemoved(cod);
            return;
        }
        const QByteArray icon = DeskIcons(host_.configRow()).status(status);
        if (!icon.isEmpty())
            emit entryStatusChanged(cod, status, icon);
    });
}

void OrderDesk::AlertaAgendamento(bool scheduled) {
    onDeskThread([&] { emit scheduledAlert(scheduled); });
}

// ---- the details pane ------------------------------------------------------------------

void OrderDesk::LimparCampos() {
    onDeskThread([&] {
        codMovPlataforma_ = 0;
        emit detailsCleared();
    });
}

void OrderDesk::DetalhesPedido(qlonglong cod) {
    host_.PlaySom(kSoundFile, false);
    try {
        const OrderDetails details = readDetails(db::connection(), cod);
        codMovPlataforma_ = details.found ? cod : 0;
        emit detailsShown(details);
    } catch (const std::exception& e) {
        databaseFailed("ler o pedido", e, true);
    }
}

void OrderDesk::MostrarJsonPedido(qlonglong cod) {
    try {
        const auto order = readOrder(db::connection(), cod);
        Connector* c = order ? connector(order->ref.platform) : nullptr;
        if (!c || !c->descriptor().fetchesOrderAgain)
            return;
        host_.jobs().run("JSON do pedido " + order->ref.codPedido, [c, ref = order->ref] {
            c->context().orders().announceJson(c->descriptor().jsonPane, c->orderJson(ref));
        });
    } catch (const std::exception& e) {
        databaseFailed("ler o pedido", e, false);
    }
}

// ---- accepting -------------------------------------------------------------------------

void OrderDesk::AceitarPedido(qlonglong cod, bool automatic) {
    onDeskThread([&] { accept(cod, automatic); });
}

void OrderDesk::accept(qlonglong cod, bool automatic) {
    if (accepting_.contains(cod))
        return; // its confirmation is on its way
    bool sent = false;
    try {
        const auto order = readOrder(db::connection(), cod);
        if (!order) {
            host_.logs().add(LogList::Geral,
                             QString("(GERAL) - Pedido %1 não encontrado para aceite.").arg(cod));
            if (!automatic)
                host_.ShowMessage("Pedido não encontrado: ele pode ter sido deletado.");
        } else if (const auto paymentPlatform = paymentMapped(*order);
                   paymentPlatform && itemsKnown(*order, *paymentPlatform)) {
            confirm(*order, automatic);
            sent = accepting_.contains(cod);
        }
    } catch (const std::exception& e) {
        databaseFailed("aceitar o pedido", e, !automatic);
        if (automatic)
            autoAcceptRetry_.insert(cod); // the database is away: the next tick tries again
    }
    if (!sent)
        emit acceptFinished(cod, false);
}

void OrderDesk::RetryAutoAccept() {
    retryAcceptWrites();
    if (autoAcceptRetry_.empty() || !IniSwitchOn("GERAL", "ACEITARPEDIDOAUTO"))
        return;
    const std::set<qlonglong> pending = std::exchange(autoAcceptRetry_, {});
    retrying_ = true;
    for (qlonglong cod : pending) {
        try {
            const auto order = readOrder(db::connection(), cod);
            if (!order || order->status != "P")
                continue; // accepted by hand, cancelled or deleted meanwhile
        } catch (const std::exception&) {
            autoAcceptRetry_.insert(cod); // the database is away: next tick
            continue;
        }
        accept(cod, true);
    }
    retrying_ = false;
}

// Accepts the marketplace confirmed while the database refused the write: only the write is
// tried again, the marketplace is not asked twice.
void OrderDesk::retryAcceptWrites() {
    const std::set<qlonglong> pending = std::exchange(acceptWrites_, {});
    for (qlonglong cod : pending) {
        std::optional<OrderRow> order;
        bool wanted = false;
        try {
            order = readOrder(db::connection(), cod);
            wanted = order && stillToAccept(*order);
        } catch (const std::exception&) {
            acceptWrites_.insert(cod); // the database is away: next tick
            continue;
        }
        if (!wanted)
            continue; // accepted by hand, cancelled or deleted meanwhile
        const AcceptWrite write = recordAccepted(cod);
        if (write == AcceptWrite::Failed)
            acceptWrites_.insert(cod);
        if (write != AcceptWrite::Written)
            continue;
        logFor(order->ref.platform, "Pedido " + order->numero + " aceito.");
        EditarPedidoList(cod, "A");
        emit acceptFinished(cod, true);
    }
}

std::optional<QString> OrderDesk::paymentMapped(const OrderRow& order) {
    const QSqlDatabase db = db::connection();
    Sql payment(db, "select * from ifoodpagamentos where CODMOV=:codmov;");
    payment.bind(":codmov", order.ref.cod).exec();
    QString code, platform, name;
    if (payment.next()) {
        code = payment.text("CODE");
        platform = payment.text("PLATAFORMA");
        name = payment.text("NOME");
    }
    if (ExisteTipoPag(db, code, platform))
        return platform;
    const QString message = "Forma de pagamento " + name + " não encontrada ou relacionada";
    logFor(order.ref.platform, "Pedido " + order.numero + " não aceito: " + message);
    host_.ShowMessage(message);
    return std::nullopt;
}

bool OrderDesk::itemsKnown(const OrderRow& order, const QString& paymentPlatform) {
    if (paymentPlatform != "UE")
        return true;
    Sql unknown(db::connection(),
                "Select * from ifooddetmovimento where TIPO='X' and (CODMOV=:codmov);");
    unknown.bind(":codmov", order.ref.cod).exec();
    if (!unknown.next())
        return true;
    // Uber Eats holds the order until it hears back: refuse it there so the customer knows.
    if (Connector* ue = connector("UE"))
        host_.jobs().run("recusa " + order.ref.codPedido, [ue, ref = order.ref] {
            ue->cancel(ref, {"DENY", "Não conseguiu integrar ao PDV!", {}, {}, {}});
        });
    else
        logFor("UE", "ERRO: Plataforma não disponível nesta versão: recusa do pedido " +
                         order.numero + " não enviada.");
    logFor("UE", "Pedido " + order.numero + " recusado: item sem código no Parvela.");
    host_.ShowMessage("Não é possível aceitar esse pedido, não possui código no item.\n"
                      "Aceite no gestor de pedidos do Uber Eats.");
    return false;
}

void OrderDesk::confirm(const OrderRow& order, bool automatic) {
    const QSqlDatabase db = db::connection();
    Sql sale(db, "select * from movimento where CODPEDIDOIFOOD=:codpedido;");
    sale.bind(":codpedido", order.ref.codPedido).exec();
    if (sale.next()) {
        logFor(order.ref.platform, "Pedido " + order.numero + " já importado para o Parvela.");
        host_.ShowMessage("Pedido já importado para o Parvela");
        return;
    }
    Connector* marketplace = connector(order.ref.platform);
    if (!marketplace) {
        refuseConfirm(order, automatic, retrying_, "plataforma não disponível nesta versão");
        return;
    }
    accepting_.insert(order.ref.cod);
    emit entryAccepting(order.ref.cod);
    struct Answer {
        bool ok = false;
        bool cancelled = false; // refused because the marketplace cancelled the order
    };
    auto answer = std::make_shared<Answer>();
    host_.jobs().run(
        "aceite " + order.ref.codPedido,
        [marketplace, ref = order.ref, answer] {
            answer->ok = marketplace->confirm(ref);
            if (!answer->ok)
                answer->cancelled = marketplace->cancelledThere(ref);
        },
        [this, order, automatic, quiet = retrying_, answer] {
            accepting_.erase(order.ref.cod);
            if (answer->cancelled)
                cancelledThere(order, automatic, quiet);
            else
                confirmed(order, automatic, quiet, answer->ok);
        });
}

// The marketplace's answer to the confirmation, on the integration thread.
void OrderDesk::confirmed(const OrderRow& order, bool automatic, bool quiet, bool ok) {
    if (!ok) {
        if (automatic)
            autoAcceptRetry_.insert(order.ref.cod);
        refuseConfirm(order, automatic, quiet, "a plataforma não confirmou o pedido");
        emit acceptFinished(order.ref.cod, false);
        return;
    }
    autoAcceptRetry_.erase(order.ref.cod);
    const AcceptWrite write = recordAccepted(order.ref.cod);
    if (write == AcceptWrite::NotPending) {
        // Cancelled on the marketplace (or deleted here) while the confirmation was on its way:
        // it stays as it is, and is not accepted over its cancellation.
        logFor(order.ref.platform, "Pedido " + order.numero +
                                       " não aceito: cancelado na plataforma ou excluído durante "
                                       "a confirmação.");
        emit acceptFinished(order.ref.cod, false);
        return;
    }
    if (write == AcceptWrite::Failed) {
        // Confirmed on the marketplace but not recorded here: the order is still pending, the
        // write is tried again at the next tick, and accepting it again by hand is harmless.
        acceptWrites_.insert(order.ref.cod);
        logFor(order.ref.platform, "ERRO: Pedido " + order.numero +
                                       " confirmado na plataforma, mas o aceite não foi gravado "
                                       "no banco de dados; continua pendente.");
        host_.ShowMessage("O pedido " + order.numero +
                          " foi confirmado na plataforma, mas não foi gravado como aceito. "
                          "Aceite-o novamente.");
        emit acceptFinished(order.ref.cod, false);
        return;
    }
    logFor(order.ref.platform, "Pedido " + order.numero + " aceito.");
    EditarPedidoList(order.ref.cod, "A");
    emit acceptFinished(order.ref.cod, true);
}

// The marketplace refused the confirmation because it cancelled the order: the pending order is
// closed as refused, as a cancellation the marketplace reports by itself closes it, instead of
// being offered to the marketplace again for good.
void OrderDesk::cancelledThere(const OrderRow& order, bool automatic, bool quiet) {
    autoAcceptRetry_.erase(order.ref.cod);
    bool written = false;
    try {
        Sql sql(db::connection(),
                "update ifoodmovimento set STATUS='R' where COD=:cod and STATUS='P';");
        written = sql.bind(":cod", order.ref.cod).exec();
        if (written && sql.rowsAffected() > 0)
            EditarPedidoList(order.ref.cod, "R");
    } catch (const std::exception& e) {
        databaseFailed("gravar o status do pedido", e, false);
    }
    if (!written && automatic)
        autoAcceptRetry_.insert(order.ref.cod); // asked again at the next tick
    logFor(order.ref.platform,
           "Pedido " + order.numero + " cancelado na plataforma: não aceito" +
               (written ? QString(" (R).") : QString("; o status não foi gravado.")));
    if (!automatic && !quiet)
        host_.ShowMessage("O pedido " + order.numero + " foi cancelado na plataforma (" +
                          platformName(order.ref.platform) + ") e não pode ser aceito.");
    emit acceptFinished(order.ref.cod, false);
}

// The marketplace did not hear the accept: the order stays pending and the operator is told,
// so that it is accepted again (or on the marketplace's own manager).
void OrderDesk::refuseConfirm(const OrderRow& order, bool automatic, bool quiet,
                              const QString& why) {
    logFor(order.ref.platform, "ERRO: Pedido " + order.numero + " não aceito: " + why +
                                   ". O pedido continua pendente (P).");
    if (quiet)
        return;
    if (order.ref.platform == "AA") {
        host_.ShowAlertaTray(
            "ALERTA",
            automatic
                ? "Existe um pedido pendente no Vornic, selecione o pedido e clique em aceitar!"
                : "Não foi possivel confirmar pedidos no Anota Ai",
            kTrayWarning);
        return;
    }
    host_.ShowMessage("O pedido " + order.numero + " não foi aceito: " + why + " (" +
                      platformName(order.ref.platform) +
                      "). Ele continua pendente; tente aceitar novamente.");
}

// ---- reject, cancel and delete ---------------------------------------------------------

// False when the database did not take the write (it is logged).
bool OrderDesk::recordStatus(qlonglong cod, const QString& status) {
    try {
        const bool done =
            execSql(db::connection(), "update ifoodmovimento set STATUS=:status where COD=:cod;",
                    {{":status", status}, {":cod", cod}});
        if (!done)
            host_.logs().add(LogList::Geral,
                             QString("(GERAL) - ERRO: conexão perdida ao gravar o status %1 "
                                     "do pedido %2.")
                                 .arg(status)
                                 .arg(cod));
        return done;
    } catch (const std::exception& e) {
        databaseFailed("gravar o status do pedido", e, false);
        return false;
    }
}

// An order whose accept the marketplace confirmed and the database has not recorded yet. iFood's
// own CONFIRMED event marks it "C" meanwhile: that is not the point of sale's "C" as long as no
// sale holds the order, and left there the order would never reach the point of sale.
bool OrderDesk::stillToAccept(const OrderRow& order) {
    if (order.status == "P")
        return true;
    if (order.status != "C")
        return false;
    Sql sale(db::connection(), "select COD from movimento where CODPEDIDOIFOOD=:code limit 1;");
    sale.bind(":code", order.ref.codPedido).exec();
    return !sale.next();
}

// The accept is never written over a cancellation ("R"), nor on a deleted order. iFood's own
// CONFIRMED event may have marked the order "C" while the confirmation was on its way: the
// accept is written over that.
OrderDesk::AcceptWrite OrderDesk::recordAccepted(qlonglong cod) {
    try {
        Sql sql(db::connection(),
                "update ifoodmovimento set STATUS='A' where COD=:cod and STATUS<>'R';");
        if (!sql.bind(":cod", cod).exec()) {
            host_.logs().add(LogList::Geral, QString("(GERAL) - ERRO: conexão perdida ao gravar o "
                                                     "status A do pedido %1.")
                                                 .arg(cod));
            return AcceptWrite::Failed;
        }
        return sql.rowsAffected() > 0 ? AcceptWrite::Written : AcceptWrite::NotPending;
    } catch (const std::exception& e) {
        databaseFailed("gravar o status do pedido", e, false);
        return AcceptWrite::Failed;
    }
}

void OrderDesk::MarcarIntegrado(qlonglong cod) {
    if (!recordStatus(cod, "C")) {
        host_.ShowMessage("O pedido não foi marcado como integrado: banco de dados "
                          "indisponível. Tente novamente.");
        return;
    }
    EditarPedidoList(cod, "C");
}

void OrderDesk::DeletarPedido(qlonglong cod) {
    try {
        const QSqlDatabase db = db::connection();
        Transaction transaction(db);
        execSql(db, "delete from ifoodmovimento where COD=:cod;", {{":cod", cod}});
        execSql(db, "delete from ifooddetmovimento where CODMOV=:cod;", {{":cod", cod}});
        execSql(db, "delete from ifoodpagamentos where CODMOV=:cod;", {{":cod", cod}});
        transaction.commit();
    } catch (const std::exception& e) {
        databaseFailed("deletar o pedido", e, true);
        return;
    }
    host_.logs().add(LogList::Geral, QString("(GERAL) - Pedido %1 deletado.").arg(cod));
    EditarPedidoList(cod, "F");
    if (codMovPlataforma_ == cod)
        LimparCampos();
}

void OrderDesk::CancelarPedido(qlonglong cod, const QString& codPedido, const QString& platform,
                               const CancelRequest& request) {
    OrderRef ref{cod, codPedido, {}, platform};
    try {
        if (const auto order = readOrder(db::connection(), cod))
            ref = order->ref;
    } catch (const std::exception& e) {
        databaseFailed("ler o pedido", e, false); // the marketplace can still hear the cancel
    }
    Connector* marketplace = connector(ref.platform);
    if (!marketplace) {
        logFor(ref.platform, "ERRO: Plataforma não disponível nesta versão: cancelamento do "
                             "pedido " +
                                 ref.codPedido + " não enviado.");
        host_.ShowMessage("Plataforma " + platformName(ref.platform) +
                          " não disponível nesta versão: o cancelamento não foi enviado.");
        return;
    }
    host_.jobs().run("cancelamento " + ref.codPedido,
                     [marketplace, ref, request] { marketplace->cancel(ref, request); });
}

void OrderDesk::ShowBox(const QString& text, const QString& title, const QString& kind) {
    emit boxRequested(title, text, kind);
}

} // namespace vornic
