// Scream Tracker 3 modules. Every position in the file (parapointers in
// 16-byte units) counts from where the module starts in the stream. The
// instrument headers, then the sample data and patterns, are read in
// ascending file position, so a stream that seeks forward only can load a
// file that is laid out in order.
#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/module/ModuleData.h"
#include "audio/module/ModuleReader.h"
#include "core/io/Stream.h"

namespace {

// The channel settings at 0x40 take the last 32 bytes: 64 + 32 = 96. The order list follows
// directly.
constexpr int32_t kS3mHeaderBytes = 96;
constexpr int32_t kS3mTitleBytes = 28;
constexpr int32_t kS3mOrderCountAt = 0x20;
constexpr int32_t kS3mInstrumentCountAt = 0x22;
constexpr int32_t kS3mPatternCountAt = 0x24;
constexpr int32_t kS3mFlagsAt = 0x26;
constexpr int32_t kS3mVersionAt = 0x28;
constexpr int32_t kS3mSampleFormatAt = 0x2A;
constexpr int32_t kS3mTagAt = 0x2C;
constexpr int32_t kS3mGlobalVolumeAt = 0x30;
constexpr int32_t kS3mSpeedAt = 0x31;
constexpr int32_t kS3mTempoAt = 0x32;
constexpr int32_t kS3mPanningMarkerAt = 0x35;
constexpr int32_t kS3mChannelSettingsAt = 0x40;
constexpr int32_t kS3mChannels = 32;
constexpr uint8_t kS3mTypeByte = 16;             // at 0x1D
constexpr uint8_t kS3mPanningMarker = 0xFC;
constexpr uint32_t kS3mFastSlideFlag = 0x40;
constexpr uint32_t kS3mLastFastSlideVersion = 0x1300;
constexpr uint32_t kS3mUnsignedSamples = 2;

constexpr int32_t kS3mInstrumentBytes = 80;
constexpr uint8_t kS3mSampleType = 1;
constexpr uint8_t kS3mLoopFlag = 1;
constexpr uint8_t kS3m16BitFlag = 4;

// Effect letters (1 = A) to internal codes; 0 where a letter has none.
constexpr uint8_t kS3mEffects[27] = {
    0,
    kModuleEffectS3mSetSpeed,           // A
    kModuleEffectPositionJump,          // B
    kModuleEffectPatternBreak,          // C
    kModuleEffectVolumeSlide,           // D
    kModuleEffectPortamentoDown,        // E
    kModuleEffectPortamentoUp,          // F
    kModuleEffectTonePortamento,        // G
    kModuleEffectVibrato,               // H
    kModuleEffectTremor,                // I
    kModuleEffectS3mArpeggio,           // J
    kModuleEffectVibratoSlide,          // K
    kModuleEffectTonePortamentoSlide,   // L
    0,                                  // M
    0,                                  // N
    kModuleEffectSampleOffset,          // O
    0,                                  // P
    kModuleEffectMultiRetrigger,        // Q
    kModuleEffectTremolo,               // R
    kModuleEffectExtended,              // S
    kModuleEffectSetSpeedTempo,         // T
    kModuleEffectS3mFineVibrato,        // U
    kModuleEffectSetGlobalVolume,       // V
    0,                                  // W
    kModuleEffectSetPanning,            // X
    0,                                  // Y
    0,                                  // Z
};

// The sample data an instrument header names.
struct S3mSampleHeader {
    bool hasData = false;
    int64_t dataAt = 0;
    // Counted in sample values, not bytes: S3mReadSampleData doubles it for 16-bit data to get the
    // bytes to read.
    uint32_t length = 0;
    uint32_t loopBegin = 0;
    uint32_t loopEnd = 0;
    uint8_t volume = 0;
    uint8_t flags = 0;
    int32_t middleCRate = 0;
};

// Something to read at a file position: sample data before patterns at the
// same place, then by index.
struct S3mItem {
    int64_t at;
    int32_t kind;                                // 0 sample data, 1 pattern
    int32_t index;
    // Comparing kind and index as well gives items at one position a fixed order, which std::sort
    // alone does not promise for equal elements.
    bool operator<(const S3mItem& other) const
    {
        if (at != other.at)
            return at < other.at;
        return kind != other.kind ? kind < other.kind : index < other.index;
    }
};

// State shared by the reading steps of one load. LoadS3m fills it by position, so the order of the
// members matters.
struct S3mLoad {
    ModuleReader& reader;
    ModuleData& module;
    int64_t start;                               // stream position of the module's first byte
    bool unsignedSamples;
    // Indexed by instrument. S3mReadInstrumentHeader fills it in the first pass, and the second
    // pass takes data positions and formats from it.
    Array<S3mSampleHeader> headers;
    uint32_t usedChannels = 0;                   // bit per channel with content
};

// A panning byte with bit 0x20 set wins, and its low nibble is stretched to the full range: 8
// gives 136 and 15 gives 255. Otherwise the channel setting picks a side.
uint8_t S3mPanning(uint8_t setting, bool havePanning, uint8_t panning)
{
    if (havePanning && (panning & 0x20))
        return uint8_t((panning & 0x0F) * 17);
    if (setting == 255)
        return 128;
    // Bit 7 is masked off, so 0x83 counts as 3 and gives 48, while 0x89 counts as 9 and gives 204.
    const uint8_t kind = setting & 0x7F;
    return kind < 8 ? 48 : kind < 16 ? 204 : 128;
}

bool S3mSeek(S3mLoad& load, int64_t at)
{
    return load.reader.GetStream().Seek(load.start + at, Stream::FromStart);
}

void S3mReadInstrumentHeader(S3mLoad& load, int32_t index, int64_t at)
{
    uint8_t bytes[kS3mInstrumentBytes];
    // On failure the names stay empty and hasData stays false, so the second pass queues no sample
    // data for this instrument.
    if (!S3mSeek(load, at) || !load.reader.Read(bytes, kS3mInstrumentBytes))
        return;
    load.module.samples[index].name = ModuleText(bytes + 0x01, 12);
    load.module.instruments[index].name = ModuleText(bytes + 0x30, 28);
    S3mSampleHeader& header = load.headers[index];
    // The position is a 24-bit count of 16-byte units, with the high byte stored before the
    // little-endian low word. High byte 1 and low word 0x0020 give 0x10020 units, which is byte
    // 0x100200.
    const int64_t dataAt = int64_t(uint32_t(bytes[0x0D]) << 16 | ModuleLe16(bytes + 0x0E)) * 16;
    header.hasData = bytes[0] == kS3mSampleType && std::memcmp(bytes + 0x4C, "SCRS", 4) == 0 && dataAt != 0;
    header.dataAt = dataAt;
    header.length = ModuleLe32(bytes + 0x10);
    header.loopBegin = ModuleLe32(bytes + 0x14);
    header.loopEnd = ModuleLe32(bytes + 0x18);
    header.volume = bytes[0x1C];
    header.flags = bytes[0x1F];
    // A stored rate of 2^31 or more turns negative here, and S3mReadSampleData then uses 8363 as
    // the sample rate, as it does for 0.
    header.middleCRate = int32_t(ModuleLe32(bytes + 0x20));
}

// A failed read leaves the sample empty; the load goes on.
void S3mReadSampleData(S3mLoad& load, int32_t index)
{
    const S3mSampleHeader& header = load.headers[index];
    const bool wide = header.flags & kS3m16BitFlag;
    Array<uint8_t> bytes;
    // The size is worked out in 64 bits because doubling a 32-bit length can overflow.
    if (!load.reader.ReadBounded(bytes, int64_t(header.length) * (wide ? 2 : 1)))
        return;
    const bool loops = header.flags & kS3mLoopFlag;
    AudioSampleInfo info;
    info.sampleRate = header.middleCRate > 0 ? header.middleCRate : 8363;
    info.bits = wide ? 16 : 8;
    info.length = int32_t(header.length);
    // Capped before the cast so that a huge loop position does not turn negative.
    info.loopStart = loops ? int32_t(std::min<uint32_t>(header.loopBegin, INT32_MAX)) : 0;
    info.loopEnd = loops ? int32_t(std::min<uint32_t>(header.loopEnd, INT32_MAX)) : 0;
    info.loopMode = loops ? kAudioLoopForward : kAudioLoopNone;
    Ref<AudioSample> sound(new AudioSample);
    if (!sound->SetData(info, bytes.items, bytes.count, 0, !load.unsignedSamples) || !sound->Prepare())
        return;
    // The module's sample is touched only after the sound is complete, so an early return above
    // leaves its defaults in place.
    ModuleSample& sample = load.module.samples[index];
    sample.sound = sound;
    sample.volume = ModuleVolume(header.volume);
    sample.finetune = 0;
    // Lies outside the 0..255 that the XM loader stores, so it cannot be mistaken for a panning
    // from a file.
    sample.panning = -1;
    sample.middleCRate = header.middleCRate;
}

// The high nibble is the octave and the low nibble the semitone: 0x45 gives 4 * 12 + 5 = 53. The
// two special values must be tested first, or the sum would turn them into ordinary notes. Results
// past the last note are capped to it.
uint8_t S3mNote(uint8_t note)
{
    if (note == kModuleNoteNone || note == kModuleNoteKeyOff)
        return note;
    return uint8_t(std::min((note & 15) + (note >> 4) * 12, kModuleNoteCount - 1));
}

// Converts to the coding of the XM volume column, where 0x10..0x50 sets volume 0..64 and 0 means
// no command. So 32 becomes 0x30, 64 and above become 0x50, and 255, the mark for no volume,
// becomes 0.
uint8_t S3mVolume(uint8_t volume)
{
    return volume == 255 ? 0 : volume < 64 ? uint8_t(volume + 0x10) : 0x50;
}

// Decodes the packed rows until 64 rows are done or the bytes end; the rows
// not reached stay empty.
void S3mDecodePattern(S3mLoad& load, Pattern& pattern, const uint8_t* data, int32_t size)
{
    int32_t at = 0;
    for (int32_t row = 0; row < kModulePatternRows; ++row) {
        for (;;) {
            if (at >= size)
                return;
            // The low five bits are the channel; 0x20 announces note and instrument, 0x40 a
            // volume, 0x80 an effect with its parameter. So 0xE3 is channel 3 followed by five
            // bytes, and a zero byte ends the row.
            const uint8_t what = data[at++];
            if (what == 0)
                break;
            // Checking the bytes for all announced fields at once lets the reads below go without
            // bounds checks.
            const int32_t need = (what & 0x20 ? 2 : 0) + (what & 0x40 ? 1 : 0) + (what & 0x80 ? 2 : 0);
            if (size - at < need)
                return;
            PatternCell cell;
            if (what & 0x20) {
                cell.note = S3mNote(data[at]);
                cell.instrument = data[at + 1];
                at += 2;
            }
            if (what & 0x40)
                cell.volume = S3mVolume(data[at++]);
            if (what & 0x80) {
                const uint8_t letter = data[at];
                // A letter without an internal code loses its parameter too, so the cell does not
                // end up with a parameter and no effect. The two bytes are still stepped over
                // below.
                if (letter < 27 && kS3mEffects[letter] != 0) {
                    cell.effect = kS3mEffects[letter];
                    cell.parameter = data[at + 1];
                }
                at += 2;
            }
            const int32_t channel = what & 31;
            // Tested only after the fields are consumed, so a cell for a channel outside the
            // pattern is dropped while the decoder stays in step with the data.
            if (channel >= pattern.channelCount)
                continue;
            // If a row names a channel twice, the later cell replaces the earlier one completely.
            pattern.Row(row)[channel] = cell;
            // Cells that carry nothing do not mark their channel as used; S3mDropUnusedChannels
            // relies on these bits.
            if (!cell.IsEmpty())
                load.usedChannels |= 1u << channel;
        }
    }
}

// A parapointer of 0 names the header itself: such a pattern has no data.
void S3mReadPattern(S3mLoad& load, int32_t index)
{
    uint8_t sizeBytes[2];
    if (!load.reader.Read(sizeBytes, 2))
        return;
    // The stored size includes its own two bytes, so a value of 100 means 98 bytes of packed rows,
    // and 2 or less means an empty pattern.
    const int32_t packed = int32_t(ModuleLe16(sizeBytes));
    if (packed <= 2)
        return;
    Array<uint8_t> data;
    if (!data.SetCount(packed - 2) || !load.reader.Read(data.items, data.count))
        return;
    S3mDecodePattern(load, load.module.patterns[index], data.items, data.count);
}

// Reads the tables behind the header as one block: one byte per order, two per instrument pointer,
// two per pattern pointer, then 32 panning bytes if the marker is set. With the largest counts
// that is 327707 bytes, well inside int32_t.
bool S3mReadHeaderTables(ModuleReader& reader, ModuleData& module, const uint8_t* header, Array<uint8_t>& bytes,
                         int32_t& instrumentCount, int32_t& patternCount, bool& havePanning)
{
    const int32_t orderCount = int32_t(ModuleLe16(header + kS3mOrderCountAt));
    instrumentCount = int32_t(ModuleLe16(header + kS3mInstrumentCountAt));
    patternCount = int32_t(ModuleLe16(header + kS3mPatternCountAt));
    havePanning = header[kS3mPanningMarkerAt] == kS3mPanningMarker;
    const int32_t size = orderCount + 2 * instrumentCount + 2 * patternCount + (havePanning ? kS3mChannels : 0);
    if (!bytes.SetCount(size) || !reader.Read(bytes.items, size) || !module.orders.SetCount(orderCount))
        return false;
    for (int32_t i = 0; i < orderCount; ++i)
        module.orders[i] = bytes[i];
    // LoadS3m uses songLength to find the instrument pointers behind the orders, so it must stay
    // equal to orderCount until then.
    module.songLength = orderCount;
    module.restartOrder = 0;
    return true;
}

bool S3mSetUpChannels(ModuleData& module, const uint8_t* header, const uint8_t* panning, int32_t instrumentCount)
{
    // The last setting other than 255 decides the count, and gaps before it stay as channels: with
    // 0, 1 and 5 set there are 6.
    for (int32_t c = 0; c < kS3mChannels; ++c)
        if (header[kS3mChannelSettingsAt + c] != 255)
            module.channelCount = c + 1;
    module.channelCount = std::max(module.channelCount, 1);
    for (int32_t c = 0; c < module.channelCount; ++c) {
        const uint8_t setting = header[kS3mChannelSettingsAt + c];
        // The test for zero instruments keeps the remainder from dividing by zero. The panning
        // table has 32 entries, as many as there can be channels.
        if (module.channelPanning.Add(S3mPanning(setting, panning != nullptr, panning ? panning[c] : 0)) < 0 ||
            module.channelInstruments.Add(uint8_t(instrumentCount > 0 ? c % instrumentCount : 0)) < 0)
            return false;
    }
    return true;
}

// Gives instrument i sample i as its one sample, so a single index serves headers, instruments and
// samples in the reading steps.
bool S3mAddInstruments(ModuleData& module, int32_t count)
{
    if (!module.instruments.Resize(count) || !module.samples.Resize(count))
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (module.instruments[i].samples.Add(uint16_t(i)) < 0)
            return false;
    return true;
}

// Instrument headers, then sample data and patterns, each in file order.
bool S3mReadItems(S3mLoad& load, const uint8_t* instrumentPointers, const uint8_t* patternPointers,
                  int32_t patternCount)
{
    const int32_t instrumentCount = load.module.instruments.count;
    Array<S3mItem> items;
    // Room for the longer second list is taken up front, since the results of the Add calls below
    // are not checked.
    if (!load.headers.Resize(instrumentCount) || !items.Reserve(instrumentCount + patternCount))
        return false;
    for (int32_t i = 0; i < instrumentCount; ++i)
        items.Add({int64_t(ModuleLe16(instrumentPointers + 2 * i)) * 16, 0, i});
    std::sort(items.begin(), items.end());
    // This pass has to finish before the second list is built, because the positions of the sample
    // data are known only from the headers.
    for (const S3mItem& item : items)
        S3mReadInstrumentHeader(load, item.index, item.at);
    items.Clear();
    for (int32_t i = 0; i < instrumentCount; ++i)
        if (load.headers[i].hasData)
            items.Add({load.headers[i].dataAt, 0, i});
    for (int32_t p = 0; p < patternCount; ++p) {
        const int64_t at = int64_t(ModuleLe16(patternPointers + 2 * p)) * 16;
        if (at != 0)
            items.Add({at, 1, p});
    }
    std::sort(items.begin(), items.end());
    for (const S3mItem& item : items) {
        // A failed seek costs just this item: its sample stays without sound or its pattern stays
        // empty.
        if (!S3mSeek(load, item.at))
            continue;
        if (item.kind == 0)
            S3mReadSampleData(load, item.index);
        else
            S3mReadPattern(load, item.index);
    }
    return true;
}

// Channels past the last one with content are dropped everywhere.
void S3mDropUnusedChannels(S3mLoad& load)
{
    ModuleData& module = load.module;
    // Starts at 1 so that a module without any content keeps one channel. Content in channels 0
    // and 5 keeps 6.
    int32_t kept = 1;
    for (int32_t c = 0; c < module.channelCount; ++c)
        if (load.usedChannels & (1u << c))
            kept = c + 1;
    if (kept >= module.channelCount)
        return;
    module.channelCount = kept;
    module.channelPanning.SetCount(kept);
    module.channelInstruments.SetCount(kept);
    // The cells must shrink together with channelCount and the channel lists, as they share the
    // same channel index.
    for (Pattern& pattern : module.patterns)
        pattern.KeepChannels(kept);
}

}  // namespace

bool ModuleData::LoadS3m(Stream& stream, int32_t mode)
{
    Clear();
    ModuleReader reader(stream);
    // Taken before the header is read, because positions in the file count from here. A negative
    // Tell counts as 0.
    const int64_t start = std::max<int64_t>(stream.Tell(), 0);
    uint8_t header[kS3mHeaderBytes];
    if (!reader.Read(header, kS3mHeaderBytes) || header[0x1D] != kS3mTypeByte ||
        std::memcmp(header + kS3mTagAt, "SCRM", 4) != 0)
        return false;
    title = ModuleText(header, kS3mTitleBytes);
    initialSpeed = header[kS3mSpeedAt] != 0 ? header[kS3mSpeedAt] : 6;
    initialTempo = header[kS3mTempoAt] != 0 ? header[kS3mTempoAt] : 125;
    initialGlobalVolume = ModuleVolume(header[kS3mGlobalVolumeAt]);
    fastVolumeSlides = ModuleLe16(header + kS3mVersionAt) <= kS3mLastFastSlideVersion ||
                       (ModuleLe16(header + kS3mFlagsAt) & kS3mFastSlideFlag);
    Array<uint8_t> tables;
    int32_t instrumentCount = 0;
    int32_t patternCount = 0;
    bool havePanning = false;
    if (!S3mReadHeaderTables(reader, *this, header, tables, instrumentCount, patternCount, havePanning))
        return false;
    const uint8_t* instrumentPointers = tables.items + songLength;
    const uint8_t* patternPointers = instrumentPointers + 2 * instrumentCount;
    const uint8_t* panning = havePanning ? patternPointers + 2 * patternCount : nullptr;
    if (!S3mSetUpChannels(*this, header, panning, instrumentCount) || !S3mAddInstruments(*this, instrumentCount))
        return false;
    // The patterns are created empty and in index order first, so S3mReadItems can fill them in
    // file order and a pattern it cannot read is simply left empty.
    for (int32_t p = 0; p < patternCount; ++p)
        if (!reader.AddPattern(*this, kModulePatternRows, channelCount))
            return false;
    S3mLoad load{reader, *this, start, ModuleLe16(header + kS3mSampleFormatAt) == kS3mUnsignedSamples, {}};
    if (!S3mReadItems(load, instrumentPointers, patternPointers, patternCount))
        return false;
    S3mDropUnusedChannels(load);
    // Added after unused channels are dropped, so it has the final channel count. It goes behind
    // the file's patterns and leaves their numbers unchanged.
    if (!reader.AddPattern(*this, kModulePatternRows, channelCount))
        return false;
    emptyPattern = patterns.count - 1;
    format = kModuleFormatS3m;
    amigaPeriods = 1;
    playbackMode = mode != kModuleModeOwn ? mode : kModuleModeS3m;
    FindSubsongs();
    return true;
}
