#pragma once
// A fake Open Delivery merchant API on 127.0.0.1, in one of three flavours: Parvela Delivery
// ("GD": resources under "merchant/v3", token under "authentication/v1", the merchant ids bare
// in x-polling-merchants and "eventType[]"), Delivery InBox ("DI", under "/open-delivery/v1")
// and MisterCheff ("MC", under "/v1"), both with a JSON array of ids and "eventType".
//
// Client-credentials tokens that expire; only the latest token is accepted, others get 401.
// CREATED events per merchant stay until acknowledged; actions and cancellations answer 202 and
// are recorded with their parsed bodies. A header or query of the other flavour's form gets 400.
// The service itself cancels an order with a CANCELLED event (served to a poll that asks for
// that type); a cancelled order takes no confirm (409).

#include "fakes/FakeMarketplace.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vornic::sandbox {

class FakeOpenDelivery : public FakeMarketplace {
public:
    struct Event {
        std::string eventId;
        std::string orderId;
        std::string merchantId;
        std::string eventType; // "CREATED", "CANCELLED"
    };
    struct Action {
        std::string action; // "confirm", "dispatch", ..., "requestCancellation"
        nlohmann::ordered_json body;
    };

    static constexpr const char* kMerchantId = "m-1";

    explicit FakeOpenDelivery(std::string flavour);
    ~FakeOpenDelivery() override;

    const std::string& flavour() const { return flavour_; }
    // What the program is given as the service's base address.
    std::string serviceUrl() const;

    // Stores the order (its "id" filled in when missing) and queues its CREATED event for the
    // merchant. Returns the order id.
    std::string addOrder(nlohmann::ordered_json order, const std::string& merchantId = kMerchantId);
    // Queues the order's CREATED event once more, with the same event id.
    void queueDuplicate(const std::string& orderId);
    // Forgets an order's events without acknowledging them (the service dropped them).
    void dropEvents(const std::string& orderId);
    std::vector<Event> pendingEvents() const;
    std::vector<std::string> acknowledgedEventIds() const;
    std::vector<Action> actionsFor(const std::string& orderId) const;

    // expires_in of the next tokens; 0 leaves the member out.
    void setExpiresIn(int seconds);
    int tokenRequests() const;
    std::string accessToken() const;
    void expireTokens(); // the current token gets 401 from now on

private:
    using Request = httplib::Request;
    Reply token(const Request& request);
    Reply poll(const Request& request);
    Reply acknowledge(const Request& request);
    Reply order(const Request& request);
    Reply action(const Request& request);
    std::optional<Reply> refuseBearer(const Request& request) const;
    bool applyCancellation(const std::string& orderId) override;

    std::string flavour_;
    std::string root_;           // the service's own path
    std::string merchantPrefix_; // before the merchant resources
    std::string tokenPrefix_;
    std::string clientId_, clientSecret_;
    int expiresIn_ = 3600;
    int tokenRequests_ = 0;
    int counter_ = 0;
    std::string accessToken_;
    std::map<std::string, nlohmann::ordered_json> orders_;
    std::map<std::string, std::string> merchantOf_; // order id -> merchant id
    std::vector<Event> events_;
    std::vector<std::string> acknowledged_;
    std::map<std::string, std::vector<Action>> actions_;
};

} // namespace vornic::sandbox
