#pragma once
// What one run of brushport was asked to do: filled from the command line by
// ParseArguments, checked and reported by RunConversion, then handed to the
// conversion itself. Scales are factors on map units; RunConversion takes
// them when finite and within [1e-37, FLT_MAX] (IsValidScale).
#include <string>

struct ConverterSettings {
    std::string inputPath;       // the .t3d file: first plain argument
    std::string textureFolder;   // PCX/PNG textures for their sizes: second plain argument
    std::string materialPrefix;  // put before every material name: "-x" / "--material-prefix"
    float prescale = 1.0f;       // applied before CSG: "-s" / "--scale"
    float postscale = 1.0f;      // applied before export: "-p" / "--post-scale"
    bool exportMovers = false;   // also write moving brushes: "-m" / "--movers"
};
