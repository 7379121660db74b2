#pragma once
// The order desk: the pending-order list, the details pane, accepting, rejecting, cancelling and
// deleting orders. It lives on the integration thread and talks to the windows only through
// its signals (plain values) and the requests they queue to it, after the operator has answered
// any question; nothing here waits for an operator.

#include "connectors/Connector.h"
#include "desk/DeskData.h"

#include <QObject>
#include <QThread>
#include <optional>
#include <set>

namespace vornic {

class IntegrationHost;
struct OrderRow;

class OrderDesk : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSoundFile = "NovoPedido.wav";

    OrderDesk(IntegrationHost& host, QObject* parent);

    // Connectors call these after importing an order. A call from another thread runs on the
    // integration thread and waits for it there.
    void AddPedido(qlonglong cod); // a new entry on top of the list ("NOVO")
    // The whole accept: payment and item checks, the point-of-sale check, the marketplace's
    // confirmation, then status "A". A hand accept comes here once the operator said Yes. The
    // checks run now; the confirmation is a pool job, and the entry shows that it is being
    // accepted meanwhile. acceptFinished tells the outcome: true only when the marketplace
    // confirmed and the order is now "A". A second accept of an order being accepted is
    // ignored.
    void AceitarPedido(qlonglong cod, bool automatic);
    bool accepting(qlonglong cod) const { return accepting_.contains(cod); }
    // Automatic accepts the marketplace did not confirm are tried again at each poll tick while
    // auto-accept is on and the order is still pending: a short outage of the marketplace must
    // not leave orders waiting for an operator who trusts auto-accept.
    void RetryAutoAccept();
    void EditarPedidoList(qlonglong cod, const QString& status); // "F" removes the entry
    void ListaPedidos(const QString& view);                      // "E" or "A"
    void AlertaAgendamento(bool scheduled);
    void LimparCampos();

    // The window's requests.
    void FormShow(); // once, when the settings row is first loaded
    void DetalhesPedido(qlonglong cod);
    void MarcarIntegrado(qlonglong cod);
    void DeletarPedido(qlonglong cod);
    void CancelarPedido(qlonglong cod, const QString& codPedido, const QString& platform,
                        const CancelRequest& request);
    void MostrarJsonPedido(qlonglong cod);
    // The custom message box: "?" question, "V" information, "!" warning; never waited for.
    void ShowBox(const QString& text, const QString& title, const QString& kind);

    qlonglong CodMovPlataforma() const { return codMovPlataforma_; }
    QString view() const { return view_; }

signals:
    void listRebuilt(const QString& view, const QList<vornic::OrderEntry>& entries);
    void entryAdded(const vornic::OrderEntry& entry); // on top of the list
    void entryStatusChanged(qlonglong cod, const QString& status, const QByteArray& icon);
    void entryRemoved(qlonglong cod);
    void detailsShown(const vornic::OrderDetails& details);
    void detailsCleared();
    void scheduledAlert(bool scheduled);
    void boxRequested(const QString& title, const QString& text, const QString& kind);
    void entryAccepting(qlonglong cod); // the confirmation was sent; no answer yet
    void acceptFinished(qlonglong cod, bool accepted);

private:
    template <typename F> auto onDeskThread(F f);
    void accept(qlonglong cod, bool automatic);
    // The first payment's platform when its code maps to a point-of-sale payment type.
    std::optional<QString> paymentMapped(const OrderRow& order);
    bool itemsKnown(const OrderRow& order, const QString& paymentPlatform);
    void confirm(const OrderRow& order, bool automatic);
    void confirmed(const OrderRow& order, bool automatic, bool quiet, bool ok);
    void cancelledThere(const OrderRow& order, bool automatic, bool quiet);
    bool recordStatus(qlonglong cod, const QString& status);
    enum class AcceptWrite { Written, NotPending, Failed };
    bool stillToAccept(const OrderRow& order);
    AcceptWrite recordAccepted(qlonglong cod);
    void retryAcceptWrites();
    void refuseConfirm(const OrderRow& order, bool automatic, bool quiet, const QString& why);
    Connector* connector(const QString& platform) const;
    void logFor(const QString& platform, const QString& message);
    QString platformName(const QString& code) const;
    void databaseFailed(const QString& step, const std::exception& e, bool tellOperator);

    IntegrationHost& host_;
    QString view_ = "E";
    qlonglong codMovPlataforma_ = 0;
    bool shown_ = false;
    std::set<qlonglong> autoAcceptRetry_; // automatic accepts to try again
    std::set<qlonglong> accepting_;       // confirmations sent, not answered yet
    std::set<qlonglong> acceptWrites_;    // confirmed on the marketplace, not recorded yet
    bool retrying_ = false;               // a retry tells the log, not the operator again
};

template <typename F> auto OrderDesk::onDeskThread(F f) {
    if (QThread::currentThread() == thread())
        return f();
    if constexpr (std::is_void_v<decltype(f())>) {
        QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
    } else {
        decltype(f()) result{};
        QMetaObject::invokeMethod(
            this, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

} // namespace vornic
