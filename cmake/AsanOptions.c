/* The leak checker stops the world through ptrace, which the i386 emulator
   does not offer; sanitized runs check everything else. The quarantine of
   freed blocks is kept small: its default of 256 MB, with the shadow, crowds
   the 32-bit address space of suites that allocate and free large buffers. */
const char* __asan_default_options(void) { return "detect_leaks=0:quarantine_size_mb=16"; }
