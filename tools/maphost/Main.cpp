/*
 * Runs RunMapHost on the standard streams and drops HostGlContext before returning its exit code.
 */
#include <cstdio>

#include "engine/runtime/host/HostGlContext.h"
#include "tools/maphost/MapHost.h"

int main(int argc, char** argv)
{
    const int exitCode = RunMapHost(argc, argv, stdout, stderr);
    HostGlContext::Drop();
    return exitCode;
}
