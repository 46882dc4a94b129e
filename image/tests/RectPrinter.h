#pragma once
// How gtest prints a Rect in failure messages.
#include <ostream>

#include "image/Rect.h"

inline void PrintTo(const Rect& r, std::ostream* os) { *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")"; }
