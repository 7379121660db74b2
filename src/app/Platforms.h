#pragma once
// The marketplaces the program speaks to, in the order of the status bar, and the lists of the
// logs window.

#include <QString>

#include <array>

namespace vornic {

enum class Platform { IF, DD, DM, AA, UE, MP, AD, AF, GD, DI, MC };

struct PlatformInfo {
    Platform id;
    const char* code;       // the two letters stored in every PLATAFORMA column
    const char* name;       // shown as the status-bar hint
    const char* iniSection; // Setup.ini section of its switch
    const char* switchKey;
};

inline constexpr std::array<PlatformInfo, 11> kPlatforms{{
    {Platform::IF, "IF", "iFood", "IFOOD", "HABILITARIF"},
    {Platform::DD, "DD", "Delivery Direto", "DELIVERYDIRETO", "HABILITARDD"},
    {Platform::DM, "DM", "Delivery Much", "DELIVERYMUCH", "HABILITARDM"},
    {Platform::AA, "AA", "Anota AI", "ANOTAAI", "HABILITARAA"},
    {Platform::UE, "UE", "Uber Eats", "UBEREATS", "HABILITARUE"},
    {Platform::MP, "MP", "Meu Pedido", "MEUPEDIDO", "HABILITARMP"},
    {Platform::AD, "AD", "Amo Delivery", "AMODELIVERY", "HABILITARAD"},
    {Platform::AF, "AF", "AiqFome", "AIQFOME", "HABILITARAF"},
    {Platform::GD, "GD", "Parvela Delivery", "PARVELADELIVERY", "HABILITARGD"},
    {Platform::DI, "DI", "Delivery InBox", "DELIVERYINBOX", "HABILITARDI"},
    {Platform::MC, "MC", "MisterCheff", "MISTERCHEFF", "HABILITARMC"},
}};

const PlatformInfo& platformInfo(Platform p);
// The platform of a PLATAFORMA code ("IF", "DD", ...); null for codes without a connector.
const PlatformInfo* findPlatform(const QString& code);
bool platformEnabled(Platform p); // its Setup.ini switch is exactly "S"

// The tabs of the logs window, each with its log list.
enum class LogList { Geral, IF, DD, AA, DM, UE, MP, AD, AF, GD };
inline constexpr int kLogListCount = 10;

// The panes that show the last JSON a connector received.
enum class JsonPane { IF, DDPedido, DDItens, AA, DM, UE, MP, AD, AF, GD };
inline constexpr int kJsonPaneCount = 10;

} // namespace vornic

#include <QMetaType>
Q_DECLARE_METATYPE(vornic::Platform)
Q_DECLARE_METATYPE(vornic::LogList)
Q_DECLARE_METATYPE(vornic::JsonPane)
