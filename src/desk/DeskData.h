#pragma once
// What the order desk hands to the windows: plain values, so they cross from the integration
// thread to the window thread in queued signals and tests can compare them.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace vornic {

// One entry of the pending-order list; the entry's tag is the order's COD.
struct OrderEntry {
    qlonglong cod = 0;
    QString cliente;         // first line, bold
    QString linha;           // second line: "#" + number + " - " + "R$" + total
    QString plataforma;      // platform code
    QString codPedido;       // the marketplace's order id
    QString status;          // STATUS letter
    QString tipoAtendimento; // "E" immediate, "A" scheduled
    QByteArray platformIcon; // PNG from the settings row; empty when the platform has none
    QByteArray statusIcon;   // PNG
    bool accepting = false;  // its confirmation was sent and has not been answered yet
};

// One row of the items grid, already formatted.
struct ItemLine {
    QString quant, itens, obs, unitario, preco, codPdv, itemParvela;
    bool complemento = false; // CODPAI > 0
    bool semCodigo = false;   // TIPO "X": no point-of-sale product has that code
};

// The details pane of one order, already formatted.
struct OrderDetails {
    qlonglong cod = 0;
    bool found = false; // false when the order's row is gone: the pane shows nothing
    QString codPedido, plataforma;
    QString numero; // lbNumPedido
    QString dataHora;
    QString tipoCliente; // "ANTIGO" or "NOVO"
    QString tipoEntrega;
    QString nome, fone;
    QString endereco, numeroEndereco, complemento, bairro, cidade, cep;
    QString referencia;
    QStringList notas; // the reference memo: reference, CPF request, change, order notes
    QList<ItemLine> itens;
    QStringList pagamentos;
    QString subTotal, taxaEntrega, descontos, totalPagar, troco;
};

} // namespace vornic

Q_DECLARE_METATYPE(vornic::OrderEntry)
Q_DECLARE_METATYPE(vornic::OrderDetails)
