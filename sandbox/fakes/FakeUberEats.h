#pragma once
// A fake Uber Eats API on 127.0.0.1: the client-credentials token under /oauth/v2/token (only
// the latest token is accepted), the store's created orders, the order fetch and the order
// actions, which move the order's state and are recorded. The same port serves the fakes of the
// address services (geocoding and place details, under /maps/api) and of the taxpayer-number
// service (/api/v1/cpfTaxID), so a store is tested without leaving the machine. Uber Eats
// cancels an order by moving it to CANCELED, off the created-orders list.

#include "fakes/FakeMarketplace.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vornic::sandbox {

class FakeUberEats : public FakeMarketplace {
public:
    static constexpr const char* kStoreId = "7c2e9a40-5d1b-4f3e-8a6c-2b9d0e4f1a37";
    static constexpr const char* kCpf = "52998224725";
    static constexpr int kTokenLife = 2592000; // thirty days

    FakeUberEats();
    ~FakeUberEats() override;

    std::string authUrl() const { return baseUrl() + "/oauth/v2"; }

    // Stores the order as CREATED ("id" and "placed_at" filled in when missing). Returns the id.
    std::string addOrder(nlohmann::ordered_json order);
    void setState(const std::string& id, const std::string& state);
    std::string state(const std::string& id) const;
    // The list carries every order twice.
    void setListTwice(bool twice);
    // The actions received for the order: resource ("accept_pos_order", ...) and JSON body.
    std::vector<std::pair<std::string, nlohmann::ordered_json>>
    actionsFor(const std::string& id) const;

    int tokenRequests() const;
    std::string token() const;
    void expireToken(); // the current token gets 401 from now on

    // The address components every lookup answers, by short name.
    void setPlaceComponents(std::vector<std::string> names);

private:
    using Request = httplib::Request;
    Reply tokenAnswer(const Request& request);
    Reply list(const Request& request);
    Reply order(const Request& request);
    Reply action(const Request& request);
    bool applyCancellation(const std::string& orderId) override;
    Reply status(const Request& request);
    Reply geocode(const Request& request);
    Reply place(const Request& request);
    Reply cpf(const Request& request);
    bool authorized(const Request& request) const;
    nlohmann::ordered_json components() const;

    int tokenRequests_ = 0;
    int counter_ = 0;
    bool listTwice_ = false;
    std::string token_;
    std::vector<std::string> ids_; // in arrival order
    std::map<std::string, nlohmann::ordered_json> orders_;
    std::map<std::string, std::string> states_;
    std::map<std::string, std::vector<std::pair<std::string, nlohmann::ordered_json>>> actions_;
    std::vector<std::string> place_ = {
        "1250", "R. Barão de Jaguara", "Centro", "Campinas", "SP", "BR", "13015-002"};
};

} // namespace vornic::sandbox
