/*
 * Builds the Delivery Direto GET requests and reads their answers into Envelope values. Each
 * public call starts from the store's credentials and appends its own fixed parameters. It then
 * goes through get, which joins the configured endpoint, the resource and the encoded query and
 * sends with fixed time-outs. readEnvelope then sorts the answer into status, error, message and
 * body. A failure is carried in the Envelope's status, error and readable flag.
 */
#include "connectors/deliverydireto/DeliveryDiretoClient.h"

#include "connectors/ConnectorContext.h"

#include <chrono>

namespace vornic::deliverydireto {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// Anything unreadable reads as 0 here, unlike the import's reader. A missing or garbled
// response-numFound therefore counts as no orders found.
double numberOf(const Json& value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed().toDouble();
    return 0;
}

} // namespace

QString queryText(const Query& query) {
    QString text;
    // Pairs keep their given order and only values are encoded; names go in as they are. An empty
    // query gives empty text, so the URL built by get ends with a bare "?".
    for (const auto& [name, value] : query) {
        if (!text.isEmpty())
            text += '&';
        text += name + '=' + QString::fromStdString(net::urlEncode(value.toStdString()));
    }
    return text;
}

QString Envelope::describe() const {
    // With no HTTP answer, only the transport error is shown. Otherwise the status comes first,
    // then the envelope message or, when that is empty, the error. For example, a 500 with no
    // message gives "500 resposta HTTP 500".
    if (status == 0)
        return error;
    QString text = QString::number(status);
    if (!message.isEmpty())
        text += " " + message;
    else if (!error.isEmpty())
        text += " " + error;
    return text;
}

Envelope readEnvelope(const net::HttpResponse& response) {
    Envelope e;
    e.status = response.answered() ? response.status : 0;
    // The raw text is kept even for failed answers, so callers can log or display what arrived.
    e.text = QString::fromUtf8(response.body.data(), qsizetype(response.body.size()));
    if (!response.answered()) {
        e.error = QString::fromStdString(response.error);
        return e;
    }
    // Parsing does not throw here: a body that is not JSON becomes a discarded value. That value
    // is not an object, so envelope stays null.
    const Json answer = Json::parse(response.body, nullptr, false);
    const Json* envelope = nullptr;
    if (answer.is_object() && answer.contains("wspdv-response") &&
        answer["wspdv-response"].is_object())
        envelope = &answer["wspdv-response"];
    if (envelope) {
        // response-message may be text, null or any other JSON; other JSON is kept as its dump.
        const Json& message = (*envelope).value("response-message", Json());
        e.message = message.is_string() ? QString::fromStdString(message.get<std::string>())
                    : message.is_null() ? QString()
                                        : QString::fromStdString(message.dump());
        e.numFound = numberOf((*envelope).value("response-numFound", Json()));
        e.body = (*envelope).value("response-body", Json());
    }
    // The envelope fields are filled even for an unsuccessful status, so describe can still show
    // the store's message. readable is set only when success() holds and the envelope was found.
    if (!response.success())
        e.error = "resposta HTTP " + QString::number(response.status);
    else if (!envelope)
        e.error = "resposta não é um JSON válido";
    else
        e.readable = true;
    return e;
}

DeliveryDiretoClient::DeliveryDiretoClient(const ConnectorContext& context) : ctx_(context) {}

Query DeliveryDiretoClient::credentials() const {
    const auto settings = ctx_.settings();
    return {{"login", settings->column("EMAILDD")},
            {"senha", settings->column("SENHADD")},
            {"idFrn", settings->column("IDLOJADD")}};
}

Envelope DeliveryDiretoClient::get(const QString& resource, const Query& query) {
    net::HttpRequest r;
    r.method = "GET";
    r.url = net::joinUrl(ctx_.settings()->endpoint("DELIVERYDIRETO").toStdString(),
                         (resource + "?" + queryText(query)).toStdString());
    // Every call uses the same two limits, 5 and 10 seconds.
    r.timeouts(milliseconds(5000), milliseconds(10000));
    return readEnvelope(net::send(r));
}

Envelope DeliveryDiretoClient::ListaPedidos(const QString& filter) {
    Query q = credentials();
    q.insert(q.end(), {{"data", "2020-03-1016:00:00"},
                       {"contentType", "json"},
                       {"status", filter},
                       {"key", kPartnerKey}});
    return get("selecionaPedidosAlteradosAPartirDe", q);
}

Envelope DeliveryDiretoClient::Pedido(const QString& codPedido) {
    Query q = credentials();
    q.insert(q.end(), {{"data", "2019-03-12"},
                       {"codPedido", codPedido},
                       {"contentType", "json"},
                       {"key", kPartnerKey}});
    return get("selecionaPedidos", q);
}

Envelope DeliveryDiretoClient::Itens(const QString& codPedido) {
    Query q = credentials();
    q.insert(q.end(), {{"codPedido", codPedido}, {"contentType", "json"}, {"key", kPartnerKey}});
    return get("selecionaItens", q);
}

bool DeliveryDiretoClient::DeliveryDiretoAcoes(const QString& status, const QString& codPedido) {
    Query q = credentials();
    q.insert(q.end(), {{"contentType", "json"},
                       {"codPedido", codPedido},
                       {"statusProcessamento", status},
                       {"key", kPartnerKey}});
    const Envelope answer = get("confirmaProcessamento", q);
    // Success is judged by HTTP status alone, not by readable. A 2xx answer whose body is not an
    // envelope still counts as done, and the outcome is logged either way.
    const bool done = answer.status >= 200 && answer.status < 300;
    ctx_.log("(DELIVERY DIRETO) - " + status + " do pedido " + codPedido + ": " +
             answer.describe());
    return done;
}

Envelope DeliveryDiretoClient::PedidoVisualizar(const QString& codPedido) {
    Query q = credentials();
    q.insert(q.end(), {{"data", "2019-05-2116:00:00"},
                       {"contentType", "json"},
                       {"status", "00"},
                       {"codPedido", codPedido}});
    return get("selecionaPedidos", q);
}

Envelope DeliveryDiretoClient::ItensVisualizar(const QString& codPedido) {
    Query q = credentials();
    q.insert(q.end(), {{"data", "2019-05-2116:00:00"},
                       {"contentType", "json"},
                       {"status", "00"},
                       {"codPedido", codPedido}});
    return get("selecionaItens", q);
}

} // namespace vornic::deliverydireto
