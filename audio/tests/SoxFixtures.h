#pragma once
// WAV fixtures made at test time by sox (scripts/setup.sh installs it), and
// sox's own decoding of them: the oracle of the WAV reader. Tests skip where
// sox is missing.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/tests/AudioTestSupport.h"
#include "core/tests/TestFolder.h"

namespace AudioTest {

inline bool HasSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct SoxFixture {
    const char* name;
    const char* options;        // between "sox -n" and the file name
};

// Half a second of a 440 Hz sine at 22050 Hz in every kind the reader takes.
inline constexpr SoxFixture kSoxFixtures[] = {
    {"t16.wav", "-r 22050 -c 2 -b 16"},
    {"t24.wav", "-r 22050 -c 2 -b 24"},                       // extensible, with a "fact" chunk
    {"t24p.wav", "-r 22050 -c 2 -b 24 -t wavpcm"},            // plain tag 1
    {"t8.wav", "-r 22050 -c 2 -b 8 -e unsigned-integer"},
    {"tf.wav", "-r 22050 -c 2 -b 32 -e floating-point"},      // tag 3, "fmt " of 18 bytes
    {"ima1.wav", "-r 22050 -c 1 -e ima-adpcm"},               // block align 256
    {"ima2.wav", "-r 22050 -c 2 -e ima-adpcm"},               // block align 512
};

// Makes the fixture in folder; false when sox failed.
inline bool MakeSoxFixture(const TestFolder& folder, const SoxFixture& fixture)
{
    const std::string command =
        std::string("sox -n ") + fixture.options + " '" + folder / fixture.name + "' synth 0.5 sine 440 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// sox's decoding of a file as native 16-bit samples, without dither.
inline Bytes SoxDecode16(const TestFolder& folder, const std::string& name)
{
    const std::string out = folder / (name + ".s16");
    const std::string command = "sox -D '" + folder / name + "' -t s16 '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return ReadFileBytes(out);
}

}  // namespace AudioTest
