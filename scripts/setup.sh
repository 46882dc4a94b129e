#!/usr/bin/env bash
# Installs what the build needs on a Debian machine; quick when all is there.
set -euo pipefail

# The tool chain and test tools, then the 32-bit libraries that tests and
# benchmarks link as references (and later modules as oracles).
packages=(cmake ninja-build ccache file g++ g++-multilib gcc-multilib
          lib32asan8 lib32ubsan1 python3 python3-numpy qemu-user zip unzip
          clang-14 libclang-rt-14-dev libglm-dev qhull-bin lua5.4 libboost-dev libcgal-dev
          # One reference library per line: tests' oracles and benchmarks' yardsticks.
          libgtest-dev:i386
          libbenchmark-dev:i386
          zlib1g-dev:i386
          libpng-dev:i386
          libgmp-dev:i386
          liblua5.4-dev:i386
          libluajit-5.1-dev:i386
          libdeflate-dev:i386
          libqhull-dev:i386
          libminizip-dev:i386
          libassimp-dev:i386
          libimgui-dev:i386
          libgl1:i386
          libmpfr-dev:i386
          librecast-dev:i386
          libcapstone-dev:i386
          libasmjit-dev:i386
          libtinyobjloader-dev:i386
          libmeshoptimizer-dev:i386
          libbullet-dev:i386
          libpixman-1-dev:i386
          libstb-dev:i386
          libsquish-dev:i386
          sox
          libsndfile1-dev:i386
          libsamplerate0-dev:i386
          libspeexdsp-dev:i386
          libconfig-dev:i386
          libvorbis-dev:i386
          libfftw3-dev:i386
          libsox-dev:i386
          libopenal-dev:i386
          libopenmpt-dev:i386
          libxmp-dev:i386
          libegl1:i386
          libegl-mesa0:i386
          libgl1-mesa-dri:i386
          assimp-testmodels
          python3-pil
          libjpeg62-turbo-dev:i386
          pngcheck
          x11proto-dev
          xvfb
          xauth
          xclip
          libx11-dev:i386
          libxi-dev:i386
          libxrandr-dev:i386
          libxtst-dev:i386
          libconcurrentqueue-dev
          libspdlog-dev:i386
          libfmt-dev:i386
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
