/* The leak checker stops the world through ptrace, which the i386 emulator
   does not offer; sanitized runs check everything else. */
const char* __asan_default_options(void) { return "detect_leaks=0"; }
