#pragma once
// A fake Anota AI partner API on 127.0.0.1: the list of the store's orders with their "check"
// marks, the order fetch and the actions accept, ready and finalize, all behind the store's bare
// partner token. An accepted order is checked (1); ready and finalize may be repeated. Anota AI
// cancels an order by checking it 4; a cancelled order takes no accept (success false).

#include "fakes/FakeMarketplace.h"

#include <map>
#include <string>
#include <vector>

namespace vornic::sandbox {

class FakeAnotaAi : public FakeMarketplace {
public:
    static constexpr const char* kToken = "aa-parceiro-7f3c\"9";

    FakeAnotaAi();
    ~FakeAnotaAi() override;

    // Stores the order ("_id" filled in when missing) with check 0. Returns its id.
    std::string addOrder(nlohmann::ordered_json order);
    int check(const std::string& id) const;
    void setCheck(const std::string& id, int check);
    // The list gives the marks as text ("0") instead of numbers.
    void setChecksAsText(bool text);
    void setToken(std::string token);
    std::vector<std::string> actionsFor(const std::string& id) const;
    void forget(const std::string& id); // the order leaves the list

private:
    using Request = httplib::Request;
    Reply list(const Request& request);
    Reply order(const Request& request);
    Reply action(const Request& request);
    bool applyCancellation(const std::string& orderId) override;
    bool authorized(const Request& request) const;

    std::string token_ = kToken;
    bool checksAsText_ = false;
    int counter_ = 0;
    std::vector<std::string> ids_; // in arrival order
    std::map<std::string, nlohmann::ordered_json> orders_;
    std::map<std::string, int> checks_;
    std::map<std::string, std::vector<std::string>> actions_;
};

} // namespace vornic::sandbox
