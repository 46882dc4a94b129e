#!/usr/bin/env bash
# build.sh [DIR]: builds every fuzz target (fuzz/*Fuzz.cpp) with clang, libFuzzer
# and AddressSanitizer for i386 into DIR (default build-fuzz at the repository
# root), one program per target named after its source.
# The libraries are built by the project's CMake with clang and the heap
# routed to malloc, so the sanitizer sees every allocation; the targets are
# built by a small ninja file of their own, so an unchanged target costs nothing.
# Every target links the core library; a target that needs more names their
# CMake targets on a line "// fuzz-libraries: NAME ..." of its source.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(mkdir -p "${1:-$root/build-fuzz}" && cd "${1:-$root/build-fuzz}" && pwd)"
sanitize="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
if [ ! -f "$dir/build.ninja" ]; then
  # Through the environment, so the project's own i386 flags stay in force.
  CC=clang-14 CXX=clang++-14 CFLAGS="$sanitize" CXXFLAGS="$sanitize" cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_MALLOC_HEAP=ON -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF >/dev/null
fi
libraries_of() { sed -n 's|^// fuzz-libraries: ||p' "$1"; }
libraries="$(for source in "$root"/fuzz/*Fuzz.cpp; do libraries_of "$source"; done | tr ' ' '\n' | sort -u | tr '\n' ' ')"
# shellcheck disable=SC2086 # one argument per library
cmake --build "$dir" --target core $libraries -- -j"$(nproc)" | { grep -v '^ninja: no work to do' || true; }

targets="$dir/fuzz-targets"
mkdir -p "$targets"
# The project's i386 flags (CMakeLists.txt), so the targets see the library's record layouts.
arch="-m32 -msse2 -mfpmath=sse -ffp-contract=off -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"
{
  echo "arch = $arch"
  echo "cxxflags = \$arch -std=c++20 -O1 -g -fsanitize=fuzzer,address -fno-omit-frame-pointer -DENGINE_MALLOC_HEAP=1 -I$root"
  echo "rule cxx"
  echo "  command = clang++-14 \$cxxflags -MMD -MF \$out.d -c \$in -o \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = fuzz target \$in"
  # C, not C++: the sanitizer looks the options function up by its unmangled name.
  echo "rule cc"
  echo "  command = clang-14 -m32 -x c -c \$in -o \$out"
  echo "rule link"
  echo "  command = clang++-14 -m32 -fsanitize=fuzzer,address \$in -lpthread -o \$out"
  echo "  description = link \$out"
  echo "build asan_options.o: cc $root/cmake/AsanOptions.c"
  for source in "$root"/fuzz/*Fuzz.cpp; do
    name="$(basename "$source" .cpp)"
    archives=""
    for library in $(libraries_of "$source"); do
      archives="$archives $(find "$dir" -name "lib$library.a" -print -quit)"
    done
    echo "build $name.o: cxx $source"
    echo "build $dir/$name: link $name.o asan_options.o$archives $dir/core/libcore.a"
  done
} > "$targets/build.ninja.new"
# Rewritten only on a change, so ninja's own bookkeeping stays valid.
if cmp -s "$targets/build.ninja.new" "$targets/build.ninja"; then
  rm "$targets/build.ninja.new"
else
  mv "$targets/build.ninja.new" "$targets/build.ninja"
fi
ninja -C "$targets" -j"$(nproc)" | { grep -v -e '^ninja: no work to do' -e '^ninja: Entering directory' || true; }
