#pragma once
// What the desk, the scheduler and the monitor need of the program around them. The Engine
// provides it; they never see the Engine, the windows or a particular marketplace.

#include <QString>

namespace vornic {

class ConfigRow;
class ConnectorRegistry;
class JobRunner;
class LogBook;

class IntegrationHost {
public:
    virtual ~IntegrationHost() = default;

    virtual LogBook& logs() = 0;
    virtual JobRunner& jobs() = 0;
    virtual ConnectorRegistry& connectors() = 0;

    // The configplataformas row as last read, and a new read of it (false when the database did
    // not answer). Integration thread only.
    virtual const ConfigRow& configRow() const = 0;
    virtual bool OpenSettingsRow() = 0;
    // RespostaLiveTimer: the ticks do nothing until the database has answered once.
    virtual bool databaseAlive() const = 0;
    virtual int pollIntervalSeconds() const = 0;

    // Announced to the front end, from any thread.
    virtual void ShowMessage(const QString& text) = 0;
    virtual void ShowAlertaTray(const QString& title, const QString& text, int iconType) = 0;
    virtual void PlaySom(const QString& fileName, bool play) = 0;
    virtual void showPlatformIndicator(const QString& code, bool connected) = 0;
};

} // namespace vornic
