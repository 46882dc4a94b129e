/*
 * Replaces out-of-range bake settings in a copy and logs the value used instead, leaving the
 * caller's settings untouched.
 */
#include "engine/lightmap/LightmapperSettings.h"

#include <cmath>

#include "core/system/Log.h"

namespace {

void LogSettingReplaced(const char* name, int32_t value)
{
    LogLine::Printf("Lightmapper: setting %s out of range, using %d", name, int(value));
}

void LogSettingReplaced(const char* name, float value)
{
    LogLine::Printf("Lightmapper: setting %s out of range, using %g", name, double(value));
}

}  // namespace

LightmapperSettings LightmapperSettings::Checked() const
{
    const LightmapperSettings defaults;
    LightmapperSettings checked = *this;
    // The default is taken, not the nearest limit: 2 and 10000 both become 2048.
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize) {
        checked.pageSize = defaults.pageSize;
        LogSettingReplaced("pageSize", checked.pageSize);
    }
    if (sizeStep < 1) {
        checked.sizeStep = defaults.sizeStep;
        LogSettingReplaced("sizeStep", checked.sizeStep);
    }
    // The negated comparison also catches NaN, which compares false with everything; positive
    // infinity passes it and needs the isfinite test.
    if (!(texelSize > 0.0f) || !std::isfinite(texelSize)) {
        checked.texelSize = defaults.texelSize;
        LogSettingReplaced("texelSize", checked.texelSize);
    }
    // Cut to the limit itself, whatever the default: 5 becomes 3.
    if (basisCount > 3) {
        checked.basisCount = 3;
        LogSettingReplaced("basisCount", checked.basisCount);
    }
    return checked;
}
