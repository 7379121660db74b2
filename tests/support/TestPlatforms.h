#pragma once
// The eleven marketplaces as the tests register them: their codes, switches, lists and places in
// the status bar and the ticks, so that the desk, the scheduler and the monitor can be tested
// with every platform before each has its connector.

#include "connectors/PlatformDescriptor.h"

#include <vector>

namespace vornic::test {

const std::vector<PlatformDescriptor>& testPlatforms();
// The descriptor of one code; a made-up platform for codes not in the list.
PlatformDescriptor testDescriptor(const QString& code);

} // namespace vornic::test
