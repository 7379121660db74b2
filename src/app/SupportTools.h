#pragma once
// The support technician's tools behind the JSON test window: re-import a stored or pasted order
// document through its marketplace's connector (a pool job, never asking the marketplace),
// delete the order of a stored document, and empty the integration tables. It lives on the
// integration thread; the window queues its requests and hears the answers as signals.

#include <QObject>
#include <QString>

namespace vornic {

class Engine;

class SupportTools : public QObject {
    Q_OBJECT
public:
    explicit SupportTools(Engine& engine);

    static constexpr const char* kNotAvailable = "Plataforma não disponível nesta versão.";

public slots:
    // entry: the platform code ("IF", "DD", "GD", ...); variant "TESTE", "TESTE1" or "TESTE2".
    void importTestOrder(const QString& entry, const QString& variant, const QString& json,
                         const QString& itemsJson);
    // The live order of the stored document jsonCod (same CODPEDIDO and PLATAFORMA), with its
    // archived copy, lines and payments.
    void deleteStoredOrder(qlonglong jsonCod);
    // Every live and archived order, line and payment.
    void clearPlatforms();

signals:
    void testImportDone(bool ok, const QString& message);
    void tablesCleared(bool ok, const QString& message);

private:
    void refreshDesk();

    Engine& engine_;
};

} // namespace vornic
