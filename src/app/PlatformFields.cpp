/*
 * Fills a PlatformFields with the fixed part of each marketplace's setup. That is the base and
 * token addresses, looked up through Endpoint by section name, the production flags, the iFood API
 * version, and the integrator client ids and secrets held as constants. Store ids, e-mails, logins
 * and passwords are not touched here.
 */
#include "app/PlatformFields.h"

#include "app/Endpoints.h"

namespace vornic {

namespace {
// Integrator credentials of this build, in the forms each marketplace issues them.
constexpr auto kClientIdDM = "7fQm2XbN9cLr4TzW8kVd3HsJ6yPa1GeU";
constexpr auto kClientPassDM =
    "Vq7_Lm2-Xc9RtZ4nKp8_Wd3Hs6JyFb1GeA5uTo0iNr7-Mk2PqLx9Cz4VbWn8Yd3S";
constexpr auto kClientSecretAF = "3f9c2a71-5b4e-4d8a-9c61-7e2f0b8d4a15";
constexpr auto kClientIdGD = "pV7xK2mQ9rL4tZ8wN3cB6hJ1yF5dG0sA7uE2iO9kTqR";
constexpr auto kClientSecretGD = "Xw3_Ow1Nt3Dp6Rq6Je4Nx9Hh6Ev3Ur0Bh5Za9Bp3Fb_";
constexpr auto kClientIdDI = "8a3f1c9e4b7d2065";
constexpr auto kClientSecretDI = "c41e7b92-0d5a-4f38-8e6b-2a9d1f7c3e50";
constexpr auto kClientIdMC = "5d2e8f41-9a7c-4b36-b1e0-6c3f9a2d8e74";
constexpr auto kClientSecretMC = "Qm9btsaeAYmbxPVnJ1diIzAZGGZsVEQHFOlmGOKyNBx=";
} // namespace

// Only the fields named here are assigned; every other field of f keeps whatever value it already
// had.
void SetPlatformConstants(PlatformFields& f) {
    // These assignments repeat the struct's own defaults, so an object that was changed earlier
    // gets them back.
    f.CodFiltroCheckDD = "00";
    f.AmbProducaoDM = true;
    f.UrlBaseDM = Endpoint("DELIVERYMUCH");
    f.UrlTokenDM = Endpoint("DELIVERYMUCHAUTH");
    f.ClientIdDM = kClientIdDM;
    f.ClientPassDM = kClientPassDM;
    f.AmbProducaoIF = true;
    f.UrlBaseIF = Endpoint("IFOOD");
    f.UrlBaseIFLegado = Endpoint("IFOODLEGADO");
    f.VersaoApiIF = 3;
    f.UrlBaseDD = Endpoint("DELIVERYDIRETO");
    f.UrlBaseAA = Endpoint("ANOTAAI");
    f.AmbProducaoUE = true;
    f.UrlBaseUE = Endpoint("UBEREATS");
    f.UrlTokenUE = Endpoint("UBEREATSAUTH");
    f.UrlBaseMP = Endpoint("MEUPEDIDO");
    f.AmbProducaoAD = true;
    f.UrlBaseAD = Endpoint("AMODELIVERY");
    f.AmbProducaoAF = true;
    f.UrlBaseAF = Endpoint("AIQFOME");
    f.ClientSecretAF = kClientSecretAF;
    f.UrlBaseGD = Endpoint("PARVELADELIVERY");
    f.ClientIdGD = kClientIdGD;
    f.ClientSecretGD = kClientSecretGD;
    f.UrlBaseDI = Endpoint("DELIVERYINBOX");
    f.ClientIdDI = kClientIdDI;
    f.ClientSecretDI = kClientSecretDI;
    f.UrlBaseMC = Endpoint("MISTERCHEFF");
    f.ClientIdMC = kClientIdMC;
    f.ClientSecretMC = kClientSecretMC;
}

} // namespace vornic
