/*
 * Converts a whole buffer in one call while streaming inside, so that the converters can be
 * compared on equal input. The engine is driven by its output: it is asked how much input a piece
 * needs, gets that much and returns exactly the length requested. The two libraries are driven by
 * their input: they are offered a piece, report how much they used and produced, and the loop
 * moves on by those counts, so their result is as long as they make it. The library states live
 * for one call, whereas the engine's resampler belongs to the caller and keeps its position
 * afterwards.
 */
#pragma once
// 16-bit interleaved audio converted between rates by the engine's
// resamplers and by the references the quality test and the benchmark set
// beside them: libsamplerate (SRC_LINEAR, SRC_SINC_FASTEST; the library
// works in floats, so 16-bit goes in and out through its own converters) and
// speexdsp's resampler (16-bit natively). All stream in pieces, as a player
// would.
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/dsp/Resampler.h"

namespace AudioTest {

// The engine loop caps its output at this; the library loops size their input pieces to yield
// about as much.
constexpr int32_t kConversionPieceFrames = 4096;    // output frames per call

// outputFrames frames from in (silence after its end).
inline std::vector<int16_t> ConvertWithEngine(Resampler& resampler, const std::vector<int16_t>& in, int32_t channels,
                                              int64_t outputFrames)
{
    std::vector<int16_t> out(static_cast<size_t>(outputFrames * channels));
    const int64_t inFrames = int64_t(in.size()) / channels;
    int64_t fed = 0;
    for (int64_t done = 0; done < outputFrames;) {
        const int32_t m = int32_t(std::min<int64_t>(kConversionPieceFrames, outputFrames - done));
        // The order matters: the count for m outputs is asked first, then room for exactly that
        // many frames is prepared and filled, and only then does Process consume them.
        const int32_t n = resampler.InputFramesFor(m);
        int16_t* input = reinterpret_cast<int16_t*>(resampler.PrepareInput(n));
        // Once fed has passed the end the difference is negative and is clamped to 0. With 100
        // input frames, 80 fed and 50 wanted, 20 are copied and 30 zeroed; the next piece is all
        // silence.
        const int64_t available = std::clamp<int64_t>(inFrames - fed, 0, n);
        if (available > 0)
            memcpy(input, in.data() + fed * channels, size_t(available * channels) * sizeof(int16_t));
        if (n > available)
            memset(input + available * channels, 0, size_t((n - available) * channels) * sizeof(int16_t));
        fed += n;
        resampler.Process(out.data() + done * channels, m);
        done += m;
    }
    return out;
}

inline std::vector<int16_t> ConvertWithLibsamplerate(int converterType, const std::vector<int16_t>& in,
                                                     int32_t channels, int32_t inRate, int32_t outRate)
{
    int error = 0;
    SRC_STATE* state = src_new(converterType, channels, &error);
    const double ratio = double(outRate) / inRate;
    const int64_t inFrames = int64_t(in.size()) / channels;
    // Input frames that give about one output piece, rounded up: 48000 to 44100 has a ratio of
    // 0.91875, and 4096 / 0.91875 = 4458.2, so 4459. The output buffer has room for twice the
    // piece, as a converter may release frames it held back.
    const int32_t pieceIn = int32_t(kConversionPieceFrames / ratio) + 1;
    std::vector<float> floatIn(size_t(pieceIn) * size_t(channels));
    std::vector<float> floatOut(size_t(kConversionPieceFrames * 2 + 16) * size_t(channels));
    std::vector<int16_t> shortOut(floatOut.size());
    std::vector<int16_t> out;
    out.reserve(size_t(double(in.size()) * ratio) + 64);
    for (int64_t fed = 0; fed < inFrames;) {
        const int32_t frames = int32_t(std::min<int64_t>(pieceIn, inFrames - fed));
        src_short_to_float_array(in.data() + fed * channels, floatIn.data(), frames * channels);
        SRC_DATA data{};
        data.data_in = floatIn.data();
        data.input_frames = frames;
        data.data_out = floatOut.data();
        data.output_frames = long(floatOut.size()) / channels;
        data.src_ratio = ratio;
        // Set with the piece that reaches the end, so that the library also delivers what its
        // filter still holds.
        data.end_of_input = fed + frames == inFrames;
        src_process(state, &data);
        src_float_to_short_array(floatOut.data(), shortOut.data(), int(data.output_frames_gen * channels));
        out.insert(out.end(), shortOut.begin(), shortOut.begin() + data.output_frames_gen * channels);
        // The library may leave part of a piece unused; moving on by what it used offers the rest
        // again. A round that neither takes nor gives anything ends the loop, which would
        // otherwise never finish.
        fed += data.input_frames_used;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0)
            break;
    }
    src_delete(state);
    return out;
}

inline std::vector<int16_t> ConvertWithSpeex(int quality, const std::vector<int16_t>& in, int32_t channels,
                                             int32_t inRate, int32_t outRate)
{
    int error = 0;
    SpeexResamplerState* state =
        speex_resampler_init(spx_uint32_t(channels), spx_uint32_t(inRate), spx_uint32_t(outRate), quality, &error);
    const double ratio = double(outRate) / inRate;
    const int64_t inFrames = int64_t(in.size()) / channels;
    const int32_t pieceIn = int32_t(kConversionPieceFrames / ratio) + 1;
    std::vector<int16_t> piece(size_t(kConversionPieceFrames * 2 + 16) * size_t(channels));
    std::vector<int16_t> out;
    out.reserve(size_t(double(in.size()) * ratio) + 64);
    for (int64_t fed = 0; fed < inFrames;) {
        // Both lengths work in two directions: they go in as the frames offered and the room
        // available, and come back as the frames used and written. They must therefore be set
        // afresh in each round.
        spx_uint32_t inLength = spx_uint32_t(std::min<int64_t>(pieceIn, inFrames - fed));
        spx_uint32_t outLength = spx_uint32_t(piece.size()) / spx_uint32_t(channels);
        speex_resampler_process_interleaved_int(state, in.data() + fed * channels, &inLength, piece.data(),
                                                &outLength);
        out.insert(out.end(), piece.begin(), piece.begin() + int64_t(outLength) * channels);
        fed += inLength;
        if (inLength == 0 && outLength == 0)
            break;
    }
    speex_resampler_destroy(state);
    return out;
}

}  // namespace AudioTest
