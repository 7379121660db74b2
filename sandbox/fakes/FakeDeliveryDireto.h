#pragma once
// A fake Delivery Direto store API on 127.0.0.1 under /wspdv/api. Every answer is a
// "wspdv-response" envelope. The login, password, store id and partner key are checked after
// URL-decoding; wrong ones get an error envelope with numFound 0 (or 401 when asked).
//
// Orders are "00" (new) or "06" (scheduled); the changed-orders list for a status returns the
// orders in it not yet confirmed with APP. confirmaProcessamento records (codPedido, status):
// APP takes the order off the lists, TRA may repeat, PRO closes it. The marketplace cancels an
// order by moving it to "09", off both lists; a cancelled order takes no APP.

#include "fakes/FakeMarketplace.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vornic::sandbox {

class FakeDeliveryDireto : public FakeMarketplace {
public:
    static constexpr const char* kLogin = "loja@direto.test";
    static constexpr const char* kPassword = "s&+ #nha%"; // every character the query escapes
    static constexpr const char* kStoreId = "4711";

    FakeDeliveryDireto();
    ~FakeDeliveryDireto() override;

    // What the program is given as the marketplace's base address.
    std::string apiUrl() const;

    // Stores the order (its "codPedido" filled in when missing) with the items answer's lines,
    // listed under status ("00" or "06"). Returns the order id.
    std::string addOrder(nlohmann::ordered_json order, nlohmann::ordered_json items,
                         const std::string& status = "00");
    // Lists the id once more in every list answer (a marketplace that repeats itself).
    void listTwice(bool twice);
    // The next order fetch (selecionaPedidos) answers status with body; the list shares its
    // path prefix, so the base's failNext cannot single it out.
    void failNextOrderFetch(int status, std::string body = "{}");
    // Wrong credentials get 401 instead of an error envelope.
    void refuseWith401(bool refuse);

    // (codPedido, statusProcessamento) of every accepted confirmation, oldest first.
    std::vector<std::pair<std::string, std::string>> confirmations() const;
    std::vector<std::string> listed(const std::string& status) const;
    bool closed(const std::string& codPedido) const;

private:
    using Request = httplib::Request;
    struct Order { // NOLINT(bugprone-exception-escape): a test fake's value, moved only in tests
        nlohmann::ordered_json order;
        nlohmann::ordered_json items;
        std::string status;
        bool confirmed = false;
        bool closed = false;
    };
    Reply list(const Request& request);
    Reply order(const Request& request);
    Reply items(const Request& request);
    Reply confirm(const Request& request);
    // An error answer when the credentials are wrong; keyOptional for the order viewer.
    bool refused(const Request& request, bool keyOptional, Reply& reply) const;
    std::vector<std::string> listedLocked(const std::string& status) const;
    bool applyCancellation(const std::string& orderId) override;

    int counter_ = 9000;
    bool twice_ = false;
    bool refuse401_ = false;
    int failOrderStatus_ = 0;
    std::string failOrderBody_;
    std::map<std::string, Order> orders_;
    std::vector<std::string> sequence_; // ids in the order they were added
    std::vector<std::pair<std::string, std::string>> confirmations_;
};

// {"wspdv-response":{"response-message":..,"response-numFound":n,"response-body":body}}
nlohmann::ordered_json ddEnvelope(const std::string& message, int numFound,
                                  nlohmann::ordered_json body);

} // namespace vornic::sandbox
