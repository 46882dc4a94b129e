#pragma once
// Displays and their modes, as the display-mode search sees them.
#include <cstdint>

#include "core/text/String.h"

struct DisplayRecord {
    int32_t x = 0;                                   // the display's rectangle on the desktop
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    String name;                                     // the output's name
};

struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t refresh = 0;                             // Hz; 0 when unknown
    bool rotated = false;                            // an orientation other than the default
};
