#pragma once
// The lists of the logs window, each a tab, and the panes that show the last JSON a marketplace
// answered. The tabs and their order are the logs window's own; a marketplace names its list in
// its descriptor.

#include <QMetaType>
#include <QString>

namespace vornic {

enum class LogList { Geral, IF, DD, AA, DM, UE, MP, AD, AF, GD };
inline constexpr int kLogListCount = 10;

// The upper-case label of a list's lines: "GERAL", "IFOOD", "DELIVERY DIRETO"...
inline QString logTabLabel(LogList list) {
    static const char* const kLabels[kLogListCount] = {
        "GERAL",     "IFOOD",      "DELIVERY DIRETO", "ANOTA AI", "DELIVERY MUCH",
        "UBER EATS", "MEU PEDIDO", "AMO DELIVERY",    "AIQFOME",  "PARVELA DELIVERY"};
    return kLabels[static_cast<int>(list)];
}

enum class JsonPane { IF, DDPedido, DDItens, AA, DM, UE, MP, AD, AF, GD };
inline constexpr int kJsonPaneCount = 10;

} // namespace vornic

Q_DECLARE_METATYPE(vornic::LogList)
Q_DECLARE_METATYPE(vornic::JsonPane)
