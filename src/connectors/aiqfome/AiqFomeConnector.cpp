#include "connectors/aiqfome/AiqFomeConnector.h"

#include "connectors/aiqfome/AiqFomeImport.h"
#include "core/Jobs.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QDateTime>
#include <QScopeGuard>
#include <nlohmann/json.hpp>

namespace vornic::aiqfome {

namespace {

using Json = nlohmann::ordered_json;

// The re-fetch of orders listed but not fetched yet: one every two seconds.
constexpr int kPedidoIncompletoAFMs = 2000;

bool anyPlaceholder(const QSqlDatabase& db) {
    Sql sql(db, "select COD from ifoodmovimento where STATUS='X' and PLATAFORMA='AF' limit 1;");
    sql.exec();
    return sql.next();
}

} // namespace

PlatformDescriptor descriptor() {
    PlatformDescriptor d;
    d.code = "AF";
    d.name = "AiqFome";
    d.logLabel = "(AiqFome)";
    d.iniSection = "AIQFOME";
    d.switchKey = "HABILITARAF";
    d.logList = LogList::AF;
    d.jsonPane = JsonPane::AF;
    d.statusBarRank = 80;
    d.pollRank = 80;
    d.tokenRank = 50;
    d.endpointKeys = {"AIQFOME"};
    d.configColumns = {"LOGINAF", "SENHAAF"};
    d.manualActionTabs = {LogList::AF, LogList::GD};
    d.hasToken = true;
    d.fetchesOrderAgain = false;
    d.sendsConcluded = true; // READY again at the close, answer unread
    d.followUpMs = kPedidoIncompletoAFMs;
    return d;
}

AiqFomeConnector::AiqFomeConnector(ConnectorContext context)
    : Connector(std::move(context)), client_(ctx_) {}

// --- ticks -------------------------------------------------------------------------------

void AiqFomeConnector::refreshToken() {
    client_.TokenAF();
}

void AiqFomeConnector::poll() {
    ListarPedidosAF();
}

void AiqFomeConnector::pollFinished() {}

int AiqFomeConnector::ListarPedidosAF() {
    if (!pollBusy_.tryLock())
        return 0; // the running poll registers for both
    const auto release = qScopeGuard([this] { pollBusy_.unlock(); });
    if (client_.token().isEmpty())
        return 0;
    int added = 0;
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        const auto response = client_.ListarPedidosAF();
        if (response.status == 200) {
            const QString received = bodyText(response);
            ctx_.orders().announceJson(descriptor().jsonPane, received);
            const Json answer = Json::parse(response.body, nullptr, false);
            const Json& rows = jsonMember(answer, "data");
            if (!rows.is_array()) {
                ctx_.log("(AiqFome) - Erro: resposta da lista de pedidos inválida.");
            } else {
                QSet<QString> seen;
                for (const Json& row : rows) {
                    const QString orderId = jsonString(row, "order_id").trimmed();
                    if (orderId.isEmpty()) {
                        ctx_.log("(AiqFome) - Erro: pedido sem \"order_id\" ignorado.");
                        continue;
                    }
                    if (seen.contains(orderId))
                        continue;
                    seen.insert(orderId);
                    try {
                        if (knownOrder(db, "AF", orderId) == Known::No) {
                            ctx_.log(insertPlaceholder(db, "AF", orderId, {}));
                            ++added;
                        }
                    } catch (const DbError& e) {
                        // This order waits for the next poll; the others go on.
                        ctx_.log("(AiqFome) - Erro: pedido " + orderId + ": " + e.describe());
                    }
                }
            }
        }
        // Every poll starts a round while any order waits for its fetch, so an order whose
        // fetch failed is tried again without waiting for a new one.
        if (anyPlaceholder(db))
            incompleteWanted_ = true;
    } catch (const DbError& e) {
        ctx_.log("(AiqFome) - Erro: " + e.describe());
    }
    return added;
}

void AiqFomeConnector::followUp() {
    PedidosIncompletosAF();
}

void AiqFomeConnector::PedidosIncompletosAF() {
    if (!fetchBusy_.tryLock())
        return;
    const auto release = qScopeGuard([this] { fetchBusy_.unlock(); });
    if (client_.token().isEmpty())
        return; // nothing can be fetched yet; the round waits for the token
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        Sql next(db, "select COD, CODPEDIDO from ifoodmovimento where STATUS='X' and "
                     "PLATAFORMA='AF' and COD>:after order by COD limit 1;");
        next.bind(":after", afterCod_).exec();
        if (!next.next()) {
            // The round is over; the next poll starts another one while "X" rows remain.
            afterCod_ = 0;
            incompleteWanted_ = false;
            return;
        }
        afterCod_ = next.value(0).toLongLong();
        const QString orderId = next.text("CODPEDIDO");
        qlonglong cod = 0;
        if (importOrder(db, orderId, cod) == Stored::Imported) {
            QMutexLocker lock(&doneMutex_);
            done_ << cod;
        }
    } catch (const DbError& e) {
        ctx_.log("(AiqFome) - Erro: " + e.describe());
    }
}

void AiqFomeConnector::followUpFinished() {
    QList<qlonglong> imported;
    {
        QMutexLocker lock(&doneMutex_);
        imported.swap(done_);
    }
    if (imported.isEmpty())
        return;
    for (qlonglong cod : imported)
        ctx_.orders().orderImported(cod, false);
    ctx_.orders().newOrdersAlert("AiqFome", "Você tem um novo pedido");
    ctx_.orders().playNewOrderSound();
}

void AiqFomeConnector::failed(const QString& orderId, const QString& reason) {
    failures_.report(ctx_, "(AiqFome)", orderId, reason);
}

AiqFomeConnector::Stored AiqFomeConnector::importOrder(const QSqlDatabase& db,
                                                       const QString& orderId, qlonglong& cod) {
    const auto response = client_.GetJsonPedidoAF(orderId);
    if (response.status != 200)
        return Stored::Failed; // logged by the client; tried again in a later round
    const QString received = bodyText(response);
    ctx_.orders().announceJson(descriptor().jsonPane, received);
    const Json answer = Json::parse(response.body, nullptr, false);
    if (answer.is_discarded()) {
        failed(orderId, "resposta não é um JSON válido");
        return Stored::Failed;
    }
    JsonLog(FormatarJSON(received), orderId, "AF");
    const auto log = [this](const QString& l) { ctx_.log(l); };
    const Json& data = jsonMember(answer, "data");
    try {
        if (jsonString(data, "id").trimmed() != orderId)
            throw ImportError("o pedido recebido não é o pedido listado");
        if (readOrCancelled(data)) {
            // Handled elsewhere already: kept as known, never offered to the store.
            Transaction transaction(db);
            execSql(db,
                    "update ifoodmovimento set STATUS='R', CODPEDIDOCURTO=:curto where "
                    "CODPEDIDO=:codpedido and PLATAFORMA='AF' and STATUS='X';",
                    {{":curto", orderId.left(20)}, {":codpedido", orderId}});
            JsonPedidoToBanco(db, received, orderId, "AF");
            transaction.commit();
            ctx_.log("(AiqFome) - Pedido " + orderId +
                     " já lido ou cancelado no AiqFome: registrado como recusado, sem aceite.");
            return Stored::Skipped;
        }
        const OrderDocument doc =
            GetPedidoAF(db, data, received, QDateTime::currentDateTime(), log);
        cod = writeOrder(db, doc, log);
        ctx_.log("(AiqFome) - Pedido " + orderId + " importado.");
        return Stored::Imported;
    } catch (const ImportError& e) {
        failed(orderId, QString::fromUtf8(e.what()));
    } catch (const DbError& e) {
        failed(orderId, e.describe());
    } catch (const std::exception& e) {
        failed(orderId, QString::fromUtf8(e.what()));
    }
    return Stored::Failed;
}

// --- actions -----------------------------------------------------------------------------

bool AiqFomeConnector::confirm(const OrderRef& order) {
    return client_.AiqFomeAcoes("READ", order.codPedido).success();
}

// Only "is_cancelled" counts: a read mark may be this store's own confirmation whose answer was
// lost.
bool AiqFomeConnector::cancelledThere(const OrderRef& order) {
    const auto response = client_.GetJsonPedidoAF(order.codPedido);
    if (response.status != 200)
        return false;
    const Json answer = Json::parse(response.body, nullptr, false);
    return cancelledOnAiqFome(jsonMember(answer, "data"));
}

ActionResult AiqFomeConnector::ready(const OrderRef& order, const QString& step) {
    const auto response = client_.AiqFomeAcoes("READY", order.codPedido);
    if (response.answered() && response.status == 200) {
        ctx_.log("(AiqFome)(" + step + ") Destruiu o valor do lsGeral: af.retorno.acoes.ready." +
                 order.codPedido);
        return ActionResult::Done;
    }
    if (response.answered() && response.status == 409)
        return ActionResult::Refused; // cancelled on AiqFome
    return ActionResult::Failed;      // logged by the client; sent again at the next pass
}

ActionResult AiqFomeConnector::dispatched(const OrderRef& order) {
    return ready(order, "Saiu para Transito");
}

ActionResult AiqFomeConnector::ready(const OrderRef& order) {
    return ready(order, "Pronto para retirada");
}

void AiqFomeConnector::concluded(const OrderRef& order) {
    client_.AiqFomeAcoes("READY", order.codPedido);
}

void AiqFomeConnector::cancel(const OrderRef& order, const CancelRequest& /*request*/) {
    // AiqFome takes no cancellation from the store.
    ctx_.log("(AiqFome) - Cancelamento não é enviado ao AiqFome: " + order.codPedido);
}

void AiqFomeConnector::manualAction(const QString& action, const QString& orderCode) {
    client_.AiqFomeAcoes(action, orderCode);
}

// --- support -----------------------------------------------------------------------------

TestImportResult AiqFomeConnector::importTest(const QString& variant, const QString& json,
                                              const QString& /*itemsJson*/) {
    if (variant != "TESTE")
        return {false, "Variante de teste desconhecida: " + variant, 0};
    const Json answer = Json::parse(json.toStdString(), nullptr, false);
    if (answer.is_discarded())
        return {false, "JSON inválido: o texto não é um documento JSON.", 0};
    // The order answer ({"data": {...}}) or the order itself.
    const Json& data = answer.contains("data") ? jsonMember(answer, "data") : answer;
    const QString orderId = jsonString(data, "id").trimmed();
    if (!data.is_object() || orderId.isEmpty())
        return {false, "JSON inválido: pedido sem \"data.id\".", 0};
    QMutexLocker busy(&fetchBusy_); // never beside a fetch of the same order
    const auto log = [this](const QString& l) { ctx_.log(l); };
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        OrderDocument doc = GetPedidoAF(db, data, json, QDateTime::currentDateTime(), log);
        const Known known = knownOrder(db, "AF", orderId);
        if (known == Known::No)
            ctx_.log(insertPlaceholder(db, "AF", orderId, {}));
        doc.reimport = known == Known::Stored;
        const qlonglong cod = writeOrder(db, doc, log);
        ctx_.log("(AiqFome) - Pedido de teste " + orderId + " importado.");
        return {true, {}, cod};
    } catch (const ImportError& e) {
        return {false,
                "Não foi possivel importar o pedido " + orderId + ": " +
                    QString::fromUtf8(e.what()),
                0};
    } catch (const DbError& e) {
        return {false, "Não foi possivel importar o pedido " + orderId + ": " + e.describe(), 0};
    }
}

} // namespace vornic::aiqfome
