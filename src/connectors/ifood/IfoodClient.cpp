/*
 * Wraps the iFood merchant HTTP endpoints around a shared ConnectorContext, and every request from
 * request() carries the settings' base endpoint and the bearer token held in lsIF. Linking runs
 * UserCode, which stores the user code and verifier in configplataformas and clears the stored
 * tokens. TokenIF30 then exchanges the authorization code or refresh token and writes the results
 * back. pollEvents sets the stored expiry to now on a 401, so a later TokenIF30 takes the refresh
 * branch when a refresh token is stored. Order actions reach their paths through kActions, and
 * REQUESTCANCELLATION sends the reason recorded by setCancellation under cancelMutex_.
 */
#include "connectors/ifood/IfoodClient.h"

#include "connectors/ConnectorContext.h"
#include "core/NameValueList.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/Sql.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace vornic::ifood {

namespace {

using Json = nlohmann::ordered_json;

// The integrator's OAuth clients: production and sandbox.
constexpr auto kClientIdProducao = "5b1d3f0e-8c2a-4e7b-9d6f-1a2b3c4d5e6f";
constexpr auto kClientSecretProducao =
    "q8w2e4r6t8y0u2i4o6p8a1s3d5f7g9h1j3k5l7z9x1c3v5b7n9m2q4w6e8r0t2y4u6i8o0p2a4s6d8f0g2h4j6k8l0"
    "z2x4c6v8b";
constexpr auto kClientIdSandbox = "c7e9a1b3-d5f7-4a9c-8e1b-3d5f7a9c1e3b";
constexpr auto kClientSecretSandbox =
    "m1n3b5v7c9x1z3l5k7j9h1g3f5d7s9a1p3o5i7u9y1t3r5e7w9q1m2n4b6v8c0x2z4l6k8j0h2g4f6d8s0a2p4o6i8"
    "u0y2t4r6e";

// Each action name maps to the suffix appended to /order/v1.0/orders/<id> and to the word used in
// its error log line; names not listed send nothing.
const struct {
    const char* acao;
    const char* path;
    const char* word;
} kActions[] = {
    {"CONFIRMATION", "/confirm", "confirmation"},
    {"PRONTO", "/readyToPickup", "readyToPickup"},
    {"DISPATCH", "/dispatch", "dispatch"},
    {"REQUESTCANCELLATION", "/requestCancellation", "requestCancellation"},
    {"ACCEPTCANCELLATION", "/acceptCancellation", "acceptCancellation"},
    {"DENYCANCELLATION", "/denyCancellation", "denyCancellation"},
    {"REJECTION", "/statuses/rejection", "rejection"},
};

} // namespace

// Decodes the body bytes as UTF-8 with an explicit length, so the body need not be NUL-terminated.
QString bodyText(const net::HttpResponse& response) {
    return QString::fromUtf8(response.body.data(), static_cast<qsizetype>(response.body.size()));
}

namespace {

// The error body of a failed answer; the transport error when nothing was answered.
QString errorBody(const net::HttpResponse& response) {
    return response.answered() ? bodyText(response) : QString::fromStdString(response.error);
}

// The bare status followed by the error body, as the iFood error lines carry them.
QString statusAndBody(const net::HttpResponse& response) {
    // The status is followed by the body with no separator, e.g. 400 and "bad" give "400bad".
    return response.answered() ? QString::number(response.status) + bodyText(response)
                               : QString::fromStdString(response.error);
}

} // namespace

IfoodClient::IfoodClient(const ConnectorContext& context) : ctx_(context) {}

void IfoodClient::logIF(const QString& message) const {
    ctx_.log(message);
}

void IfoodClient::logGeral(const QString& message) const {
    ctx_.logGeral(message);
}

QString IfoodClient::UrlBaseIF() const {
    return ctx_.settings()->endpoint("IFOOD");
}

QString IfoodClient::IdLojaIF() const {
    return ctx_.settings()->column("IDLOJAIF");
}

// Every request gets JSON content headers and the current if_accessToken; an empty token still
// yields "bearer " alone.
net::HttpRequest IfoodClient::request(const QString& method, const QString& path) const {
    net::HttpRequest r;
    r.method = method.toStdString();
    r.url = (UrlBaseIF() + path).toStdString();
    r.header("cache-control", "no-cache")
        .header("Content-Type", "application/json")
        .header("Accept", "application/json")
        .header("Authorization", "bearer " + lsIF.value("if_accessToken").toStdString());
    return r;
}

// Every top-level member of a token or user-code answer is kept under "if_" + its name.
void IfoodClient::storeTokenAnswer(const QString& text) {
    // Parsed without exceptions; a non-object answer stores nothing. Non-string members are kept
    // as their JSON text, e.g. expiresIn 21600 becomes "21600".
    const Json answer = Json::parse(text.toStdString(), nullptr, false);
    if (!answer.is_object())
        return;
    QList<std::pair<QString, QString>> values;
    for (const auto& [name, value] : answer.items())
        values.append({"if_" + QString::fromStdString(name),
                       value.is_string() ? QString::fromStdString(value.get<std::string>())
                                         : QString::fromStdString(value.dump())});
    lsIF.setValues(values); // a poll never sees a new token with an old expiry
}

bool IfoodClient::UserCode(QString* reason) {
    auto fail = [&](const QString& why) {
        logIF("(IFOOD) - Código de acesso não obtido: " + why);
        if (reason)
            *reason = why;
        return false;
    };
    const bool production = kAmbProducaoIF;
    auto r = request("POST", "/authentication/v1.0/oauth/userCode");
    // The JSON headers and bearer token set by request() are dropped, so this call sends only the
    // form content type and the client id.
    r.headers.clear();
    r.header("Content-Type", "application/x-www-form-urlencoded");
    r.body = net::formEncode({{"clientId", production ? kClientIdProducao : kClientIdSandbox}});
    const auto response = net::send(r);
    if (!response.success())
        return fail(QString::fromStdString(response.describe()));
    // A missing, non-string or empty userCode fails with the first 200 characters of the body as
    // the reason.
    const Json answer = Json::parse(response.body, nullptr, false);
    const Json code = answer.is_object() ? answer.value("userCode", Json()) : Json();
    if (!code.is_string() || code.get<std::string>().empty())
        return fail("resposta sem userCode: " + bodyText(response).left(200));
    // The whole answer is stored so its verifier reaches the update below through lsIF.
    storeTokenAnswer(bodyText(response));
    try {
        // A write dropped with a lost connection would leave the portal's code unknown here.
        if (!execSql(db::connection(),
                     "update configplataformas set USERCODEIF=:user, "
                     "AUTHORIZATIONCODEVERIFIERIF=:verifier, TOKENIF=NULL, REFRESHTOKENIF=NULL, "
                     "DATAEXPIRATOKENIF=NULL, AUTHORIZATIONCODEIF=NULL where COD=1;",
                     {{":user", lsIF.value("if_userCode")},
                      {":verifier", lsIF.value("if_authorizationCodeVerifier")}}))
            return fail("conexão com o banco de dados perdida; tente de novo.");
    } catch (const DbError& e) {
        // The database error text goes to the caller's reason as well as the log.
        return fail("erro no banco de dados: " + QString::fromUtf8(e.what()));
    }
    return true;
}

void IfoodClient::TokenIF30() {
    // Held for the whole run, including the HTTP exchange, so concurrent callers wait rather than
    // run in parallel.
    QMutexLocker lock(&tokenMutex_);
    auto db = db::connection(db::Role::dbIF);
    Sql row(db, "Select * from configplataformas where COD=1;");
    row.exec();
    if (!row.next()) {
        logIF("(IFOOD) - ERRO: configplataformas sem registro.");
        return;
    }
    const QDateTime expiry = row.value("DATAEXPIRATOKENIF").toDateTime();
    // Whole hours to the stored expiry, truncated toward zero. 4 h 59 min ahead gives 4, and an
    // invalid or null expiry gives 0, both of which fall inside the refresh window below.
    const qint64 hours = expiry.isValid() ? QDateTime::currentDateTime().secsTo(expiry) / 3600 : 0;
    logGeral("Quant. Horas: " + QString::number(hours));

    const bool production = kAmbProducaoIF;
    std::vector<net::Header> form{
        {"clientId", production ? kClientIdProducao : kClientIdSandbox},
        {"clientSecret", production ? kClientSecretProducao : kClientSecretSandbox}};
    const QString refreshToken = row.text("REFRESHTOKENIF");
    int lifetime = 0;
    // No refresh token means the first exchange after linking, using the code and verifier
    // UserCode stored; its stored lifetime is 21600 s.
    if (refreshToken.isEmpty()) {
        form.push_back({"grantType", "authorization_code"});
        form.push_back({"authorizationCode", row.text("AUTHORIZATIONCODEIF").toStdString()});
        form.push_back(
            {"authorizationCodeVerifier", row.text("AUTHORIZATIONCODEVERIFIERIF").toStdString()});
        lifetime = 21600;
    } else if (std::abs(hours) < 5) {
        form.push_back({"grantType", "refresh_token"});
        form.push_back({"authorizationCode", row.text("AUTHORIZATIONCODEIF").toStdString()});
        form.push_back({"refreshToken", refreshToken.toStdString()});
        lifetime = 604800;
    } else {
        // Otherwise no request is made: the stored token is loaded into lsIF so request() can use
        // it.
        lsIF.setValue("if_accessToken", row.text("TOKENIF"));
    }

    if (lifetime > 0) {
        auto r =
            net::HttpRequest::post((UrlBaseIF() + "/authentication/v1.0/oauth/token").toStdString(),
                                   net::formEncode(form), "application/x-www-form-urlencoded");
        const auto response = net::send(r);
        // With no answer at all the function returns before IFoodConnected is updated or
        // announced.
        if (!response.answered()) {
            ctx_.orders().announceMessage("Sem acesso a internet!");
            logGeral("(IFOOD) - Atenção ocorreu um erro na autenticação do ifood: " +
                     QString::fromStdString(response.error));
            return;
        }
        if (!response.success()) {
            // The stored token and expiry stay as they were: a failed refresh must not push the
            // expiry forward as if it had worked.
            logGeral("(IFOOD) - Atenção ocorreu um erro na autenticação do ifood: " +
                     QString::fromStdString(response.describe()) + " " + bodyText(response));
        } else {
            logGeral("(IFOOD) - Conectado: " + bodyText(response));
            // Cleared first, so after storeTokenAnswer a non-empty value shows that this answer
            // carried expiresIn; without it the expiry column keeps its old value.
            lsIF.setValue("if_expiresIn", "");
            storeTokenAnswer(bodyText(response));
            logIF("New Session: " + QString::number(response.status));
            logIF(lsIF.value("if_accessToken"));
            const bool hasExpiry = !lsIF.value("if_expiresIn").isEmpty();
            // The stored expiry is now plus the chosen lifetime, not the answer's expiresIn, e.g.
            // a refresh at 10:00 stores 10:00 seven days later.
            execSql(db,
                    "update configplataformas set TOKENIF=:token, REFRESHTOKENIF=:refresh, "
                    "DATAEXPIRATOKENIF=if(:hasexpiry, :expira, DATAEXPIRATOKENIF) where COD=1;",
                    {{":token", lsIF.value("if_accessToken")},
                     {":refresh", lsIF.value("if_refreshToken")},
                     {":hasexpiry", hasExpiry ? 1 : 0},
                     {":expira", QDateTime::currentDateTime().addSecs(lifetime)}});
        }
    }
    // Connected whenever lsIF holds a non-empty token, which includes a token kept from before a
    // failed refresh.
    IFoodConnected = !lsIF.value("if_accessToken").isEmpty();
    ctx_.orders().announceConnected("IF", IFoodConnected);
}

// With expiry at now, the next TokenIF30 computes 0 hours and takes the refresh branch when a
// refresh token is stored.
void IfoodClient::expireStoredToken() {
    execSql(db::connection(db::Role::dbIF),
            "update configplataformas set DATAEXPIRATOKENIF=:agora where COD=1;",
            {{":agora", QDateTime::currentDateTime()}});
}

net::HttpResponse IfoodClient::pollEvents() {
    // %3A encodes the colon of "events:polling".
    auto r = request("GET", "/order/v1.0/events%3Apolling?groups=ORDER_STATUS");
    if (IniSwitchOn("IFOOD", "POLLINGIDEXCLUSIVO")) {
        // Ids typed over several lines: a line break in a header breaks the request.
        QString ids = IdLojaIF();
        ids.removeIf([](QChar ch) { return ch.isSpace(); });
        r.header("x-polling-merchants", ids.toStdString());
    }
    auto response = net::send(r);
    // Any failure logs the token in use; 404 skips the error line, and only 401 marks the stored
    // token for renewal.
    if (!response.success()) {
        if (response.status != 404)
            logIF("(ERRO - Polling - " + statusAndBody(response) +
                  ") - Ocorreu erro ao requisitar o Polling");
        logIF("AccessToken: " + lsIF.value("if_accessToken"));
        if (response.status == 401) {
            try {
                expireStoredToken();
            } catch (const DbError& e) {
                logIF("(IFOOD) - ERRO ao marcar o token para renovação: " + e.describe());
            }
        }
    }
    // The body is logged on every outcome, success included.
    logIF(bodyText(response));
    return response;
}

net::HttpResponse IfoodClient::fetchOrder(const QString& orderId) {
    auto response = net::send(request("GET", "/order/v1.0/orders/" + orderId));
    if (!response.success())
        logIF("Atenção ocorreu um erro no polling: " + errorBody(response));
    return response;
}

bool IfoodClient::Ack(const QString& eventId) {
    if (kVersaoApiIF != 3)
        return false;
    auto r = request("POST", "/order/v1.0/events/acknowledgment");
    // The body is a one-element array, [{"id": eventId}].
    r.body = Json::array({Json{{"id", eventId.toStdString()}}}).dump();
    const auto response = net::send(r);
    if (!response.success())
        logIF("Ocorreu erro ao realizar o ACK do pedido: " + eventId + " erro " +
              errorBody(response));
    return response.success();
}

void IfoodClient::setCancellation(const QString& code, const QString& reason) {
    QMutexLocker lock(&cancelMutex_);
    CodigoCancelamentoIF = code;
    MotivoCancelamentoIF = reason;
}

bool IfoodClient::IfoodAcoes(const QString& acao, const QString& numPedido) {
    if (kVersaoApiIF != 3)
        return false;
    // ACK is routed to Ack and reports false even when the acknowledgement succeeded.
    if (acao == "ACK") {
        Ack(numPedido);
        return false;
    }
    const auto* action = std::find_if(std::begin(kActions), std::end(kActions),
                                      [&](const auto& a) { return acao == a.acao; });
    if (action == std::end(kActions)) {
        logIF(""); // "DELIVERY" and the like: nothing to send
        return false;
    }
    auto r = request("POST", "/order/v1.0/orders/" + numPedido + action->path);
    // Code and reason are read under the same mutex setCancellation takes, so both come from one
    // call.
    if (acao == "REQUESTCANCELLATION") {
        QMutexLocker lock(&cancelMutex_);
        r.body = Json{{"reason", MotivoCancelamentoIF.toStdString()},
                      {"cancellationCode", CodigoCancelamentoIF.toStdString()}}
                     .dump();
    }
    const auto response = net::send(r);
    if (!response.success())
        logIF("Atenção ocorreu um erro no " + QString(action->word) + " " + errorBody(response));
    if (acao == "DISPATCH")
        logIF(bodyText(response));
    // Only 200 or 202 count as success; any other 2xx returns false.
    const bool ok = response.answered() && (response.status == 200 || response.status == 202);
    logIF(bodyText(response));
    return ok;
}

void IfoodClient::StatusMerchantIF(const QString& idMerchant) {
    QString id = idMerchant;
    // Line breaks are removed and only the first comma-separated id is queried, e.g. "abc, def"
    // queries "abc".
    id.remove('\r').remove('\n');
    id = id.section(',', 0, 0).trimmed();
    const auto response = net::send(request("GET", "/merchant/v1.0/merchants/" + id + "/status"));
    if (!response.success()) {
        logGeral("(ERRO - Status do Restaurante (Merchant/Status) - " + statusAndBody(response) +
                 ") - Ocorreu erro ao realizar a coleta de Status do Restaurante: " + id);
        return;
    }
    Json answer = Json::parse(response.body, nullptr, false);
    // An array answer is reduced to its first element.
    if (answer.is_array() && !answer.empty())
        answer = answer[0];
    if (!answer.is_object()) {
        logGeral("(ERRO - Status do Restaurante (Merchant/Status) - resposta inválida) - " +
                 bodyText(response));
        return;
    }
    // State "OK" announces connected and clears the store status message; any other state
    // announces disconnected and leaves the message as it was.
    if (answer.contains("state")) {
        const bool ok = answer["state"].is_string() && answer["state"].get<std::string>() == "OK";
        ctx_.orders().announceConnected("IF", ok);
        if (ok)
            ctx_.orders().announceStoreStatus("IF", QString(), false);
    }
    const Json& reopenable = answer.value("reopenable", Json::object());
    // An UNAVAILABILITY reopen type shows "title - subtitle" as the store message, with absent
    // parts empty, giving " - " when no message exists.
    if (reopenable.is_object() && reopenable.value("type", Json()) == "UNAVAILABILITY") {
        const Json& message = answer.value("message", Json::object());
        auto part = [&](const char* name) {
            return message.is_object() && message.contains(name) && message[name].is_string()
                       ? QString::fromStdString(message[name].get<std::string>())
                       : QString();
        };
        ctx_.orders().announceStoreStatus("IF", part("title") + " - " + part("subtitle"), true);
    }
}

QString IfoodClient::GetJSonPedido(const QString& orderId) {
    // Built by request() for its headers and token, then the URL is replaced with the legacy order
    // address; a failed call returns an empty string.
    auto r = request("GET", QString());
    r.url =
        (ctx_.settings()->endpoint("IFOODLEGADO") + "/v1.0/orders/" + orderId + "/").toStdString();
    const auto response = net::send(r);
    return response.success() ? bodyText(response) : QString();
}

} // namespace vornic::ifood
