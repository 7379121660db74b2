// vornic-sandbox: the marketplaces and the point of sale on one machine, for the demo, the soak
// run and fault drills. Everything it does is logged on standard output.
#include "app/Console.h"
#include "fakes/FakeServices.h"
#include "sim/AiqFomeSandbox.h"
#include "sim/AmoDeliverySandbox.h"
#include "sim/AnotaAiSandbox.h"
#include "sim/DeliveryDiretoSandbox.h"
#include "sim/DeliveryMuchSandbox.h"
#include "sim/IfoodSandbox.h"
#include "sim/MeuPedidoSandbox.h"
#include "sim/OpenDeliverySandbox.h"
#include "sim/PosSimulator.h"
#include "sim/UberEatsSandbox.h"
#include "store/Db.h"
#include "store/Sql.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace vornic;
using namespace vornic::sandbox;

namespace {

void say(const QString& text) {
    const QByteArray line =
        (QDateTime::currentDateTime().toString("HH:mm:ss") + " " + text + "\n").toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

struct Options {
    int port = 18080;
    double ordersPerMinute = 12;
    unsigned seed = 1;
    int posDelay = 20;
    double failRate = 0;
    double cancelRate = 0;
    int maxOrders = -1;
    int eventTtl = 600;
    QString writeIni;
    QString figures;
    // One marketplace whose server hangs every answer for a while, from hangAt seconds on.
    QString hang;
    int hangAt = 60;
    int hangFor = 120;
    db::Params db;
};

// How long each answer of a hung marketplace is held.
constexpr auto kHangHold = std::chrono::seconds(40);

Options parse(const QCoreApplication& app) {
    QCommandLineParser p;
    p.setApplicationDescription("Fake marketplaces and a point-of-sale simulator for Vornic.");
    p.addHelpOption();
    const QCommandLineOption port(
        "port", "First port of the fakes (the services use the next; 0: free ports).", "port",
        "18080");
    const QCommandLineOption rate("orders-per-minute",
                                  "New orders per minute, over all the marketplaces.", "n", "12");
    const QCommandLineOption seed("seed", "Seed of the order generator.", "seed", "1");
    const QCommandLineOption delay("pos-delay", "Seconds between the sale's steps.", "s", "20");
    const QCommandLineOption fail("fail-rate", "Share of marketplace answers that fail.", "r", "0");
    const QCommandLineOption cancel(
        "cancel-rate",
        "Share of the orders the marketplace cancels, some seconds after placing them.", "r", "0");
    const QCommandLineOption max("max-orders", "Stop placing orders after this many.", "n", "-1");
    const QCommandLineOption ttl("event-ttl", "Seconds an unacknowledged event lives.", "s", "600");
    const QCommandLineOption ini("write-ini", "Append the Setup.ini lines for the fakes to file.",
                                 "file");
    const QCommandLineOption figures(
        "figures", "Rewrite the marketplaces' figures of the day in file every few seconds.",
        "file");
    const QCommandLineOption hang("hang", "Marketplace (by name) whose answers hang for a while.",
                                  "name");
    const QCommandLineOption hangAt("hang-at", "Seconds from the start to the hang.", "s", "60");
    const QCommandLineOption hangFor("hang-for", "Seconds the hang lasts.", "s", "120");
    const QCommandLineOption dbPort("db-port", "Point-of-sale database port.", "port",
                                    qEnvironmentVariable("VORNIC_DB_PORT", "33071"));
    const QCommandLineOption dbName("db-name", "Point-of-sale database.", "name", "food");
    p.addOptions({port, rate, seed, delay, fail, cancel, max, ttl, ini, figures, hang, hangAt,
                  hangFor, dbPort, dbName});
    p.process(app);
    Options o;
    o.port = p.value(port).toInt();
    o.ordersPerMinute = p.value(rate).toDouble();
    o.seed = p.value(seed).toUInt();
    o.posDelay = p.value(delay).toInt();
    o.failRate = p.value(fail).toDouble();
    o.cancelRate = p.value(cancel).toDouble();
    o.maxOrders = p.value(max).toInt();
    o.eventTtl = p.value(ttl).toInt();
    o.writeIni = p.value(ini);
    o.figures = p.value(figures);
    o.hang = p.value(hang);
    o.hangAt = p.value(hangAt).toInt();
    o.hangFor = p.value(hangFor).toInt();
    o.db.host = "127.0.0.1";
    o.db.port = p.value(dbPort).toInt();
    o.db.database = p.value(dbName);
    return o;
}

// The marketplace calls the order off: the customer gave up, or the marketplace did. "antes" when
// the store had not confirmed it yet (the program must not accept it then), "depois" otherwise.
void cancelLater(SandboxMarketplace& m, const QString& id, int afterMs) {
    QTimer::singleShot(afterMs, [&m, id] {
        switch (m.cancelOrder(id)) {
        case FakeMarketplace::MarketplaceCancel::BeforeConfirm:
            say("PEDIDO-CANCELADO " + m.name() + " " + id + " antes-do-aceite");
            break;
        case FakeMarketplace::MarketplaceCancel::AfterConfirm:
            say("PEDIDO-CANCELADO " + m.name() + " " + id + " depois-do-aceite");
            break;
        case FakeMarketplace::MarketplaceCancel::Refused:
            say("sandbox: " + m.name() + " não cancelou " + id + ": já despachado ou concluído");
            break;
        }
    });
}

using Clock = std::chrono::steady_clock;

// When one marketplace hung: orders placed from `from` until `to` (both unset: no hang yet).
struct HangWindow {
    std::optional<Clock::time_point> from;
    std::optional<Clock::time_point> to;

    bool holds(Clock::time_point placed) const {
        return from && placed >= *from && (!to || placed < *to);
    }
};

// The time to confirmation (ms) of the orders placed while `inside` holds; "-" when none.
QString percentile(const std::vector<Confirmation>& confirmations, int percent,
                   const std::function<bool(Clock::time_point)>& inside) {
    std::vector<int> ms;
    for (const auto& c : confirmations)
        if (inside(c.placed))
            ms.push_back(c.ms);
    if (ms.empty())
        return "-";
    std::sort(ms.begin(), ms.end());
    return QString::number(ms[(ms.size() - 1) * std::size_t(percent) / 100]);
}

// One line per marketplace: name, platform code, placed, confirmed, cancelled, token requests,
// the life of its tokens (s, 0: they do not expire), the time from placing an order to its
// confirmation (50th and 99th percentile, ms), and the 99th percentile of the orders placed while
// one marketplace hung ("-" without a hang).
void writeFigures(const QString& path,
                  const std::vector<std::unique_ptr<SandboxMarketplace>>& marketplaces,
                  const HangWindow& hang) {
    const auto always = [](Clock::time_point) { return true; };
    const auto hung = [&hang](Clock::time_point placed) { return hang.holds(placed); };
    QString text;
    for (const auto& m : marketplaces) {
        const DayFigures f = m->figures();
        text += QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                    .arg(m->name(), m->platform())
                    .arg(f.placed)
                    .arg(f.confirmed)
                    .arg(f.cancelled)
                    .arg(f.tokenRequests)
                    .arg(f.tokenLifeSeconds)
                    .arg(percentile(f.confirmations, 50, always),
                         percentile(f.confirmations, 99, always),
                         percentile(f.confirmations, 99, hung));
    }
    QFile file(path + ".new");
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0) {
        file.close();
        QFile::remove(path);
        QFile::rename(path + ".new", path); // readers never see half a table
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vornic-sandbox");
    const Options o = parse(app);
    db::configure(o.db);

    // Every marketplace of the sandbox; each takes the next port.
    std::vector<std::unique_ptr<SandboxMarketplace>> marketplaces;
    marketplaces.push_back(std::make_unique<IfoodSandbox>(o.seed));
    for (const char* service : {"GD", "DI", "MC"})
        marketplaces.push_back(std::make_unique<OpenDeliverySandbox>(service, o.seed));
    marketplaces.push_back(std::make_unique<DeliveryDiretoSandbox>(o.seed));
    marketplaces.push_back(std::make_unique<AnotaAiSandbox>(o.seed));
    marketplaces.push_back(std::make_unique<DeliveryMuchSandbox>(o.seed));
    marketplaces.push_back(std::make_unique<MeuPedidoSandbox>(o.seed));
    marketplaces.push_back(std::make_unique<UberEatsSandbox>(o.seed));
    marketplaces.push_back(std::make_unique<AmoDeliverySandbox>(o.seed));
    marketplaces.push_back(std::make_unique<AiqFomeSandbox>(o.seed));

    FakeServices services;
    QString ini;
    try {
        // Port 0: every fake takes a free port, so runs side by side cannot collide.
        int port = o.port;
        for (auto& m : marketplaces) {
            const int bound = m->start(port, FakeOptions{o.failRate, o.seed, o.eventTtl});
            if (port > 0)
                ++port;
            m->linkStore(db::connection());
            ini += m->iniLines();
            say("sandbox: " + m->name() + " em http://127.0.0.1:" + QString::number(bound));
        }
        services.start(port);
        const QString servicesUrl = QString::fromStdString(services.baseUrl());
        ini += "[ENDPOINTS]\nCONFIGREMOTA=" + servicesUrl + "\nLIVEUPDATE=" + servicesUrl +
               "/update\nLIVEUPDATEDOWNLOAD=" + servicesUrl + "/update/download/\n";
        say("sandbox: configuração remota e atualização em " +
            QString::fromStdString(services.baseUrl()));
    } catch (const std::exception& e) {
        say(QString("sandbox: não foi possível iniciar: ") + e.what());
        return 1;
    }
    if (!o.writeIni.isEmpty()) {
        QFile file(o.writeIni);
        if (file.open(QIODevice::Append))
            file.write(ini.toUtf8());
    }

    int placed = 0;
    std::mt19937 cancelDice(o.seed);
    QTimer orderTimer;
    QObject::connect(&orderTimer, &QTimer::timeout, [&] {
        if (o.maxOrders >= 0 && placed >= o.maxOrders) {
            orderTimer.stop();
            say("sandbox: " + QString::number(placed) + " pedidos criados; fim da geração");
            return;
        }
        // One order per tick, the marketplaces taking turns.
        auto& m = marketplaces[std::size_t(placed) % marketplaces.size()];
        QString description;
        const QString id = m->placeOrder(description);
        ++placed;
        say("PEDIDO-CRIADO " + m->name() + " " + id + " (" + description + ")");
        // Over the sale's life before it leaves (the point of sale dispatches some two POS
        // delays after importing it): some before the program sees the order, some after it
        // accepted it.
        if (o.cancelRate > 0 &&
            std::uniform_real_distribution<double>(0, 1)(cancelDice) < o.cancelRate)
            cancelLater(*m, id,
                        std::uniform_int_distribution<int>(300, std::max(1000, 3000 * o.posDelay))(
                            cancelDice));
    });
    if (o.ordersPerMinute > 0)
        orderTimer.start(std::max(1, int(60000.0 / o.ordersPerMinute)));

    PosSimulator pos(o.posDelay, say);
    QTimer posTimer;
    QObject::connect(&posTimer, &QTimer::timeout, [&] { pos.step(); });
    posTimer.start(std::max(200, o.posDelay * 250));

    // A marketplace that stops answering: every request it gets is held 40 s, for a while.
    HangWindow hangWindow;
    SandboxMarketplace* hung = nullptr;
    for (auto& m : marketplaces)
        if (!o.hang.isEmpty() && m->name().compare(o.hang, Qt::CaseInsensitive) == 0)
            hung = m.get();
    if (!o.hang.isEmpty() && !hung) {
        say("sandbox: marketplace desconhecido em --hang: " + o.hang);
        return 2;
    }
    if (hung) {
        QTimer::singleShot(std::chrono::seconds(o.hangAt), [&] {
            hung->fake().setHang(kHangHold);
            hangWindow.from = Clock::now();
            say("sandbox: " + hung->name() + " deixou de responder (cada resposta retida 40 s)");
        });
        QTimer::singleShot(std::chrono::seconds(o.hangAt + o.hangFor), [&] {
            hung->fake().setHang(std::chrono::milliseconds(0));
            hangWindow.to = Clock::now();
            say("sandbox: " + hung->name() + " voltou a responder");
        });
    }

    QTimer figuresTimer;
    if (!o.figures.isEmpty()) {
        QObject::connect(&figuresTimer, &QTimer::timeout,
                         [&] { writeFigures(o.figures, marketplaces, hangWindow); });
        figuresTimer.start(5000);
    }

    Console::quitOnSignals();
    const int rc = QCoreApplication::exec();
    say("sandbox: encerrado com " + QString::number(placed) + " pedidos criados");
    return rc;
}
