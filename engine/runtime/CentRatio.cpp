/*
 * Computes the ratio at start-up; other files' static initialisers may read 0.
 */
#include "engine/runtime/CentRatio.h"

#include <cmath>

const float kOneCentRatio = float(std::pow(2.0, double(1.0f / 1200.0f)));
