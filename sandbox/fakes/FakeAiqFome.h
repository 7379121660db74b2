#pragma once
// A fake AiqFome partner API on 127.0.0.1 under "/alfredo/": the token (basic authentication
// with the integrator's secret and the store's login in a JSON body), the list of every order
// held (read ones too), one order, and the "mark-as-read" and "mark-as-ready" actions, which
// are recorded. Every request needs "Aiq-User-Agent"; all but the token need the latest token.

#include "fakes/FakeMarketplace.h"

#include <map>
#include <string>
#include <vector>

namespace vornic::sandbox {

class FakeAiqFome : public FakeMarketplace {
public:
    static constexpr const char* kEmail = "loja@aiqfome.exemplo";
    static constexpr const char* kPassword = "s3nh\"a\\Ã";

    FakeAiqFome();
    ~FakeAiqFome() override;

    // What the program is given as its base address.
    std::string apiUrl() const { return baseUrl() + "/alfredo/"; }

    // Stores the order as the "data" of its answer; its "id" (a number) is given when missing.
    // Returns the id as text.
    std::string addOrder(nlohmann::ordered_json order);
    // AiqFome cancels the order: "is_cancelled" becomes true.
    void cancelOrder(const std::string& id) { cancelByMarketplace(id); }
    bool isRead(const std::string& id) const;
    // The list carries every order twice.
    void setListTwice(bool twice);
    // The actions received for the order ("read", "ready"), answered or not.
    std::vector<std::string> actionsFor(const std::string& id) const;

    void setTokenLife(int seconds);
    int tokenRequests() const;
    std::string token() const;
    void expireToken(); // the current token gets 401 from now on

private:
    using Request = httplib::Request;
    Reply tokenAnswer(const Request& request);
    Reply list(const Request& request);
    Reply order(const Request& request);
    Reply action(const Request& request);
    bool applyCancellation(const std::string& orderId) override;
    bool authorized(const Request& request) const;

    int tokenLife_ = 3600;
    int tokenRequests_ = 0;
    bool listTwice_ = false;
    long long nextId_ = 5000;
    std::string token_;
    std::vector<std::string> ids_; // in arrival order
    std::map<std::string, nlohmann::ordered_json> orders_;
    std::map<std::string, std::vector<std::string>> actions_;
};

} // namespace vornic::sandbox
