#pragma once
// maphost: renders a compiled map in the headless host and reports pixels,
// or writes a named fixture map. The log is echoed to err; probes ("probe X
// Y R G B A" of the last frame) go to out.
#include <cstdio>

enum MapHostExit : int {
    kMapHostOk = 0,
    kMapHostMapFailed = 1,                           // the map did not load (or the picture was not written)
    kMapHostUsage = 2,                               // bad arguments: the usage line on err
    kMapHostNoOpenGl = 3,                            // "no OpenGL: ..." on err
};

int RunMapHost(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
