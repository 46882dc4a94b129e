#pragma once
// The uniforms of the passes that rebuild a pixel's view-space position from
// the depth target (fog, dynamic lights), and the
// view-projection they share with every pass.
#include "core/text/HashedName.h"

namespace ViewRayUniforms {

inline const HashedName kProj("proj");
inline const HashedName kOfs("ofs");
inline const HashedName kCorner("corner");
inline const HashedName kCornerDelta("cornerDelta");

}  // namespace ViewRayUniforms
