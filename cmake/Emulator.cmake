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
set(ENGINE_RUNNER "")
set(ENGINE_TEST_SHARDS 1)
if(ENGINE_EMULATE OR NOT ran EQUAL 0)
  find_program(QEMU_I386 qemu-i386 REQUIRED)
  message(STATUS "i386 programs run through ${QEMU_I386}")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386} -L /)
  set(ENGINE_RUNNER "${QEMU_I386} -L /")
  set(ENGINE_TEST_SHARDS 4)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/runner.txt "${ENGINE_RUNNER}")
