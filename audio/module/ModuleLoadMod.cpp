// Amiga modules: 31 samples with a signature naming the channel count, or the
// older 15-sample form without one (4 channels).
#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/module/ModuleData.h"
#include "audio/module/ModuleReader.h"
#include "core/io/Stream.h"

namespace {

// Amiga periods of the notes 9 .. 104 (note = 9 + index).
constexpr uint16_t kModPeriods[96] = {
    4064, 3840, 3624, 3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152,
    2032, 1920, 1812, 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076,
    1016, 960,  906,  856,  808,  762,  720,  678,  640,  604,  570,  538,
    508,  480,  453,  428,  404,  381,  360,  339,  320,  302,  285,  269,
    254,  240,  226,  214,  202,  190,  180,  170,  160,  151,  143,  135,
    127,  120,  113,  107,  101,  95,   90,   85,   80,   75,   71,   67,
    63,   60,   56,   53,   50,   47,   45,   42,   40,   37,   35,   33,
    31,   30,   28,   26,   25,   23,   22,   21,   20,   18,   17,   16,
};
constexpr int32_t kModFirstPeriodNote = 9;
// A cell's period is 12 bits, so every value 0..4095 has an entry.
constexpr int32_t kModPeriodCount = 4096;

// Wraps the array in a struct because a constexpr function can return a struct by value but not a
// plain array.
struct ModPeriodNotes {
    uint8_t notes[kModPeriodCount];
};

// The table falls, so as the period falls the nearest entry moves on; it
// moves only to a strictly nearer entry, which keeps the first one on a tie.
constexpr int32_t ModPeriodDistance(int32_t period, int32_t index)
{
    return period > kModPeriods[index] ? period - kModPeriods[index] : kModPeriods[index] - period;
}

// Walks the periods downwards while nearest moves forward through the table, so one pass fills the
// lookup. At period 441 the distance is 12 to 453 (index 38) and 13 to 428, so the note stays 47;
// at 440 it is 13 against 12, so nearest moves to index 39 and the note is 48.
constexpr ModPeriodNotes BuildModPeriodNotes()
{
    ModPeriodNotes table{};
    // Period 0 marks a cell without a note. The loop stops at 1, so this entry is not overwritten.
    table.notes[0] = kModuleNoteNone;
    int32_t nearest = 0;
    for (int32_t period = kModPeriodCount - 1; period >= 1; --period) {
        // The bound of 96 stops the search at the last entry, so periods below 16 still give note
        // 104.
        while (nearest + 1 < 96 && ModPeriodDistance(period, nearest + 1) < ModPeriodDistance(period, nearest))
            ++nearest;
        table.notes[period] = uint8_t(kModFirstPeriodNote + nearest);
    }
    return table;
}

constexpr ModPeriodNotes kModPeriodNotes = BuildModPeriodNotes();
static_assert(kModPeriodNotes.notes[428] == 48 && kModPeriodNotes.notes[856] == 36);
static_assert(kModPeriodNotes.notes[4095] == 9 && kModPeriodNotes.notes[1] == 104);
static_assert(kModPeriodNotes.notes[441] == 47 && kModPeriodNotes.notes[440] == 48);
static_assert(kModPeriodNotes.notes[19] == 101 && kModPeriodNotes.notes[24] == 97);  // ties: the first entry

// Layout of the 31-sample form; the 15-sample form has the same fields with
// 15 headers, so everything after them sits 480 bytes earlier.
constexpr int32_t kModTitleBytes = 20;
constexpr int32_t kModSampleHeaderBytes = 30;
// 20 title bytes, 31 headers of 30 bytes, the song length, the restart byte and 128 orders: 20 +
// 930 + 2 + 128 = 1080. With 15 headers the same sum gives 600.
constexpr int32_t kModSignatureAt = 1080;
constexpr int32_t kModHeaderBytes = 1084;
constexpr int32_t kModOldHeaderBytes = 600;
constexpr int32_t kModOrderBytes = 128;
constexpr int32_t kModCellBytes = 4;

struct ModLayout {
    int32_t sampleCount;
    int32_t songLengthAt;                        // then the ignored restart byte, then the orders
};
constexpr ModLayout kModLayout31 = {31, 950};
constexpr ModLayout kModLayout15 = {15, 470};
static_assert(kModLayout31.songLengthAt + 2 + kModOrderBytes == kModSignatureAt);
static_assert(kModLayout15.songLengthAt + 2 + kModOrderBytes == kModOldHeaderBytes);

// The channel count a signature gives, or 0 for none: the 96 signatures in
// their search order.
int32_t ModSignatureChannels(const uint8_t* tag)
{
    static constexpr const char* kFixed[] = {"M.K.", "M!K!", "M&K!"};
    for (const char* signature : kFixed)
        if (std::memcmp(tag, signature, 4) == 0)
            return 4;
    if (std::memcmp(tag, "OKTA", 4) == 0 || std::memcmp(tag, "OCTA", 4) == 0)
        return 8;
    static constexpr const char* kDigitPrefixes[] = {"FLT", "TDZ"};
    // The digit after the prefix is the count itself, so "FLT8" gives 8. A 0 there does not match
    // and falls through to the later tests.
    for (const char* prefix : kDigitPrefixes)
        if (std::memcmp(tag, prefix, 3) == 0 && tag[3] >= '1' && tag[3] <= '9')
            return tag[3] - '0';
    if (tag[0] >= '1' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0)
        return tag[0] - '0';
    if (tag[0] >= '0' && tag[0] <= '9' && tag[1] >= '0' && tag[1] <= '9' && tag[2] == 'C' &&
        (tag[3] == 'H' || tag[3] == 'N')) {
        const int32_t channels = (tag[0] - '0') * 10 + (tag[1] - '0');
        // "16CH" gives 16, while "00CH" and "33CH" fall through to 0, which LoadMod takes as the
        // 15-sample form.
        if (channels >= 1 && channels <= 32)
            return channels;
    }
    return 0;
}

// Unpacks four bytes whose fields are split across nibbles. For 11 AC 2C 20 (hex) the period is
// 0x1AC = 428, so the note is 48; the instrument is 0x10 | 0x2 = 18, the effect 0xC and the
// parameter 0x20.
PatternCell ModCell(const uint8_t* bytes)
{
    PatternCell cell;
    cell.note = kModPeriodNotes.notes[(bytes[0] & 0x0F) << 8 | bytes[1]];
    cell.instrument = uint8_t((bytes[0] & 0xF0) | bytes[2] >> 4);
    cell.effect = bytes[2] & 0x0F;
    cell.parameter = bytes[3];
    if (cell.parameter == 0) {
        // Without a parameter these slides do nothing; the combined slides
        // keep their portamento or vibrato.
        if (cell.effect == kModuleEffectPortamentoUp || cell.effect == kModuleEffectPortamentoDown ||
            cell.effect == kModuleEffectVolumeSlide)
            cell.effect = kModuleEffectArpeggio;
        else if (cell.effect == kModuleEffectTonePortamentoSlide)
            cell.effect = kModuleEffectTonePortamento;
        else if (cell.effect == kModuleEffectVibratoSlide)
            cell.effect = kModuleEffectVibrato;
    }
    return cell;
}

// Reads one pattern at a time as a block of rows x channels x 4 bytes into a shared buffer. Unlike
// a short sample, a pattern that cannot be read in full fails the load.
bool ModReadPatterns(ModuleReader& reader, ModuleData& module, int32_t count)
{
    const int32_t channels = module.channelCount;
    Array<uint8_t> bytes;
    if (!bytes.SetCount(kModulePatternRows * channels * kModCellBytes))
        return false;
    for (int32_t p = 0; p < count; ++p) {
        if (!reader.Read(bytes.items, bytes.count) || !reader.AddPattern(module, kModulePatternRows, channels))
            return false;
        // The pattern just added is the last one. File cells and pattern cells run in the same
        // order, so one flat index covers rows and channels.
        PatternCell* cells = module.patterns.Last().cells.items;
        for (int32_t i = 0; i < kModulePatternRows * channels; ++i)
            cells[i] = ModCell(bytes.items + i * kModCellBytes);
    }
    return true;
}

// One instrument per header; sample data follows the patterns in header order.
bool ModReadSamples(ModuleReader& reader, ModuleData& module, const uint8_t* headers, int32_t headerCount)
{
    Array<uint8_t> bytes;
    // Both forms end up with 31 instruments; for the 15-sample form the last 16 are added empty.
    for (int32_t i = 0; i < 31; ++i) {
        ModuleInstrument instrument;
        if (i >= headerCount) {
            if (module.instruments.Add(std::move(instrument)) < 0)
                return false;
            continue;
        }
        const uint8_t* header = headers + i * kModSampleHeaderBytes;
        instrument.name = ModuleText(header, 22);
        // Lengths and loop positions are big-endian counts of 16-bit words, so they are doubled
        // below to get 8-bit samples. The largest, 65535 words, gives 131070 bytes.
        const int32_t words = int32_t(ModuleBe16(header + 22));
        const int32_t loopStart = int32_t(ModuleBe16(header + 26));
        const int32_t loopWords = int32_t(ModuleBe16(header + 28));
        if (words > 0) {
            // A short sample at the end of the file plays what is there and zeros.
            if (!bytes.SetCount(words * 2))
                return false;
            // The buffer is reused from sample to sample, so without this a short read would leave
            // the previous sample's bytes in the tail.
            std::memset(bytes.items, 0, size_t(bytes.count));
            int32_t got = 0;
            // Reads from the stream directly because a short count is accepted here: got is not
            // compared with the size. Only a failed read ends the load.
            if (!reader.GetStream().Read(bytes.items, bytes.count, got))
                return false;
            AudioSampleInfo info;
            info.sampleRate = 8363;
            info.bits = 8;
            info.length = words * 2;
            info.loopStart = loopStart * 2;
            info.loopEnd = (loopStart + loopWords) * 2;
            // A loop of 0 or 1 words means no loop. Start 100 with 50 words loops from sample 200
            // to 300.
            info.loopMode = loopWords > 1 ? kAudioLoopForward : kAudioLoopNone;
            Ref<AudioSample> sound(new AudioSample);
            if (!sound->SetData(info, bytes.items, bytes.count, 0, true) || !sound->Prepare())
                return false;
            ModuleSample sample;
            sample.name = instrument.name;
            sample.sound = sound;
            sample.volume = ModuleVolume(header[25]);
            // The low nibble is a signed 4-bit value; moving it to the top of the byte keeps its
            // sign and scales it by 16. So 7 becomes 112, 8 becomes -128 and 15 becomes -16.
            sample.finetune = int8_t(uint8_t(header[24] << 4));
            // The index is taken before the sample is added, so it names the slot the sample is
            // about to get. Swapping the two calls would make it point one past.
            if (instrument.samples.Add(uint16_t(module.samples.count)) < 0 ||
                module.samples.Add(std::move(sample)) < 0)
                return false;
        }
        // A header with length 0 still adds its instrument, with a name and no sample, so
        // instrument numbers keep matching header positions.
        if (module.instruments.Add(std::move(instrument)) < 0)
            return false;
    }
    return true;
}

}  // namespace

// Reads in file order: header, patterns, sample data. Each step starts where the one before left
// the stream, so none can be moved. A false return leaves the members set so far as they are.
bool ModuleData::LoadMod(Stream& stream, int32_t mode)
{
    Clear();
    ModuleReader reader(stream);
    uint8_t header[kModHeaderBytes];
    // The longer header is read first because the signature sits near its end. A complete
    // 15-sample file also has this many bytes: 600 of header plus at least one pattern of 1024.
    if (!reader.Read(header, kModHeaderBytes))
        return false;
    ModLayout layout = kModLayout31;
    channelCount = ModSignatureChannels(header + kModSignatureAt);
    playbackMode = mode != kModuleModeOwn ? mode : kModuleModeMod;
    if (channelCount == 0) {
        layout = kModLayout15;
        channelCount = 4;
        playbackMode = mode != kModuleModeOwn ? mode : kModuleModeSoundtracker;
        // Reading again from the start leaves the stream right after byte 600, where the older
        // form's patterns begin.
        if (!stream.Rewind() || !reader.Read(header, kModOldHeaderBytes))
            return false;
    }
    for (int32_t c = 0; c < channelCount; ++c) {
        // Gives the left, right, right, left order of the Amiga's voices, repeated for every four
        // channels. In XM mode the channels start in the centre instead.
        static constexpr uint8_t kAmigaPanning[4] = {48, 208, 208, 48};
        if (channelPanning.Add(playbackMode == kModuleModeXm ? 128 : kAmigaPanning[c & 3]) < 0 ||
            channelInstruments.Add(uint8_t(c % layout.sampleCount)) < 0)
            return false;
    }
    const uint8_t* orderBytes = header + layout.songLengthAt + 2;
    int32_t patternCount = 0;
    // Scans the whole order table, not just songLength entries, since the file holds patterns up
    // to the highest number named anywhere in it. If that is 9, ten patterns are read; a count too
    // low would make the sample data start inside a pattern.
    for (int32_t i = 0; i < kModOrderBytes; ++i) {
        if (orders.Add(orderBytes[i]) < 0)
            return false;
        patternCount = std::max(patternCount, orderBytes[i] + 1);
    }
    songLength = header[layout.songLengthAt];
    restartOrder = 0;
    if (!ModReadPatterns(reader, *this, patternCount))
        return false;
    title = ModuleText(header, kModTitleBytes);
    trackerName = "Unknown (Amiga Module)";
    if (!ModReadSamples(reader, *this, header + kModTitleBytes, layout.sampleCount))
        return false;
    format = kModuleFormatMod;
    amigaPeriods = 1;
    FindSubsongs();
    return true;
}
