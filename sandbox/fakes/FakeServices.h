#pragma once
// The maker's own services as the program reaches them: the remote configuration file and a
// minimal update service that never has a newer version.

#include "fakes/FakeMarketplace.h"

namespace vornic::sandbox {

class FakeServices : public FakeMarketplace {
public:
    FakeServices();
    ~FakeServices() override;
};

} // namespace vornic::sandbox
