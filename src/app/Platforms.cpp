#include "app/Platforms.h"

#include "app/Settings.h"

namespace vornic {

const PlatformInfo& platformInfo(Platform p) {
    return kPlatforms[static_cast<size_t>(p)];
}

bool platformEnabled(Platform p) {
    const auto& info = platformInfo(p);
    return IniSwitchOn(info.iniSection, info.switchKey);
}

} // namespace vornic
