#pragma once
// A fake Amo Delivery API on 127.0.0.1, under any base path: one establishment's list of orders
// (filtered by its repeated "status" query values), the order fetch and the status changes,
// which move the order (new/scheduled -> confirmed -> sent; canceled) and are recorded. Every
// route wants the store's bearer token. Amo Delivery cancels an order by giving it the status
// "canceled", the same the store's cancellation gives.

#include "fakes/FakeMarketplace.h"

#include <map>
#include <string>
#include <vector>

namespace vornic::sandbox {

class FakeAmoDelivery : public FakeMarketplace {
public:
    static constexpr const char* kToken = "ad-7f3c9e21-tok";
    static constexpr const char* kStore = "5f1e0c9a2b7d4e0012ab34cd";

    FakeAmoDelivery();
    ~FakeAmoDelivery() override;

    // What the program is given as its base address: it ends in "/".
    std::string apiUrl() const { return baseUrl() + "/v1/"; }

    // Stores the order as it is (its "_id" and "status" filled in when missing: "new"). Returns
    // the id.
    std::string addOrder(nlohmann::ordered_json order);
    void setStatus(const std::string& id, const std::string& status);
    std::string status(const std::string& id) const;
    // The list carries every order twice.
    void setListTwice(bool twice);
    // The status changes accepted (204) for the order, in order.
    std::vector<std::string> actionsFor(const std::string& id) const;
    // Every status body received for the order, as sent, whatever the answer.
    std::vector<std::string> bodiesFor(const std::string& id) const;
    // The token the API accepts from now on.
    void setToken(std::string token);

private:
    using Request = httplib::Request;
    Reply list(const Request& request);
    Reply order(const Request& request);
    Reply changeStatus(const Request& request);
    bool applyCancellation(const std::string& orderId) override;
    bool authorized(const Request& request) const;

    std::string token_ = kToken;
    bool listTwice_ = false;
    int counter_ = 0;
    std::vector<std::string> ids_; // in arrival order
    std::map<std::string, nlohmann::ordered_json> orders_;
    std::map<std::string, std::vector<std::string>> actions_;
    std::map<std::string, std::vector<std::string>> bodies_;
};

} // namespace vornic::sandbox
