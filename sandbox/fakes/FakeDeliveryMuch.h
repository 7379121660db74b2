#pragma once
// A fake Delivery Much API on 127.0.0.1, serving both the API and the authorization server:
// the password grant (a JWT whose user claims carry the company, in base64url without padding),
// the open-order list (bearer required), the order actions with their state rules, the store's
// online/offline switch and times, and cancellations. Every action is recorded. An order leaves
// the list once it is ready; READY may be sent again. Delivery Much cancels an order by listing
// it with status "CANCELED"; such an order takes no receive or accept (409).

#include "fakes/FakeMarketplace.h"

#include <map>
#include <string>
#include <vector>

namespace vornic::sandbox {

class FakeDeliveryMuch : public FakeMarketplace {
public:
    static constexpr const char* kLogin = "loja@deliverymuch.test";
    static constexpr const char* kPassword = "pa\"ss\\Á";
    static constexpr const char* kClaims = "https://deliverymuch.com.br/user_claims";

    FakeDeliveryMuch();
    ~FakeDeliveryMuch() override;

    // Stores the order (its "id" and "code" filled in when missing) OPENED and WAITING_COMPANY.
    // Returns the id.
    std::string addOrder(nlohmann::ordered_json order);
    // Lists an order as it is, whatever its status and stage.
    void putOrder(const nlohmann::ordered_json& order);
    void setState(const std::string& id, const std::string& status, const std::string& stage);
    std::string stage(const std::string& id) const;
    std::vector<std::string> actionsFor(const std::string& id) const;
    std::vector<std::string> cancellations(const std::string& id) const;

    void setCredentials(std::string login, std::string password);
    std::string companyId() const;
    int tokenRequests() const;
    std::string token() const;
    void expireToken();             // the current token gets 401 from now on
    void answerNextTokenWithout();  // the next token answer has no "access_token"
    void omitClaimsFromNextToken(); // the next token carries no user claims
    // The store's state: "ONLINE"/"OFFLINE" ("" before any call), and the last times set.
    std::string storeStatus() const;
    std::vector<std::string> storeCalls() const;
    std::pair<int, int> times() const;

private:
    using Request = httplib::Request;
    Reply tokenGrant(const Request& request);
    Reply list(const Request& request);
    Reply action(const Request& request);
    bool applyCancellation(const std::string& orderId) override;
    Reply store(const Request& request);
    Reply storeTimes(const Request& request);
    bool authorized(const Request& request) const;
    std::string makeToken(bool withClaims);

    std::string login_ = kLogin, password_ = kPassword;
    std::string companyId_ = "5f1a-77_c0ffee";
    int tokenRequests_ = 0;
    bool withoutToken_ = false;
    bool withoutClaims_ = false;
    int counter_ = 0;
    std::string token_;
    std::vector<std::string> ids_; // in arrival order
    std::map<std::string, nlohmann::ordered_json> orders_;
    std::map<std::string, std::vector<std::string>> actions_;
    std::map<std::string, std::vector<std::string>> cancellations_;
    std::string storeStatus_;
    std::vector<std::string> storeCalls_;
    std::pair<int, int> times_{0, 0};
};

} // namespace vornic::sandbox
