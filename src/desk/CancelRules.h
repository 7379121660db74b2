#pragma once
// The cancellation window's rules, apart from its widgets: which reason list each platform
// gets, when the motive field shows, and what "Salvar" does with what the operator filled in.

#include "connectors/Connector.h"

#include <QString>
#include <QStringList>

namespace vornic {

// A reason list: the entries the operator reads and the value each one sends.
struct ReasonList {
    QString name; // "MOTIVOS", "TIPOSCANCELAMENTO", "CANCELAMENTOIF", "CANCELAMENTOOD"
    QStringList entries;
    QStringList values;
};

const ReasonList& reasonListFor(const QString& platform);

enum class MotiveField { Hidden, Shown, Unchanged };
// The motive field when the window opens for an order of that platform.
MotiveField motiveFieldOnShow(const QString& platform);
// The motive field once the operator picks a reason.
bool motiveFieldAfterChoice(const QString& platform, const QString& entry);

// What the operator filled in.
struct CancelForm {
    QString platform;
    QString action;  // "CANCEL" or "DENY"
    int reason = -1; // index in the platform's reason list; -1 when none is selected
    QString motive;
};

struct CancelOutcome {
    enum Kind {
        Send,    // call the connector's cancel with request
        Refuse,  // show message; nothing is sent
        Nothing, // this platform and action send nothing
    } kind = Nothing;
    QString message;
    CancelRequest request;
};

// "Salvar": the first rule that matches the platform and action wins.
CancelOutcome DecideCancel(const CancelForm& form);

} // namespace vornic
