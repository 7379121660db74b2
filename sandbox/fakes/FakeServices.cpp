/*
 * Serves the remote configuration file and a stub update service that always reports no update.
 * The configuration points the update server back at this fake's /update path, and the check
 * endpoint requires Basic auth built from the update credentials.
 */
#include "fakes/FakeServices.h"

#include "update/LiveUpdate.h"

#include <QByteArray>

namespace vornic::sandbox {

FakeServices::FakeServices() {
    route("GET", "/Arquivos/Configs/configVornic\\.txt", [this](const httplib::Request&) {
        Reply reply;
        reply.contentType = "text/plain";
        // The file's lines end in CRLF, and SERVER is this fake's own address.
        reply.body = "VERSAO=1\r\nSERVER=" + baseUrl() + "/update\r\n";
        return reply;
    });
    route("GET", "/update/atualizacoes/checar", [](const httplib::Request& request) {
        const std::string credentials = std::string(update::kUser) + ":" + update::kPassword;
        if (request.get_header_value("Authorization") !=
            "Basic " + QByteArray::fromStdString(credentials).toBase64().toStdString())
            return Reply::error(401, "Unauthorized", "Credenciais inválidas");
        return Reply::json(200, {{"versao", "20220803"}, {"atualizar", false}});
    });
    // Other update paths answer the same reply without checking credentials.
    route("GET", "/update/.*", [](const httplib::Request&) {
        return Reply::json(200, {{"versao", "20220803"}, {"atualizar", false}});
    });
}

FakeServices::~FakeServices() {
    stop();
}

} // namespace vornic::sandbox
