#pragma once
// What the program needs to know about a marketplace without speaking to it: its code and
// names, its switch, where it logs, its place in the status bar and in the ticks, the settings
// it reads and what it can do. Central code reads descriptors instead of branching on codes.

#include "core/LogLists.h"

#include <QString>
#include <QStringList>

namespace vornic {

struct PlatformDescriptor {
    QString code;       // the two letters stored in every PLATAFORMA column
    QString name;       // shown as the status-bar hint and in messages
    QString logLabel;   // "(IFOOD)": the label of its log lines
    QString iniSection; // Setup.ini section of its switch
    QString switchKey;  // its switch: exactly "S" is on
    LogList logList = LogList::Geral;
    JsonPane jsonPane = JsonPane::IF; // where its order documents are shown

    // Places in the fixed orders of the status bar and of the ticks (lower first).
    int statusBarRank = 0;
    int pollRank = 0;
    int tokenRank = 0;

    QStringList endpointKeys;  // [ENDPOINTS] keys it reads (its settings snapshot carries them)
    QStringList configColumns; // configplataformas columns it reads
    // Columns that must be filled while it is enabled; when one is empty the token and poll
    // ticks log missingColumnsLog and end there.
    QStringList requiredColumns;
    QString missingColumnsLog;

    // Logs-window tabs whose "Confirmar Status" panel sends this platform's manual actions, and
    // the extra actions that always come here whatever the tab.
    QList<LogList> manualActionTabs;
    QStringList ownManualActions;

    bool hasToken = false;           // has a token tick
    bool fetchesOrderAgain = false;  // a double click shows the order's document from it
    bool sendsConcluded = true;      // the monitor sends the concluded action at the close
    bool readyWithoutAction = false; // "ready" is recorded without asking the marketplace
    // A follow-up tick this often (before the time scale) for work a poll leaves behind, such
    // as orders listed but not fetched yet; 0: none.
    int followUpMs = 0;
    bool hasStoreSwitch = false; // its light opens the store's open/close panel

    bool enabled() const; // its switch is on now (read fresh from Setup.ini)
};

} // namespace vornic
