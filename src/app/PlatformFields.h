#pragma once
// Per-platform addresses, credentials and store identifiers, filled at start-up: the constants
// (with their [ENDPOINTS] overrides) first, then the values of the configplataformas row.

#include <QString>

namespace vornic {

struct PlatformFields {
    // iFood
    QString IdLojaIF, UrlBaseIF, UrlBaseIFLegado;
    bool AmbProducaoIF = true;
    int VersaoApiIF = 3;
    // Delivery Much
    QString UrlBaseDM, UrlTokenDM, ClientIdDM, ClientPassDM;
    bool AmbProducaoDM = true;
    int TimeOutDM = 10000;
    // Delivery Direto
    QString UrlBaseDD, CodFiltroCheckDD = "00", IDLojaDD, EmailDD, SenhaDD;
    // Anota AI
    QString UrlBaseAA;
    // Uber Eats
    QString UrlBaseUE, UrlTokenUE;
    bool AmbProducaoUE = true;
    // Meu Pedido
    QString UrlBaseMP, EmailMP, SenhaMP;
    // Amo Delivery
    QString UrlBaseAD, IdLojaAD;
    bool AmbProducaoAD = true;
    // AiqFome
    QString UrlBaseAF, ClientSecretAF, EmailAF, SenhaAF;
    bool AmbProducaoAF = true;
    // Open Delivery services
    QString UrlBaseGD, ClientIdGD, ClientSecretGD, IdLojaGD;
    QString UrlBaseDI, ClientIdDI, ClientSecretDI, IdLojaDI;
    QString UrlBaseMC, ClientIdMC, ClientSecretMC, IdLojaMC;
    // Update service
    QString UrlApiLiveUpdate;
};

// The compiled-in addresses (or their [ENDPOINTS] overrides) and integrator credentials.
void SetPlatformConstants(PlatformFields& fields);

} // namespace vornic
