/*
 * Queries two HTTP services for an Uber Eats import: a geocoding or place-details lookup that
 * gives the short names of the address components, and a decryption service that gives a taxpayer
 * number. Each call builds a request on a caller-supplied base address with 5 s and 10 s time-outs
 * and sends it synchronously. On a non-success answer, or when nothing usable comes back, it
 * writes one line through the caller's log callback and returns an empty value. The
 * anonymous-namespace helpers trim and URL-encode query values, decode a body as UTF-8, and format
 * the failure text.
 */
#include "connectors/ubereats/UberEatsLookups.h"

#include "connectors/IntegratorCredentials.h"
#include "net/Http.h"
#include "store/JsonValues.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace vornic::ubereats {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

std::string encoded(const QString& text) {
    return net::urlEncode(text.trimmed().toStdString());
}

QString text(const std::string& body) {
    return QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
}

QString failure(const net::HttpResponse& response) {
    return response.answered() ? "HTTP " + QString::number(response.status) + ")"
                               : "Desconectado " + QString::fromStdString(response.error) + ")";
}

} // namespace

QStringList GetPlaceGoogleApi(const QString& googleBase, const QString& latitude,
                              const QString& longitude, const QString& placeId,
                              const LookupLog& log) {
    // Position wins whenever both coordinates are non-blank. If only one coordinate is filled, the
    // lookup falls back to the place id.
    const bool byPosition = !latitude.trimmed().isEmpty() && !longitude.trimmed().isEmpty();
    // With neither a position nor a place id, no request is sent and nothing is logged.
    if (!byPosition && placeId.trimmed().isEmpty())
        return {};
    const std::string key = encoded(credentials::kGoogleKeyUE);
    const std::string resource =
        byPosition ? "maps/api/geocode/json?address=" + encoded(latitude) + "," +
                         encoded(longitude) + "&key=" + key
                   : "maps/api/place/details/json?place_id=" + encoded(placeId) + "&key=" + key;
    auto request = net::HttpRequest::get(net::joinUrl(googleBase.toStdString(), resource));
    request.timeouts(milliseconds(5000), milliseconds(10000));
    const auto response = net::send(request);
    if (!response.success()) {
        log("(Google Places Api) - " + failure(response));
        return {};
    }
    // The false argument turns off exceptions, so a malformed body yields a discarded JSON value
    // rather than throwing.
    const Json answer = Json::parse(response.body, nullptr, false);
    const Json& results = jsonMember(answer, "results");
    // A geocode answer holds a results array and only its first match is read. When results is
    // empty or not an array, the member is passed on as it is.
    const Json& first = results.is_array() && !results.empty() ? results[0] : results;
    // A place-details answer keeps its components under result, not under results, so the path
    // differs by mode.
    const Json& components = byPosition ? jsonMember(first, "address_components")
                                        : jsonAt(answer, "result.address_components");
    QStringList names;
    // A missing or non-array components value iterates an empty array, which leaves names empty.
    for (const Json& component : components.is_array() ? components : Json::array())
        names << jsonString(component, "short_name");
    if (names.isEmpty())
        log("(Google Places Api) - Endereço não encontrado: " +
            jsonString(answer, "status", text(response.body).left(200)));
    return names;
}

QString DecryptCpfApi(const QString& cnpjBase, const QString& key, const QString& ciphertext,
                      const LookupLog& log) {
    Json body = Json::object();
    body["key"] = key.toStdString();
    body["ciphertext"] = ciphertext.toStdString();
    auto request = net::HttpRequest::post(net::joinUrl(cnpjBase.toStdString(), "api/v1/cpfTaxID"),
                                          body.dump(), "application/json");
    request.timeouts(milliseconds(5000), milliseconds(10000));
    request.basicUser = "kelmaro";
    request.basicPassword = credentials::kCpfPasswordUE;
    const auto response = net::send(request);
    if (!response.success()) {
        // An error page is never a taxpayer number.
        log("(Decrypt Cpf Api) - " + failure(response));
        return {};
    }
    const Json answer = Json::parse(response.body, nullptr, false);
    // A body that parses as a JSON string is unquoted by the parser. Any other body is used raw
    // with quotes and backslashes stripped. Either way, a body of "12345678901" in quotes becomes
    // 12345678901.
    QString cpf = answer.is_string() ? QString::fromStdString(answer.get<std::string>())
                                     : text(response.body).remove('"').remove('\\');
    cpf = cpf.trimmed();
    // The cut is logged so a longer answer is not truncated silently.
    if (cpf.size() > 20) {
        log("(Decrypt Cpf Api) - CPF cortado em 20 caracteres.");
        cpf = cpf.left(20);
    }
    return cpf;
}

} // namespace vornic::ubereats
