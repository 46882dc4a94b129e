// FastTracker 2 extended modules. Every size field in the file says how far
// its block reaches; a field smaller than what was read already skips
// nothing, so no byte is read twice.
#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/module/ModuleData.h"
#include "audio/module/ModuleReader.h"
#include "core/io/Stream.h"

namespace {

// The fixed fields take 80 bytes and the order table 256.
constexpr int32_t kXmHeaderBytes = 336;
constexpr char kXmTag[] = "Extended Module: ";
// The length without the terminating zero, which the file does not store.
constexpr int32_t kXmTagBytes = 17;
constexpr int32_t kXmNameAt = 17;
constexpr int32_t kXmNameBytes = 20;
constexpr int32_t kXmMarkerAt = 37;
constexpr int32_t kXmTrackerAt = 38;
constexpr int32_t kXmHeaderSizeAt = 60;          // counted from here
constexpr int32_t kXmSongLengthAt = 64;
constexpr int32_t kXmRestartAt = 66;
constexpr int32_t kXmChannelsAt = 68;
constexpr int32_t kXmPatternsAt = 70;
constexpr int32_t kXmInstrumentsAt = 72;
constexpr int32_t kXmFlagsAt = 74;
constexpr int32_t kXmSpeedAt = 76;
constexpr int32_t kXmTempoAt = 78;
constexpr int32_t kXmOrdersAt = 80;
constexpr int32_t kXmOrderCount = 256;
constexpr int32_t kXmMaxChannels = 32;
constexpr uint32_t kXmLinearFrequencies = 1;

constexpr int32_t kXmPatternHeaderBytes = 9;
constexpr uint8_t kXmKeyOffNote = 97;

constexpr int32_t kXmInstrumentHeadBytes = 29;   // size, name, type, sample count
constexpr int32_t kXmInstrumentBodyBytes = 212;  // what follows when there are samples
constexpr int32_t kXmSampleHeaderBytes = 40;
constexpr int32_t kXmEnvelopePoints = 12;
constexpr uint8_t kXmLoopForward = 1;
constexpr uint8_t kXmLoopPingPong = 2;
constexpr uint8_t kXm16Bit = 16;
constexpr int32_t kXmMaxSamples = 65536;         // instruments hold 16-bit sample indices

// Offsets in the instrument body (after the 29-byte head).
constexpr int32_t kXmKeyMapAt = 4;
// The blocks follow one another: the key map runs from 4 to 100, then two sets of 12 points at 4
// bytes each end at 148 and 196.
constexpr int32_t kXmVolumePointsAt = 100;
constexpr int32_t kXmPanningPointsAt = 148;
constexpr int32_t kXmVolumeCountAt = 196;        // then panning count, volume sustain/loop/end, panning's
constexpr int32_t kXmVolumeTypeAt = 204;         // then panning type
constexpr int32_t kXmVibratoAt = 206;            // type, sweep, depth, rate
constexpr int32_t kXmFadeoutAt = 210;
static_assert(kXmFadeoutAt + 2 == kXmInstrumentBodyBytes);

// Holds what is needed until the sample data is reached; the other header fields go straight into
// the ModuleSample. The loop fields are in bytes too, even for 16-bit samples.
struct XmSampleHeader {
    uint32_t length;                             // bytes
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t type;
};

// File notes count from 1 and internal ones from 0, so 49 becomes 48. Zero and values out of range
// give no note.
uint8_t XmNote(uint8_t note)
{
    if (note == kXmKeyOffNote)
        return kModuleNoteKeyOff;
    return note >= 1 && note <= kModuleNoteCount ? uint8_t(note - 1) : kModuleNoteNone;
}

// Flag bytes (bit 7) name the fields that follow; any other byte is a note
// followed by all four other fields. Stops at the end of the data.
void XmDecodePattern(Pattern& pattern, const uint8_t* data, int32_t size)
{
    const int32_t cellCount = pattern.cells.count;
    int32_t at = 0;
    for (int32_t i = 0; i < cellCount && at < size; ++i) {
        uint8_t fields = 0x1F;
        // 0x83 means that a note and an instrument follow, and 0x80 alone is an empty cell. A
        // first byte of 0x31 is itself the note, so it is not consumed here and the loop below
        // reads it as the first of five fields.
        if (data[at] & 0x80)
            fields = data[at++] & 0x1F;
        uint8_t values[5] = {0, 0, 0, 0, 0};
        // The bound is checked for each field, so a cell cut off by the end of the data keeps
        // zeros in the rest.
        for (int32_t f = 0; f < 5; ++f)
            if ((fields & (1 << f)) && at < size)
                values[f] = data[at++];
        PatternCell& cell = pattern.cells[i];
        cell.note = XmNote(values[0]);
        cell.instrument = values[1];
        cell.volume = values[2];
        cell.effect = values[3];
        cell.parameter = values[4];
    }
}

bool XmReadPatterns(ModuleReader& reader, ModuleData& module, int32_t count)
{
    Array<uint8_t> packed;
    for (int32_t p = 0; p < count; ++p) {
        uint8_t head[kXmPatternHeaderBytes];
        // Byte 4 is the packing type, and 0 is the one accepted. The subtraction is done in signed
        // 64 bits so that a size below 9 gives a negative skip instead of a huge one.
        if (!reader.Read(head, kXmPatternHeaderBytes) || head[4] != 0 ||
            !reader.SkipForward(int64_t(ModuleLe32(head)) - kXmPatternHeaderBytes))
            return false;
        const int32_t rows = int32_t(ModuleLe16(head + 5));
        const int32_t packedSize = int32_t(ModuleLe16(head + 7));
        if (!reader.AddPattern(module, rows, module.channelCount) || !packed.SetCount(packedSize) ||
            !reader.Read(packed.items, packedSize))
            return false;
        XmDecodePattern(module.patterns.Last(), packed.items, packedSize);
        // The first pattern of normal length without packed data doubles as the module's empty
        // pattern. Patterns are added one per round, so p is its index.
        if (module.emptyPattern < 0 && packedSize == 0 && rows == kModulePatternRows)
            module.emptyPattern = p;
    }
    if (module.emptyPattern >= 0)
        return true;
    // The count before the call is the index the new pattern gets.
    module.emptyPattern = module.patterns.count;
    return reader.AddPattern(module, kModulePatternRows, module.channelCount);
}

// Count capped at the 12 points, points sorted by tick (a stable insertion
// sort), indices at most the count.
void XmReadEnvelope(Envelope& envelope, const uint8_t* body, int32_t pointsAt, int32_t countAt, int32_t indicesAt,
                    int32_t typeAt)
{
    // The file has room for 12 points, but the count byte can say up to 255; the cap keeps the
    // reads inside the point block.
    const int32_t count = std::min<int32_t>(body[countAt], kXmEnvelopePoints);
    envelope.points.SetCount(count);
    for (int32_t i = 0; i < count; ++i) {
        const EnvelopePoint point = {uint16_t(ModuleLe16(body + pointsAt + 4 * i)),
                                     int16_t(ModuleLe16(body + pointsAt + 4 * i + 2))};
        // Later points shift up until the new one fits: ticks 0, 10, 5 become 0, 5, 10. Comparing
        // with > leaves points of equal tick in file order.
        int32_t j = i;
        for (; j > 0 && envelope.points[j - 1].tick > point.tick; --j)
            envelope.points[j] = envelope.points[j - 1];
        envelope.points[j] = point;
    }
    envelope.sustain = uint16_t(std::min<int32_t>(count, body[indicesAt]));
    envelope.loopStart = uint16_t(std::min<int32_t>(count, body[indicesAt + 1]));
    envelope.loopEnd = uint16_t(std::min<int32_t>(count, body[indicesAt + 2]));
    envelope.flags = body[typeAt];
    envelope.Normalize();
}

void XmReadInstrumentBody(ModuleInstrument& instrument, const uint8_t* body)
{
    std::memcpy(instrument.keyMap, body + kXmKeyMapAt, kModuleNoteCount);
    // Volume and panning fields are interleaved: the counts are at 196 and 197, the volume indices
    // at 198..200, the panning indices at 201..203, and the types at 204 and 205.
    XmReadEnvelope(instrument.volumeEnvelope, body, kXmVolumePointsAt, kXmVolumeCountAt, kXmVolumeCountAt + 2,
                   kXmVolumeTypeAt);
    XmReadEnvelope(instrument.panningEnvelope, body, kXmPanningPointsAt, kXmVolumeCountAt + 1,
                   kXmVolumeCountAt + 5, kXmVolumeTypeAt + 1);
    instrument.vibratoWaveform = int16_t(body[kXmVibratoAt] & 3);
    instrument.vibratoSweep = body[kXmVibratoAt + 1];
    instrument.vibratoDepth = std::min<int16_t>(body[kXmVibratoAt + 2], 15);
    instrument.vibratoRate = std::min<int16_t>(body[kXmVibratoAt + 3], 64);
    // Capped while still unsigned, since 65535 cast directly to int16_t would become -1.
    instrument.fadeout = int16_t(std::min<uint32_t>(ModuleLe16(body + kXmFadeoutAt), 4095));
}

// Deltas to values, wrapping in the sample's own width.
void XmUndoDeltas(Array<uint8_t>& bytes, bool wide)
{
    if (wide) {
        uint16_t value = 0;
        // Works in place on little-endian pairs; an odd last byte is left as it is. Deltas 1, 2,
        // 0xFFFF give 1, 3, 2.
        for (int32_t i = 0; i + 1 < bytes.count; i += 2) {
            value = uint16_t(value + ModuleLe16(bytes.items + i));
            bytes[i] = uint8_t(value);
            bytes[i + 1] = uint8_t(value >> 8);
        }
    } else {
        uint8_t value = 0;
        for (uint8_t& byte : bytes) {
            value = uint8_t(value + byte);
            byte = value;
        }
    }
}

bool XmReadSampleData(ModuleReader& reader, ModuleSample& sample, const XmSampleHeader& header)
{
    Array<uint8_t> bytes;
    if (!reader.ReadBounded(bytes, header.length))
        return false;
    const bool wide = header.type & kXm16Bit;
    XmUndoDeltas(bytes, wide);
    // Turns byte counts into sample counts. A 16-bit sample of 1000 bytes with its loop at 200 for
    // 400 bytes has length 500 and loops from 100 to 300.
    const uint32_t unit = wide ? 2 : 1;
    AudioSampleInfo info;
    info.sampleRate = 8363;
    info.bits = wide ? 16 : 8;
    info.length = int32_t(header.length / unit);
    info.loopStart = int32_t(header.loopStart / unit);
    // Two 32-bit values can add up to more than int32_t holds, so the sum is made in 64 bits and
    // capped.
    info.loopEnd = int32_t(std::min<int64_t>(int64_t(header.loopStart / unit) + header.loopLength / unit, INT32_MAX));
    // Ping-pong is tested first, so it wins when both loop bits are set.
    info.loopMode = (header.type & kXmLoopPingPong)  ? kAudioLoopPingPong
                    : (header.type & kXmLoopForward) ? kAudioLoopForward
                                                     : kAudioLoopNone;
    Ref<AudioSample> sound(new AudioSample);
    if (!sound->SetData(info, bytes.items, bytes.count, 0, true) || !sound->Prepare())
        return false;
    sample.sound = sound;
    return true;
}

// The file puts the headers of an instrument's samples before their data, so the headers are kept
// in an array and a second loop reads the data in the same order.
bool XmReadSamples(ModuleReader& reader, ModuleData& module, ModuleInstrument& instrument, int32_t count,
                   int64_t headerSize)
{
    Array<XmSampleHeader> headers;
    if (!headers.SetCount(count))
        return false;
    // Samples of all instruments share one list, so this instrument's sample s is found at first +
    // s.
    const int32_t first = module.samples.count;
    for (int32_t s = 0; s < count; ++s) {
        uint8_t bytes[kXmSampleHeaderBytes];
        // headerSize comes from the file and may exceed the 40 bytes used here; the rest is
        // skipped. The limit is tested before the sample is added, so the highest index is 65535
        // and fits uint16_t.
        if (!reader.Read(bytes, kXmSampleHeaderBytes) || !reader.SkipForward(headerSize - kXmSampleHeaderBytes) ||
            module.samples.count >= kXmMaxSamples)
            return false;
        headers[s] = {ModuleLe32(bytes), ModuleLe32(bytes + 4), ModuleLe32(bytes + 8), bytes[14]};
        ModuleSample sample;
        sample.name = ModuleText(bytes + 18, 22);
        sample.volume = ModuleVolume(bytes[12]);
        sample.finetune = int8_t(bytes[13]);
        sample.panning = bytes[15];
        sample.relativeNote = int8_t(bytes[16]);
        if (instrument.samples.Add(uint16_t(module.samples.count)) < 0 || module.samples.Add(std::move(sample)) < 0)
            return false;
    }
    for (int32_t s = 0; s < count; ++s)
        if (!XmReadSampleData(reader, module.samples[first + s], headers[s]))
            return false;
    return true;
}

bool XmReadInstrument(ModuleReader& reader, ModuleData& module)
{
    uint8_t head[kXmInstrumentHeadBytes];
    if (!reader.Read(head, kXmInstrumentHeadBytes))
        return false;
    const int64_t size = ModuleLe32(head);
    const int32_t sampleCount = int32_t(ModuleLe16(head + 27));
    ModuleInstrument instrument;
    instrument.name = ModuleText(head + 4, 22);
    // Without samples the instrument has no body to parse. It gets sample 0, the blank one that
    // LoadXm adds before reading instruments.
    if (sampleCount == 0) {
        if (!reader.SkipForward(size - kXmInstrumentHeadBytes) || instrument.samples.Add(0) < 0)
            return false;
        return module.instruments.Add(std::move(instrument)) >= 0;
    }
    uint8_t body[kXmInstrumentBodyBytes];
    // The size covers head and body: for 263, 263 - 29 - 212 leaves 22 bytes to skip before the
    // sample headers.
    if (!reader.Read(body, kXmInstrumentBodyBytes) ||
        !reader.SkipForward(size - kXmInstrumentHeadBytes - kXmInstrumentBodyBytes))
        return false;
    XmReadInstrumentBody(instrument, body);
    if (!XmReadSamples(reader, module, instrument, sampleCount, ModuleLe32(body)))
        return false;
    return module.instruments.Add(std::move(instrument)) >= 0;
}

}  // namespace

// Follows the file order: header, patterns, then instruments with their samples. The channel count
// has to be set before the patterns are read, because it gives the width of their rows.
bool ModuleData::LoadXm(Stream& stream, int32_t mode)
{
    Clear();
    ModuleReader reader(stream);
    uint8_t header[kXmHeaderBytes];
    if (!reader.Read(header, kXmHeaderBytes) || std::memcmp(header, kXmTag, kXmTagBytes) != 0 ||
        header[kXmMarkerAt] != 0x1A)
        return false;
    const int32_t channels = int32_t(ModuleLe16(header + kXmChannelsAt));
    if (channels < 1 || channels > kXmMaxChannels)
        return false;
    channelCount = channels;
    title = ModuleText(header + kXmNameAt, kXmNameBytes);
    trackerName = ModuleText(header + kXmTrackerAt, kXmNameBytes);
    const uint32_t speed = ModuleLe16(header + kXmSpeedAt);
    const uint32_t tempo = ModuleLe16(header + kXmTempoAt);
    initialSpeed = uint8_t(speed != 0 ? speed : 6);
    initialTempo = uint8_t(tempo != 0 ? tempo : 125);
    songLength = int32_t(ModuleLe16(header + kXmSongLengthAt));
    const int32_t restart = int32_t(ModuleLe16(header + kXmRestartAt));
    // A restart position at or past the end of the song falls back to the first order.
    restartOrder = restart < songLength ? restart : 0;
    if (!orders.SetCount(kXmOrderCount))
        return false;
    for (int32_t i = 0; i < kXmOrderCount; ++i)
        orders[i] = header[kXmOrdersAt + i];
    // The header's size counts from its own field; a size that ends inside
    // what was read already leaves the stream where it is.
    const int64_t headerEnd = int64_t(kXmHeaderSizeAt) + ModuleLe32(header + kXmHeaderSizeAt);
    if (!reader.SkipForward(headerEnd - kXmHeaderBytes) ||
        !XmReadPatterns(reader, *this, int32_t(ModuleLe16(header + kXmPatternsAt))))
        return false;
    // Must come before the instruments are read: it takes index 0, which instruments without
    // samples refer to, and the file's samples start at 1.
    if (samples.Add(ModuleSample()) < 0)
        return false;
    const int32_t instrumentCount = int32_t(ModuleLe16(header + kXmInstrumentsAt));
    for (int32_t i = 0; i < instrumentCount; ++i)
        if (!XmReadInstrument(reader, *this))
            return false;
    // The header gives no panning per channel, so the channels start in the centre and without an
    // instrument.
    if (!channelPanning.Resize(channelCount, 128) || !channelInstruments.Resize(channelCount, kModuleNoInstrument))
        return false;
    format = kModuleFormatXm;
    amigaPeriods = (ModuleLe16(header + kXmFlagsAt) & kXmLinearFrequencies) ? 0 : 1;
    playbackMode = mode != kModuleModeOwn ? mode : kModuleModeXm;
    // Comes last in all three loaders, once orders, patterns and playback mode are set.
    FindSubsongs();
    return true;
}
