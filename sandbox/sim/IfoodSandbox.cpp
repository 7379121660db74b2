/*
 * Plugs the fake iFood server into the sandbox; order generation belongs to an OrderGenerator
 * seeded at construction. start also sets how long the fake keeps unacknowledged events. linkStore
 * runs the fake's linking flow and stores its codes. placeOrder takes the next generated order,
 * gives it to the fake, and builds a log line from it.
 */
#include "sim/IfoodSandbox.h"

#include "store/Sql.h"

namespace vornic::sandbox {

// The generator gets the same merchant id that linkStore writes as IDLOJAIF.
IfoodSandbox::IfoodSandbox(unsigned seed) : orders_(seed, FakeIfood::kMerchantId) {}

int IfoodSandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    // The TTL is always passed, including 0, which the options define as keeping events until
    // acknowledged.
    fake_.setEventTtl(std::chrono::seconds(options.eventTtlSeconds));
    return fake_.port();
}

// The store is linked as the operator would link it in the settings window: a user code
// pasted in the portal gives the authorization code; tokens start empty.
void IfoodSandbox::linkStore(const QSqlDatabase& db) {
    // The link must exist before authorizationCodeFor, which looks the code up by this link's user
    // code. Clearing the tokens leaves the program to exchange the code itself.
    const auto link = fake_.createLink();
    execSql(db,
            "update configplataformas set IDLOJAIF=:loja, USERCODEIF=:user, "
            "AUTHORIZATIONCODEVERIFIERIF=:verifier, AUTHORIZATIONCODEIF=:code, TOKENIF=NULL, "
            "REFRESHTOKENIF=NULL, DATAEXPIRATOKENIF=NULL where COD=1;",
            {{":loja", FakeIfood::kMerchantId},
             {":user", QString::fromStdString(link.userCode)},
             {":verifier", QString::fromStdString(link.authorizationCodeVerifier)},
             {":code", QString::fromStdString(fake_.authorizationCodeFor(link.userCode))}});
}

// The current and legacy iFood endpoints both point at the one fake.
QString IfoodSandbox::iniLines() const {
    const QString base = QString::fromStdString(fake_.baseUrl());
    return "[ENDPOINTS]\nIFOOD=" + base + "\nIFOODLEGADO=" + base + "\n[IFOOD]\nHABILITARIF=S\n";
}

// Scheduled orders get ", agendado" appended to the description.
QString IfoodSandbox::placeOrder(QString& description) {
    const auto order = orders_.next();
    QString id = QString::fromStdString(fake_.addOrder(order));
    description = QString::fromStdString(order["customer"]["name"].get<std::string>()) +
                  QString(", R$ %1").arg(order["total"]["orderAmount"].get<double>(), 0, 'f', 2) +
                  (order["orderTiming"] == "SCHEDULED" ? ", agendado" : "");
    return id;
}

} // namespace vornic::sandbox
