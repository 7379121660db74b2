#include "connectors/ifood/IfoodImport.h"

#include "connectors/ifood/IfoodItems.h"
#include "connectors/ifood/IfoodTime.h"
#include "store/ColumnSizes.h"
#include "store/Dataset.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/Lookups.h"
#include "store/Sql.h"

#include <QHash>

namespace vornic::ifood {

namespace {

using Json = nlohmann::ordered_json;

QString money(double value) {
    return QString::number(value, 'f', 2);
}

// Items of the order, written inside the import's transaction.
class DbItemSink : public ItemSink {
public:
    DbItemSink(const QSqlDatabase& db, qlonglong codMov, const LogFn& log)
        : db_(db), codMov_(codMov), log_(log) {}

    qlonglong insert(const ItemRow& row) override {
        Sql sql(db_, "INSERT INTO ifooddetmovimento (CODITEM,CODMOV,NOME,VALOR,QUANT,CODCARDAPIO,"
                     "CODPAI,OBS,IFOOD,TIPO,PLATAFORMA,CALCPRECOPROD,PRODMODO) VALUES"
                     "(:coditem,:codmov,:nome,:valor,:quant,:codcardapio,:codpai,:obs,:ifood,"
                     ":tipo,:plataforma,:calcprecoprod,:prodmodo);");
        bool numeric = false;
        const qlonglong cardapio = row.codCardapio.toLongLong(&numeric);
        sql.bind(":coditem", row.codItem)
            .bind(":codmov", codMov_)
            .bind(":nome", fitColumn(db_, "ifooddetmovimento", "NOME", row.nome, log_))
            .bind(":valor", money(row.valor))
            .bind(":quant", row.quant)
            .bind(":codcardapio", numeric ? cardapio : 0)
            .bind(":codpai", row.codPai)
            .bind(":obs", fitColumn(db_, "ifooddetmovimento", "OBS", row.obs, log_))
            .bind(":ifood", row.ifood)
            .bind(":tipo", row.tipo.left(1))
            .bind(":plataforma", "IF")
            .bind(":calcprecoprod", row.calcPrecoProd)
            .bind(":prodmodo", row.prodModo);
        log_(sql.render());
        sql.exec();
        return sql.lastInsertId();
    }

    // Each product is looked up once per order.
    Product product(const QString& code) override {
        auto it = products_.constFind(code);
        if (it != products_.constEnd())
            return *it;
        Product p;
        p.tipo = "X";
        Sql sql(db_,
                "Select NOME, PRECO, PRODMODO, TIPO, DEL from produtos where CODPERS=:codpers;");
        sql.bind(":codpers", code).exec();
        while (sql.next()) {
            if (p.modo.isEmpty())
                p.modo = sql.text("PRODMODO");
            if (sql.text("DEL") == "N" && !p.exists) {
                p.exists = true;
                p.nome = sql.text("NOME");
                p.preco = sql.value("PRECO").toDouble();
                p.modo = sql.text("PRODMODO");
                p.tipo = sql.text("TIPO");
            }
        }
        products_.insert(code, p);
        return p;
    }

    void log(const QString& line) override { log_(line); }

private:
    QSqlDatabase db_;
    qlonglong codMov_;
    const LogFn& log_;
    QHash<QString, Product> products_;
};

struct Sums {
    double benefits = 0, ifoodPaid = 0, merchantPaid = 0, extraFee = 0;
};

Sums orderSums(const Json& order) {
    Sums s;
    for (const Json& benefit :
         jsonMember(order, "benefits").is_array() ? jsonMember(order, "benefits") : Json::array()) {
        s.benefits += jsonNumber(benefit, "value");
        const Json& sponsors = jsonMember(benefit, "sponsorshipValues");
        if (!sponsors.is_array())
            continue;
        for (const Json& sponsor : sponsors) {
            if (jsonString(sponsor, "name") == "IFOOD")
                s.ifoodPaid += jsonNumber(sponsor, "value");
            else if (jsonString(sponsor, "name") == "MERCHANT")
                s.merchantPaid += jsonNumber(sponsor, "value");
        }
    }
    const Json& fees = jsonMember(order, "additionalFees");
    if (fees.is_array())
        for (const Json& fee : fees)
            if (fee.is_object() && fee.contains("type"))
                s.extraFee = jsonNumber(fee, "value");
    return s;
}

void writeHeader(const QSqlDatabase& db, const QString& orderId, const Json& order,
                 const Sums& sums, const QString& fuso, const LogFn& log) {
    const Json& total = jsonMember(order, "total");
    const Json& customer = jsonMember(order, "customer");
    const double orderAmount = jsonNumber(total, "orderAmount");
    auto fit = [&](const char* column, const QString& value) {
        return fitColumn(db, "ifoodmovimento", column, value, log);
    };
    Sql sql(db,
            "Update ifoodmovimento set "
            "CODPEDIDOCURTO=:codpedidocurto,PRODUTOS=:produtos,SERVICO=:servico,"
            "DESCONTO=:desconto,VALOR=:valor,VALORPAGO=:valorpago,CODCLIIFOOD=:codcliifood,"
            "CLIENTE=:cliente,NDOC=:ndoc,FONE=:fone,IDPEDIDOTMP=:idpedidotmp,END=:end,NUM=:num,"
            "COMPL=:compl,BAIRRO=:bairro,CIDADE=:cidade,UF=:uf,CEP=:cep,REFERENCIA=:referencia, "
            "ENTREGAR=:entregar, TIPOATENDIMENTO=:tipoatendimento, OBS=:obs, "
            "TIPOPEDIDO=:tipopedido, DATAHORAENTREGA=:datahoraentrega where "
            "CODPEDIDO=:codpedido and PLATAFORMA='IF';");
    sql.bind(":codpedidocurto", fit("CODPEDIDOCURTO", jsonString(order, "displayId")))
        .bind(":produtos", money(jsonNumber(total, "subTotal")))
        .bind(":servico", money(jsonNumber(total, "deliveryFee") + sums.extraFee))
        .bind(":desconto", money(sums.merchantPaid))
        .bind(":valor", money(orderAmount + sums.benefits))
        .bind(":valorpago", money(orderAmount + sums.benefits - sums.merchantPaid))
        .bind(":obs", sums.merchantPaid > 0 ? "Voucher Restaurante R$" + money(sums.merchantPaid)
                                            : QString(""))
        .bind(":codcliifood", fit("CODCLIIFOOD", jsonString(customer, "id")))
        .bind(":cliente", fit("CLIENTE", jsonString(customer, "name").left(44)))
        .bind(":ndoc", fit("NDOC", jsonString(customer, "documentNumber")));
    const Json& phone = jsonMember(customer, "phone");
    if (phone.is_null())
        log("(IFOOD) - Pedido " + orderId + " sem telefone do cliente.");
    sql.bind(":fone", jsonString(phone, "number").remove(' ').left(11).trimmed());
    const QString localizer = jsonString(phone, "localizer");
    bool numeric = false;
    const qlonglong localizerNumber = localizer.toLongLong(&numeric);
    sql.bind(":idpedidotmp", numeric ? QVariant(localizerNumber) : QVariant());

    const bool scheduled = jsonString(order, "orderTiming") == "SCHEDULED";
    sql.bind(":tipoatendimento", scheduled ? "A" : "E");
    QVariant deliveryTime;
    if (scheduled) {
        const QDateTime end =
            localTime(jsonString(jsonMember(order, "schedule"), "deliveryDateTimeEnd"), fuso);
        if (end.isValid())
            deliveryTime = end.toString("yyyy-MM-dd HH:mm:ss");
    }
    sql.bind(":datahoraentrega", deliveryTime);

    QVariant entregar, tipoPedido;
    const QString type = jsonString(order, "orderType");
    if (type == "DELIVERY") {
        entregar = "S";
        tipoPedido = "ENTREGA";
    } else if (type == "PICKUP") {
        entregar = "N";
        tipoPedido = "LOCAL";
    } else if (type == "TAKEOUT") {
        entregar = "N";
        tipoPedido = "RETIRAR";
    } else if (type == "INDOOR") {
        entregar = "N";
        const Json& indoor = jsonMember(order, "indoor");
        if (jsonString(indoor, "mode") == "DEFAULT")
            tipoPedido = "BALCAO";
        else if (jsonString(indoor, "mode") == "TABLE")
            tipoPedido = jsonString(indoor, "table").toUpper();
    }
    sql.bind(":entregar", entregar).bind(":tipopedido", tipoPedido);

    const Json& delivery = jsonMember(order, "delivery");
    const Json& address = jsonMember(delivery, "deliveryAddress");
    auto addressField = [&](const char* param, const char* column, const char* name,
                            int maxChars = 0) {
        if (!delivery.is_object()) {
            sql.bind(param, QVariant());
            return;
        }
        QString value = jsonString(address, name);
        if (maxChars > 0)
            value = value.left(maxChars);
        sql.bind(param, fit(column, value));
    };
    addressField(":end", "END", "streetName", 254);
    addressField(":num", "NUM", "streetNumber");
    addressField(":compl", "COMPL", "complement");
    addressField(":bairro", "BAIRRO", "neighborhood");
    addressField(":cidade", "CIDADE", "city");
    addressField(":uf", "UF", "state");
    addressField(":cep", "CEP", "postalCode");
    addressField(":referencia", "REFERENCIA", "reference");
    sql.bind(":codpedido", orderId);
    log(sql.render());
    sql.exec();
}

qlonglong orderKey(const QSqlDatabase& db, const QString& orderId) {
    Sql sql(db, "select COD from ifoodmovimento where PLATAFORMA='IF' and CODPEDIDO=:codpedido;");
    sql.bind(":codpedido", orderId).exec();
    qlonglong cod = 0;
    while (sql.next())
        cod = sql.value(0).toLongLong();
    return cod;
}

// The parents priced by their complements get the sum of their "C" lines: one statement for
// the whole order.
void parentPrices(const QSqlDatabase& db, qlonglong cod) {
    execSql(db,
            "update ifooddetmovimento as t1 inner JOIN (select CODPAI, SUM(VALOR) as Soma from "
            "ifooddetmovimento where CODMOV=:codmov and TIPO='C' group by CODPAI) as t2 ON "
            "t2.CODPAI = t1.COD set t1.VALOR = t2.Soma where t1.CODMOV=:codmov and "
            "(t1.PRODMODO='M' or t1.PRODMODO='S') and (t1.CALCPRECOPROD='S');",
            {{":codmov", cod}});
}

void writePayments(const QSqlDatabase& db, const QString& orderId, qlonglong cod, const Json& order,
                   const Sums& sums, const LogFn& log) {
    const Json& payments = jsonMember(order, "payments");
    const Json& methods = jsonMember(payments, "methods");
    const QString prepaid = jsonText(jsonMember(payments, "prepaid")) == "1" ? "S" : "N";
    double paidOther = 0, changeTotal = 0;
    for (const Json& method : methods.is_array() ? methods : Json::array()) {
        const QString name = jsonString(method, "method");
        const QString type = jsonString(method, "type");
        const Json& card = jsonMember(method, "card");
        if (name.isEmpty())
            log("(IFOOD) - Pedido " + orderId + ": pagamento sem \"method\".");
        else if (name != "CASH" && card.is_null())
            log("(IFOOD) - Pedido " + orderId + ": pagamento " + name + " sem \"card\".");
        QString code = name.left(3) + type.left(3);
        if (name != "CASH")
            code += jsonString(card, "brand").remove(' ');
        const double value = jsonNumber(method, "value");
        double changeFor = 0;
        if (jsonMember(method, "cash").is_object()) {
            changeFor = jsonNumber(jsonMember(method, "cash"), "changeFor");
            changeTotal += changeFor;
        } else {
            paidOther += value;
        }
        Sql sql(db, "INSERT INTO ifoodpagamentos (CODMOV,NOME,CODE,VALOR,VALORPAGO,PREPAGO,"
                    "CODPAGPARVELA,TROCO,PLATAFORMA,BANDEIRA) VALUES "
                    "(:codmov,:nome,:code,:valor,:valorpago,:prepago,:codpagparvela,:troco,"
                    ":plataforma,:bandeira);");
        sql.bind(":codmov", cod)
            .bind(":nome", fitColumn(db, "ifoodpagamentos", "NOME", name, log))
            .bind(":code", fitColumn(db, "ifoodpagamentos", "CODE", code, log))
            .bind(":valor", money(value))
            .bind(":valorpago", changeFor != 0 ? money(changeFor) : money(value))
            .bind(":prepago", prepaid)
            .bind(":codpagparvela", 1)
            .bind(":troco", changeFor)
            .bind(":plataforma", "IF")
            .bind(":bandeira", card.is_object()
                                   ? QVariant(fitColumn(db, "ifoodpagamentos", "BANDEIRA",
                                                        jsonString(card, "brand"), log))
                                   : QVariant());
        log(sql.render());
        sql.exec();
    }
    if (sums.ifoodPaid > 0) {
        Sql sql(db, "INSERT INTO ifoodpagamentos (CODMOV,NOME,CODE,VALOR,VALORPAGO,PREPAGO,"
                    "CODPAGPARVELA,TROCO,PLATAFORMA,TIPO) VALUES "
                    "(:codmov,:nome,:code,:valor,:valorpago,:prepago,:codpagparvela,:troco,"
                    ":plataforma,:tipo);");
        sql.bind(":codmov", cod)
            .bind(":nome", "VOUCHER_IFOOD")
            .bind(":code", "VOUCHER_IFOOD")
            .bind(":valor", sums.ifoodPaid)
            .bind(":valorpago", sums.ifoodPaid)
            .bind(":prepago", "S")
            .bind(":codpagparvela", 1)
            .bind(":troco", 0)
            .bind(":plataforma", "IF")
            .bind(":tipo", "D");
        log(sql.render());
        sql.exec();
    }
    const double received = paidOther + changeTotal;
    if (changeTotal > 0) {
        const double amount = jsonNumber(jsonMember(order, "total"), "orderAmount");
        execSql(db,
                "Update ifoodmovimento set TROCO=:troco, VALORPAGO=:valorpago where "
                "COD=:cod;",
                {{":troco", amount < received ? QVariant(received - amount) : QVariant()},
                 {":valorpago", received},
                 {":cod", cod}});
    }
}

} // namespace

ImportOutcome importOrder(const QSqlDatabase& db, const QString& orderId, const Json& order,
                          const QString& rawJson, const QString& fuso, const LogFn& log) {
    ImportOutcome outcome;
    if (!order.is_object()) {
        outcome.error = "(IFOOD) - Pedido " + orderId + ": documento do pedido inválido.";
        return outcome;
    }
    const Json& customer = jsonMember(order, "customer");
    if (!customer.is_object() || !customer.contains("id")) {
        outcome.error = "Não foi possivel importar o pedido, ID do cliente não localizado no JSON.";
        return outcome;
    }
    try {
        Transaction transaction(db);
        const Sums sums = orderSums(order);
        writeHeader(db, orderId, order, sums, fuso, log);
        const qlonglong cod = orderKey(db, orderId);
        if (cod == 0)
            throw DbError("", "linha do pedido não encontrada", orderId);
        DbItemSink items(db, cod, log);
        writeItems(jsonMember(order, "items"), items);
        parentPrices(db, cod);
        CalcPrecoProd(db, cod);
        writePayments(db, orderId, cod, order, sums, log);
        JsonPedidoToBanco(db, rawJson, orderId, "IF");
        execSql(db, "update ifoodmovimento set STATUS='P' where COD=:cod and STATUS='X';",
                {{":cod", cod}});
        transaction.commit();
        outcome.ok = true;
        outcome.order.cod = cod;
        outcome.order.customer = jsonString(customer, "name");
        outcome.order.displayId = jsonString(order, "displayId");
        outcome.order.orderAmount = jsonNumber(jsonMember(order, "total"), "orderAmount");
        outcome.order.scheduled = jsonString(order, "orderTiming") == "SCHEDULED";
    } catch (const DbError& e) {
        outcome.error = "(IFOOD) - Pedido " + orderId + " não importado: " + e.describe();
    } catch (const std::exception& e) {
        outcome.error = "(IFOOD) - Pedido " + orderId + " não importado: " + e.what();
    }
    return outcome;
}

} // namespace vornic::ifood
