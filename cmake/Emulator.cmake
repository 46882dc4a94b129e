# Some kernels (sandboxed ones among them) cannot execute i386 binaries. Then
# every built program runs through qemu's user-mode emulator: tests, benchmarks
# and the converter alike. ENGINE_RUNNER names the prefix for scripts.
set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/exec-probe)
file(MAKE_DIRECTORY ${probe_dir})
file(WRITE ${probe_dir}/probe.c "int main(void) { return 0; }\n")
execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 probe.c -o probe
                WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE compiled OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
# ENGINE_EMULATE forces the emulator where programs would run natively, to
# reproduce what such machines see (no leak checks, slower programs).
option(ENGINE_EMULATE "Run i386 programs through qemu even where they run natively" OFF)

# The emulated guest gets a little under 3 GiB, as on a 32-bit kernel. The
# emulator would otherwise hand out the whole 4 GiB, and AddressSanitizer's
# runtime, which sees an i386 machine under it, keeps no shadow for the top
# quarter: a large allocation placed there fails inside the sanitizer. The
# last 64 KiB stay out too: unmapping a block looks up the shadow of its end,
# and a block ending at 0xC0000000 fails the same check.
set(ENGINE_EMULATOR_GUEST_SPACE 0xBFFF0000)

set(ENGINE_RUNNER "")
set(ENGINE_TEST_SHARDS 1)
if(ENGINE_EMULATE OR NOT ran EQUAL 0)
  find_program(QEMU_I386 qemu-i386 REQUIRED)
  message(STATUS "i386 programs run through ${QEMU_I386}")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386} -R ${ENGINE_EMULATOR_GUEST_SPACE} -L /)
  set(ENGINE_RUNNER "${QEMU_I386} -R ${ENGINE_EMULATOR_GUEST_SPACE} -L /")
  set(ENGINE_TEST_SHARDS 4)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/runner.txt "${ENGINE_RUNNER}")

# Where programs run natively, the sanitized build runs the test programs that
# map high memory on purpose or allocate the most once more under the
# emulator (engine_add_gtest), so that what only the emulated machines see is
# caught on every machine. The leak checker needs ptrace, which the emulator
# lacks: those runs go without it.
set(ENGINE_EMULATED_RERUN "")
set(ENGINE_EMULATED_RERUN_PROGRAMS script_vm_tests script_module_tests engine_editor_tests converter_tests)
if(ENGINE_SANITIZE AND NOT ENGINE_RUNNER)
  find_program(QEMU_I386 qemu-i386 REQUIRED)
  set(ENGINE_EMULATED_RERUN ${QEMU_I386} -R ${ENGINE_EMULATOR_GUEST_SPACE} -L /)
endif()
