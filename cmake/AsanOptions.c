/* Linked into every sanitized program (tests, the converter, fuzz targets).
   The leak checker stops the world through ptrace, which the i386 emulator
   does not offer: the build sets ENGINE_DETECT_LEAKS to 0 where programs run
   under qemu and to 1 where they run natively (cmake/Emulator.cmake decides).
   The quarantine of freed blocks is kept small: its default of 256 MB, with
   the shadow, crowds the 32-bit address space of suites that allocate and
   free large buffers. */
#ifndef ENGINE_DETECT_LEAKS
#define ENGINE_DETECT_LEAKS 0
#endif

const char* __asan_default_options(void)
{
    return ENGINE_DETECT_LEAKS ? "detect_leaks=1:quarantine_size_mb=16" : "detect_leaks=0:quarantine_size_mb=16";
}
