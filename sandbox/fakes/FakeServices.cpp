#include "fakes/FakeServices.h"

namespace vornic::sandbox {

FakeServices::FakeServices() {
    route("GET", "/Arquivos/Configs/configVornic\\.txt", [this](const httplib::Request&) {
        Reply reply;
        reply.contentType = "text/plain";
        reply.body = "VERSAO=1\r\nSERVER=" + baseUrl() + "/update\r\n";
        return reply;
    });
    route("GET", "/update/.*", [](const httplib::Request&) {
        return Reply::json(200, {{"versao", "20220803"}, {"atualizar", false}});
    });
}

FakeServices::~FakeServices() {
    stop();
}

} // namespace vornic::sandbox
