#pragma once
// IMA ADPCM files for the tests, made with the engine's encoder: the blocks
// and, beside them, the samples a decoder in step with the encoder must give.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/files/ImaAdpcm.h"
#include "audio/tests/AudioTestSupport.h"

namespace AudioTest {

struct ImaFile {
    Bytes file;
    std::vector<int16_t> decoded;    // interleaved, every frame the blocks hand out
    int32_t framesPerBlock = 0;
};

// blocks blocks of a sine per channel (a different frequency each); "fmt " of
// 20 bytes (extra size 2: the frames per block).
inline ImaFile MakeImaFile(int32_t channels, int32_t blockAlign, int32_t blocks, uint32_t rate = 22050)
{
    ImaFile out;
    out.framesPerBlock = ImaAdpcmFramesPerBlock(blockAlign, channels);
    const int32_t groups = (blockAlign - 4 * channels) / 4;
    std::vector<ImaAdpcmChannel> encoders(static_cast<size_t>(channels));
    Bytes data;
    int64_t frame = 0;
    const auto input = [&](int32_t channel, int64_t at) {
        return int32_t(12000.0 * std::sin(double(at) * 0.05 * (channel + 1)) + 3000.0 * std::sin(double(at) * 0.91));
    };
    for (int32_t b = 0; b < blocks; ++b) {
        // Decoded frames of this block, channel by channel (a channel may decode more than the block hands out).
        std::vector<std::vector<int16_t>> decoded(static_cast<size_t>(channels));
        for (int32_t c = 0; c < channels; ++c) {
            ImaAdpcmChannel& encoder = encoders[size_t(c)];
            encoder.predictor = input(c, frame);
            Put16(data, uint16_t(int16_t(encoder.predictor)));
            data.push_back(uint8_t(encoder.stepIndex));
            data.push_back(0);
            decoded[size_t(c)].push_back(int16_t(encoder.predictor));
        }
        for (int32_t g = 0; g < groups; ++g) {
            const int32_t c = g % channels;
            const int64_t first = frame + 1 + int64_t(g / channels) * 8;
            for (int32_t i = 0; i < 4; ++i) {
                const uint32_t low = encoders[size_t(c)].EncodeSample(input(c, first + 2 * i));
                decoded[size_t(c)].push_back(int16_t(encoders[size_t(c)].predictor));
                const uint32_t high = encoders[size_t(c)].EncodeSample(input(c, first + 2 * i + 1));
                decoded[size_t(c)].push_back(int16_t(encoders[size_t(c)].predictor));
                data.push_back(uint8_t(low | high << 4));
            }
        }
        for (int32_t f = 0; f < out.framesPerBlock; ++f)
            for (int32_t c = 0; c < channels; ++c)
                out.decoded.push_back(size_t(f) < decoded[size_t(c)].size() ? decoded[size_t(c)][size_t(f)] : 0);
        frame += out.framesPerBlock;
    }
    Bytes format = FormatFields(0x11, uint32_t(channels), rate, uint32_t(blockAlign), 4);
    Put16(format, 2);
    Put16(format, uint32_t(out.framesPerBlock));
    out.file = RiffFile({Chunk("fmt ", format), Chunk("data", data)});
    return out;
}

}  // namespace AudioTest
