/*
 * Finds platforms in kPlatforms either by enum, as a direct array index that relies on the rows
 * following the enum's order, or by code, as a linear scan. It also reads each platform's
 * Setup.ini switch.
 */
#include "app/Platforms.h"

#include "app/Settings.h"

namespace vornic {

const PlatformInfo& platformInfo(Platform p) {
    return kPlatforms[static_cast<size_t>(p)];
}

const PlatformInfo* findPlatform(const QString& code) {
    for (const auto& info : kPlatforms)
        if (code == info.code)
            return &info;
    return nullptr;
}

bool platformEnabled(Platform p) {
    const auto& info = platformInfo(p);
    return IniSwitchOn(info.iniSection, info.switchKey);
}

} // namespace vornic
