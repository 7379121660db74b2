/*
 * Decides per platform code whether a cancel or deny form is sent, and with which texts and codes,
 * or refused with a message. It also picks the reason list and the motive field's visibility for
 * the form. Each ReasonList pairs the entries shown with the values sent, index for index, so the
 * form's reason index selects both. DecideCancel dispatches on platform and action; a combination
 * it does not handle yields a default-constructed CancelOutcome.
 */
#include "desk/CancelRules.h"

namespace vornic {

namespace {

// Shown texts and sent codes are parallel lists and must keep the same order and length.
const ReasonList kMotivos{"MOTIVOS",
                          {"Falta itens", "Cozinha fechada", "Cliente ligou cancelando",
                           "Restaurante muito ocupado", "Não pode completar a nota do cliente",
                           "Outros"},
                          {"OUT_OF_ITEMS", "KITCHEN_CLOSED", "CUSTOMER_CALLED_TO_CANCEL",
                           "RESTAURANT_TOO_BUSY", "CANNOT_COMPLETE_CUSTOMER_NOTE", "OTHER"}};

const ReasonList kTiposCancelamento{
    "TIPOSCANCELAMENTO",
    {"Cliente cancelou", "Estabelecimento cancelou", "Administrador cancelou"},
    {"client", "establishment", "admin"}};

const QStringList kIfoodEntries{"501\tPROBLEMAS DE SISTEMA",
                                "502\tPEDIDO EM DUPLICIDADE",
                                "503\tITEM INDISPONÍVEL",
                                "504\tRESTAURANTE SEM MOTOBOY",
                                "505\tCARDÁPIO DESATUALIZADO",
                                "506\tPEDIDO FORA DA ÁREA DE ENTREGA",
                                "507\tCLIENTE GOLPISTA / TROTE",
                                "508\tFORA DO HORÁRIO DO DELIVERY",
                                "509\tDIFICULDADES INTERNAS DO RESTAURANTE",
                                "511\tÁREA DE RISCO",
                                "512\tRESTAURANTE ABRIRÁ MAIS TARDE",
                                "513\tRESTAURANTE FECHOU MAIS CEDO"};
// Entries and values are the same strings; ifood() splits the code and the text out of the entry.
const ReasonList kCancelamentoIF{"CANCELAMENTOIF", kIfoodEntries, kIfoodEntries};

const ReasonList kCancelamentoOD{
    "CANCELAMENTOOD",
    {"Questão sistêmica", "Inscrição duplicada", "Item não disponível", "Restaurante sem entrega",
     "Menu desatualizado", "Encomenda fora da área de entrega", "Cliente bloqueado",
     "Fora do horário de entrega", "Dificuldades internas do restaurante", "Área de risco"},
    {"SYSTEMIC_ISSUES", "DUPLICATE_APPLICATION", "UNAVAILABLE_ITEM",
     "RESTAURANT_WITHOUT_DELIVERY_MAN", "OUTDATED_MENU", "ORDER_OUTSIDE_THE_DELIVERY_AREA",
     "BLOCKED_CUSTOMER", "OUTSIDE_DELIVERY_HOURS", "INTERNAL_DIFFICULTIES_O RESTAURANT",
     "RISK_AREA"}};

const char* kNoType = "Tipo de cancelamento não selecionado!";

CancelOutcome refuse(const QString& message) {
    return {CancelOutcome::Refuse, message, {}};
}

CancelOutcome send(CancelRequest request) {
    return {CancelOutcome::Send, {}, std::move(request)};
}

// Checked against values, so a negative index (nothing chosen) or an index past the end is
// refused.
bool selected(const ReasonList& list, int index) {
    return index >= 0 && index < list.values.size();
}

CancelOutcome uberEats(const CancelForm& f) {
    // A deny skips the reason check and always sends a fixed text.
    if (f.action == "DENY")
        return send({"DENY", "Não conseguiu integrar ao PDV!", {}, {}, {}});
    // An empty reason would only come back refused by the marketplace.
    if (!selected(kMotivos, f.reason))
        return refuse(kNoType);
    return send({"CANCEL", kMotivos.values[f.reason], f.motive, {}, {}});
}

CancelOutcome amoDelivery(const CancelForm& f) {
    if (!selected(kTiposCancelamento, f.reason))
        return refuse(kNoType);
    // A trimmed motive of 5 characters or fewer is refused, so "Frio" fails and "Atraso" passes.
    if (f.motive.trimmed().size() <= 5)
        return refuse("Motivo deve ser maior do que 5 caracteres!");
    return send({"CANCEL", f.motive, f.motive, kTiposCancelamento.values[f.reason], {}});
}

CancelOutcome ifood(const CancelForm& f) {
    if (!selected(kCancelamentoIF, f.reason))
        return refuse(kNoType);
    // "501\tPROBLEMAS DE SISTEMA": the code, then up to 30 characters of text.
    const QString entry = kCancelamentoIF.entries[f.reason];
    const QString code = entry.left(3).trimmed();
    const QString text = entry.mid(3, 30).trimmed();
    return send({"CANCEL", text, {}, {}, code});
}

CancelOutcome parvelaDelivery(const CancelForm& f) {
    // The motive is checked before the reason, so an empty motive is the message shown even when
    // no reason was chosen.
    if (f.motive.trimmed().isEmpty())
        return refuse("Motivo não pode ser vazio!");
    if (!selected(kCancelamentoOD, f.reason))
        return refuse("Razão do cancelamento não selecionado!");
    return send({"CANCEL", kCancelamentoOD.values[f.reason], f.motive, {}, {}});
}

CancelOutcome deliveryMuch(const CancelForm& f) {
    // Delivery Much takes the motive alone; a short one sends nothing and says nothing.
    if (f.motive.trimmed().size() <= 10)
        return {};
    return send({f.action, f.motive, f.motive, {}, {}});
}

} // namespace

const ReasonList& reasonListFor(const QString& platform) {
    if (platform == "UE")
        return kMotivos;
    if (platform == "IF")
        return kCancelamentoIF;
    if (platform == "AD")
        return kTiposCancelamento;
    // Every other code, GD and unknown ones included, gets the OD list.
    return kCancelamentoOD;
}

MotiveField motiveFieldOnShow(const QString& platform) {
    if (platform == "UE")
        return MotiveField::Hidden;
    // For iFood the field is left as it is.
    if (platform == "IF")
        return MotiveField::Unchanged;
    return MotiveField::Shown;
}

bool motiveFieldAfterChoice(const QString& platform, const QString& entry) {
    // Delivery Much sends nothing but the motive, so its field stays.
    if (platform == "AD" || platform == "GD" || platform == "DM")
        return true;
    // Uber Eats shows the motive only for "Outros", which is when uberEats() sends it. iFood and
    // other platforms hide it.
    return platform == "UE" && entry == "Outros";
}

CancelOutcome DecideCancel(const CancelForm& f) {
    if (f.platform == "UE")
        return uberEats(f);
    // AD, IF and GD handle only CANCEL; any other action falls through to the default outcome.
    if (f.platform == "AD" && f.action == "CANCEL")
        return amoDelivery(f);
    if (f.platform == "IF" && f.action == "CANCEL")
        return ifood(f);
    if (f.platform == "GD" && f.action == "CANCEL")
        return parvelaDelivery(f);
    if (f.platform == "DM")
        return deliveryMuch(f);
    return {};
}

} // namespace vornic
