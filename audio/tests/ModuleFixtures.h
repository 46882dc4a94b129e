/*
 * Builds complete MOD, S3M and XM files in memory from plain descriptions. A test fills in or
 * alters the fields of ModFile, S3mFile or XmFile and calls Build, which appends the records in
 * file order with the Put helpers. Counts, sizes and indices are mostly written as given, so a
 * description can also produce a damaged file. The song functions at the end return ready
 * descriptions with edge cases in them, and CountingStream hands the bytes to a loader while
 * recording rewinds and reads.
 */
#pragma once
// Tracker module files written byte by byte for the module tests and the
// benchmark: MOD (31 or 15 samples), S3M and XM, each from a plain
// description, and a stream that counts what is read of it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/io/Stream.h"

namespace ModuleTest {

using Bytes = std::vector<uint8_t>;

// Little-endian. Bits above the low 16 are dropped, which Put32 relies on when it passes its whole
// value first.
inline void Put16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v);
    Put16(out, v >> 16);
}

// Big-endian, as the MOD header stores its word counts.
inline void PutBe16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// text in a field of size bytes, NUL-padded.
inline void PutField(Bytes& out, const std::string& text, size_t size)
{
    // Text longer than the field is cut at size and then has no terminating NUL.
    for (size_t i = 0; i < size; ++i)
        out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

// Overwrites two bytes that must already exist; used for pointers that are reserved first and
// known later.
inline void Set16(Bytes& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// S3M pointers count units of 16 bytes, so whatever they point to must start on such a boundary. A
// size that is already a multiple of 16 stays as it is.
inline void PadTo16(Bytes& out)
{
    while (out.size() % 16 != 0)
        out.push_back(0);
}

// ---- MOD ----

struct ModSample {
    std::string name;
    // Counts 2-byte words, as do the loop fields: 100 words make 200 bytes of data.
    uint16_t words = 0;
    uint8_t finetune = 0;
    uint8_t volume = 64;
    uint16_t loopStart = 0;
    uint16_t loopWords = 0;
};

// Periods of one octave (C-2 .. B-2 in ProTracker's naming).
inline constexpr uint16_t kModFixturePeriods[12] = {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226};

// The instrument number is split over two bytes around the 12-bit period. Period 0xFFF, instrument
// 17, effect 5 gives 1F FF 15 00. The effect must stay below 16, or it runs into the low half of
// the instrument number.
inline std::array<uint8_t, 4> ModCell(uint32_t period, uint32_t instrument, uint32_t effect, uint32_t parameter)
{
    return {uint8_t((instrument & 0xF0) | (period >> 8 & 0x0F)), uint8_t(period), uint8_t((instrument & 0x0F) << 4 | effect),
            uint8_t(parameter)};
}

struct ModFile {
    std::string title = "mod fixture";
    std::string signature = "M.K.";              // empty: the 15-sample form
    // Sets only how many cells Build writes per row. The signature is not derived from it, so
    // change both together.
    int32_t channels = 4;
    std::vector<ModSample> samples;              // up to 31 (15)
    uint8_t songLength = 1;
    std::vector<uint8_t> orders = {0};           // padded to 128 with 0
    // Per pattern, 64 x channels cells; missing cells are zero.
    std::vector<std::vector<std::array<uint8_t, 4>>> patterns;
    int32_t cutSampleBytes = 0;                  // bytes dropped from the end of the file

    // The header takes 1084 bytes with 31 slots and the signature, 20 + 31 * 30 + 130 + 4, and 600
    // with 15 slots and none.
    int32_t SampleSlots() const { return signature.empty() ? 15 : 31; }

    Bytes Build() const
    {
        Bytes out;
        PutField(out, title, 20);
        for (int32_t i = 0; i < SampleSlots(); ++i) {
            // Unused slots still need a record of 30 bytes; the default has no data and volume 64.
            const ModSample s = i < int32_t(samples.size()) ? samples[size_t(i)] : ModSample{};
            PutField(out, s.name, 22);
            PutBe16(out, s.words);
            out.push_back(s.finetune);
            out.push_back(s.volume);
            PutBe16(out, s.loopStart);
            PutBe16(out, s.loopWords);
        }
        out.push_back(songLength);
        out.push_back(127);
        // The table always has 128 entries, whatever songLength says.
        for (size_t i = 0; i < 128; ++i)
            out.push_back(i < orders.size() ? orders[i] : 0);
        if (!signature.empty())
            PutField(out, signature, 4);
        for (const auto& pattern : patterns)
            for (size_t i = 0; i < size_t(64 * channels); ++i) {
                // Each pattern fills its full size, 1024 bytes for four channels, because a reader
                // finds the next pattern and the sample data by size alone. Cells beyond that are
                // not written.
                const std::array<uint8_t, 4> cell = i < pattern.size() ? pattern[i] : std::array<uint8_t, 4>{};
                out.insert(out.end(), cell.begin(), cell.end());
            }
        // Sample data follows in slot order without any pointers. The bytes are 1, 8, 15 and so
        // on, wrapping at 256 (253 is followed by 4), so a test can compute any of them.
        for (const ModSample& s : samples)
            for (uint32_t i = 0; i < uint32_t(s.words) * 2; ++i)
                out.push_back(uint8_t(i * 7 + 1));
        // Must not be more than the file's size, since the subtraction is unsigned. A cut larger
        // than the sample data reaches into the patterns.
        out.resize(out.size() - size_t(cutSampleBytes));
        return out;
    }
};

// ---- S3M ----

struct S3mEntry {
    // From 0 to 63; Pack leaves out entries on other rows.
    int32_t row;
    // From 0 to 31, since the bits above hold the flags in the packed byte.
    int32_t channel;
    int32_t note = -1;                           // -1: no note and instrument
    uint8_t instrument = 0;
    int32_t volume = -1;                         // -1: none
    int32_t effect = -1;                         // letter number (1 = A); -1: none
    uint8_t parameter = 0;
};

struct S3mInstrument {
    uint8_t type = 1;
    std::string fileName = "smp.raw";
    std::string name = "s3m sample";
    Bytes data;                                  // written as given
    uint32_t length = 0;                         // frames; 0: from data
    uint32_t loopBegin = 0;
    uint32_t loopEnd = 0;
    uint8_t volume = 48;
    uint8_t flags = 0;                           // 1 loop, 4 16-bit
    uint32_t middleCRate = 8363;
    bool signedTag = true;                       // "SCRS"
};

struct S3mFile {
    std::string title = "s3m fixture";
    std::vector<uint8_t> orders = {0};
    // The first four channels get 0, 1, 10 and 11, two on the left and two on the right; 255 marks
    // the others as unused.
    std::array<uint8_t, 32> channelSettings = [] {
        std::array<uint8_t, 32> settings{};
        settings.fill(255);
        for (uint8_t c = 0; c < 4; ++c)
            settings[c] = c < 2 ? c : uint8_t(8 + c);
        return settings;
    }();
    uint16_t flags = 0;
    uint16_t version = 0x1320;
    uint16_t sampleFormat = 2;
    uint8_t globalVolume = 64;
    uint8_t speed = 6;
    uint8_t tempo = 125;
    bool panningBytes = false;
    std::array<uint8_t, 32> panning{};
    std::vector<S3mInstrument> instruments;
    std::vector<std::vector<S3mEntry>> patterns;
    std::vector<Bytes> rawPatterns;              // replaces patterns[i] when not empty (packed bytes, no length)

    // Writes each row as its entries, in list order, followed by a 0 byte, so an empty pattern
    // packs to 64 zeros. Row 0, channel 0, note 0x40, instrument 1, volume 64, effect 1, parameter
    // 4 becomes E0 40 01 40 01 04.
    static Bytes Pack(const std::vector<S3mEntry>& entries)
    {
        Bytes out;
        for (int32_t row = 0; row < 64; ++row) {
            for (const S3mEntry& e : entries) {
                if (e.row != row)
                    continue;
                // Channel number and flags share this byte. An entry on channel 0 needs a note, a
                // volume or an effect, because with none of them the byte is 0 and reads as the
                // end of the row.
                uint8_t what = uint8_t(e.channel);
                what |= e.note >= 0 ? 0x20 : 0;
                what |= e.volume >= 0 ? 0x40 : 0;
                what |= e.effect >= 0 ? 0x80 : 0;
                out.push_back(what);
                if (e.note >= 0) {
                    out.push_back(uint8_t(e.note));
                    out.push_back(e.instrument);
                }
                if (e.volume >= 0)
                    out.push_back(uint8_t(e.volume));
                if (e.effect >= 0) {
                    out.push_back(uint8_t(e.effect));
                    out.push_back(e.parameter);
                }
            }
            out.push_back(0);
        }
        return out;
    }

    Bytes Build() const
    {
        // An index past the end of patterns must have non-empty raw bytes, because the fallback
        // below packs patterns[p].
        const size_t patternCount = std::max(patterns.size(), rawPatterns.size());
        Bytes out;
        PutField(out, title, 28);
        out.push_back(0x1A);
        out.push_back(16);
        Put16(out, 0);
        Put16(out, uint32_t(orders.size()));
        Put16(out, uint32_t(instruments.size()));
        Put16(out, uint32_t(patternCount));
        Put16(out, flags);
        Put16(out, version);
        Put16(out, sampleFormat);
        PutField(out, "SCRM", 4);
        out.push_back(globalVolume);
        out.push_back(speed);
        out.push_back(tempo);
        out.push_back(0xB0);
        out.push_back(0);
        out.push_back(panningBytes ? 0xFC : 0);
        PutField(out, "", 10);
        out.insert(out.end(), channelSettings.begin(), channelSettings.end());
        out.insert(out.end(), orders.begin(), orders.end());
        const size_t instrumentPointers = out.size();
        // Reserve both pointer tables now; their values are known only once the records behind
        // them have a place. With four orders the tables start at byte 100.
        out.resize(out.size() + 2 * instruments.size() + 2 * patternCount);
        const size_t patternPointers = instrumentPointers + 2 * instruments.size();
        if (panningBytes)
            out.insert(out.end(), panning.begin(), panning.end());
        std::vector<size_t> headerAt;
        // Headers are placed before patterns and sample data but stay blank until the data has an
        // address. In S3mSongFile the tables and panning end at byte 140, so the first header
        // starts at 144, pointer 9, and the second at 224, pointer 14.
        for (size_t i = 0; i < instruments.size(); ++i) {
            PadTo16(out);
            headerAt.push_back(out.size());
            Set16(out, instrumentPointers + 2 * i, uint32_t(out.size() / 16));
            out.resize(out.size() + 80);
        }
        for (size_t p = 0; p < patternCount; ++p) {
            PadTo16(out);
            Set16(out, patternPointers + 2 * p, uint32_t(out.size() / 16));
            const Bytes packed = p < rawPatterns.size() && !rawPatterns[p].empty() ? rawPatterns[p] : Pack(patterns[p]);
            // The stored length includes its own two bytes.
            Put16(out, uint32_t(packed.size() + 2));
            out.insert(out.end(), packed.begin(), packed.end());
        }
        for (size_t i = 0; i < instruments.size(); ++i) {
            const S3mInstrument& s = instruments[i];
            PadTo16(out);
            const uint32_t dataAt = uint32_t(out.size() / 16);
            out.insert(out.end(), s.data.begin(), s.data.end());
            // The fields below must add up to exactly the 80 bytes reserved above, or the copy at
            // the end overwrites what follows the header.
            Bytes h;
            h.push_back(s.type);
            PutField(h, s.fileName, 12);
            // The data pointer has 24 bits with the high byte first and the low word after it:
            // 0x12345 is written as 01 45 23.
            h.push_back(uint8_t(dataAt >> 16));
            Put16(h, dataAt & 0xFFFF);
            // The length counts frames, not bytes: 400 bytes of 16-bit data give 200.
            const uint32_t frameBytes = (s.flags & 4) ? 2 : 1;
            Put32(h, s.length != 0 ? s.length : uint32_t(s.data.size()) / frameBytes);
            Put32(h, s.loopBegin);
            Put32(h, s.loopEnd);
            h.push_back(s.volume);
            h.push_back(0);
            h.push_back(0);
            h.push_back(s.flags);
            Put32(h, s.middleCRate);
            PutField(h, "", 12);
            PutField(h, s.name, 28);
            PutField(h, s.signedTag ? "SCRS" : "XXXX", 4);
            std::copy(h.begin(), h.end(), out.begin() + std::ptrdiff_t(headerAt[i]));
        }
        return out;
    }
};

// ---- XM ----

struct XmEnvelope {
    std::vector<std::pair<uint16_t, uint16_t>> points;   // written as given, at most 12 in the record
    // Not derived from points, so it must be set along with them.
    uint8_t count = 0;                                    // the stored count (may exceed 12)
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t type = 0;
};

struct XmSample {
    std::string name = "xm sample";
    // Absolute sample values; Build turns them into deltas. Without wide only the low 8 bits
    // survive, so keep them within -128..127.
    std::vector<int16_t> values;                 // written as deltas, 8 or 16 bits
    bool wide = false;
    // Build converts the loop fields to bytes, so a test gives the same numbers for 8-bit and
    // 16-bit samples.
    uint32_t loopStart = 0;                      // frames
    uint32_t loopLength = 0;
    uint8_t loopType = 0;                        // 1 forward, 2 ping-pong
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    uint32_t statedLength = 0;                   // bytes; 0: from values
};

struct XmInstrument {
    std::string name = "xm instrument";
    std::vector<XmSample> samples;
    // One sample index for each of the 96 notes.
    std::array<uint8_t, 96> keyMap{};
    XmEnvelope volume;
    XmEnvelope panning;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;
    // A size given here changes the stored number and also leaves out the 22 filler bytes, so with
    // samples the record is 241 bytes long whatever size it states.
    int64_t headerSize = -1;                     // -1: the usual 263 (29 without samples)
};

struct XmPattern {
    uint16_t rows = 64;
    Bytes packed;
};

struct XmFile {
    std::string title = "xm fixture";
    std::string tracker = "FastTracker v2.00";
    uint16_t songLength = 1;
    uint16_t restart = 0;
    uint16_t channels = 4;
    uint16_t flags = 1;
    uint16_t speed = 6;
    uint16_t tempo = 125;
    std::vector<uint8_t> orders = {0};
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
    int32_t statedPatterns = -1;                 // -1: patterns.size()

    // Always 12 pairs, 48 bytes, because the fields behind them have fixed places. Further points
    // are not written.
    static void PutEnvelopePoints(Bytes& out, const XmEnvelope& e)
    {
        for (size_t i = 0; i < 12; ++i) {
            Put16(out, i < e.points.size() ? e.points[i].first : 0);
            Put16(out, i < e.points.size() ? e.points[i].second : 0);
        }
    }

    Bytes Build() const
    {
        Bytes out;
        PutField(out, "Extended Module: ", 17);
        PutField(out, title, 20);
        out.push_back(0x1A);
        PutField(out, tracker, 20);
        Put16(out, 0x0104);
        // The header size counts from its own first byte: 4 + 8 * 2 + 256 = 276. The patterns
        // therefore begin at byte 60 + 276 = 336.
        Put32(out, 276);
        Put16(out, songLength);
        Put16(out, restart);
        Put16(out, channels);
        Put16(out, uint32_t(statedPatterns >= 0 ? statedPatterns : int32_t(patterns.size())));
        Put16(out, uint32_t(instruments.size()));
        Put16(out, flags);
        Put16(out, speed);
        Put16(out, tempo);
        for (size_t i = 0; i < 256; ++i)
            out.push_back(i < orders.size() ? orders[i] : 0);
        for (const XmPattern& p : patterns) {
            // The pattern header also counts its own size field: 4 + 1 + 2 + 2 = 9.
            Put32(out, 9);
            out.push_back(0);
            Put16(out, p.rows);
            Put16(out, uint32_t(p.packed.size()));
            out.insert(out.end(), p.packed.begin(), p.packed.end());
        }
        for (const XmInstrument& in : instruments) {
            const bool hasSamples = !in.samples.empty();
            // 29 is the part up to the sample count, 4 + 22 + 1 + 2. With samples, the sample
            // header size, key map, envelopes, settings and filler bring it to 263.
            Put32(out, uint32_t(in.headerSize >= 0 ? in.headerSize : hasSamples ? 263 : 29));
            PutField(out, in.name, 22);
            out.push_back(0);
            Put16(out, uint32_t(in.samples.size()));
            // An instrument without samples ends here, with no key map or envelopes.
            if (!hasSamples)
                continue;
            // Size of one sample header as written below: 3 * 4 + 6 + 22.
            Put32(out, 40);
            out.insert(out.end(), in.keyMap.begin(), in.keyMap.end());
            PutEnvelopePoints(out, in.volume);
            PutEnvelopePoints(out, in.panning);
            out.push_back(in.volume.count);
            out.push_back(in.panning.count);
            for (const XmEnvelope* e : {&in.volume, &in.panning}) {
                out.push_back(e->sustain);
                out.push_back(e->loopStart);
                out.push_back(e->loopEnd);
            }
            out.push_back(in.volume.type);
            out.push_back(in.panning.type);
            out.push_back(in.vibratoType);
            out.push_back(in.vibratoSweep);
            out.push_back(in.vibratoDepth);
            out.push_back(in.vibratoRate);
            Put16(out, in.fadeout);
            if (in.headerSize < 0)
                PutField(out, "", 22);
            // The headers of all samples in the instrument come first and their data after them,
            // hence two loops over the same list.
            for (const XmSample& s : in.samples) {
                const uint32_t unit = s.wide ? 2 : 1;
                // A stated length changes only this field; the data below keeps its real size, so
                // the two can disagree on purpose.
                Put32(out, s.statedLength != 0 ? s.statedLength : uint32_t(s.values.size()) * unit);
                Put32(out, s.loopStart * unit);
                Put32(out, s.loopLength * unit);
                out.push_back(s.volume);
                out.push_back(uint8_t(s.finetune));
                // 16 marks 16-bit data and must agree with the width used for the deltas below.
                out.push_back(uint8_t(s.loopType | (s.wide ? 16 : 0)));
                out.push_back(s.panning);
                out.push_back(uint8_t(s.relativeNote));
                out.push_back(0);
                PutField(out, s.name, 22);
            }
            for (const XmSample& s : in.samples) {
                // Deltas start again from 0 for each sample.
                int32_t previous = 0;
                for (int16_t v : s.values) {
                    // Differences may leave the sample's range and wrap: 32767 to -32768 is
                    // -65535, stored as 1. A reader adding in 16 bits gets back to -32768; the
                    // 8-bit step from 127 to -128 is stored as 1 in the same way.
                    const uint32_t delta = uint32_t(v - previous);
                    previous = v;
                    if (s.wide)
                        Put16(out, delta);
                    else
                        out.push_back(uint8_t(delta));
                }
            }
        }
        return out;
    }
};

// ---- The songs the tests, the oracle comparison and the fuzz seeds share ----

// Two patterns: periods, effects without parameters, a jump; three samples
// (a looping one, an empty one, one with a loop of one word).
inline ModFile ModSongFile()
{
    ModFile file;
    // The last sample has volume 70, above the usual maximum of 64.
    file.samples = {{"lead", 100, 8, 64, 10, 40}, {"empty", 0}, {"one word loop", 50, 7, 70, 0, 1}};
    file.songLength = 2;
    file.orders = {0, 1};
    file.patterns.resize(2);
    // Cells are numbered row by row, so these four fill row 0 and the two added next start row 1.
    // Instruments 17 and 31 do not fit in four bits, so both halves of the number matter.
    file.patterns[0] = {ModCell(428, 1, 0, 0), ModCell(856, 3, 1, 0), ModCell(0xFFF, 17, 5, 0), ModCell(0, 0, 6, 0)};
    file.patterns[0].push_back(ModCell(113, 2, 10, 0));
    file.patterns[0].push_back(ModCell(1, 31, 2, 4));
    // Effect 0xB jumps to order 0, so the song repeats after its second order.
    file.patterns[1] = {ModCell(4064, 0, 0xB, 0)};
    return file;
}

// Two patterns over orders 0, 254, 1, 255; notes in channels 0 and 1 of
// four; an unsigned looping 8-bit sample and a 16-bit one.
inline S3mFile S3mSongFile()
{
    S3mFile file;
    file.orders = {0, 254, 1, 255};
    file.panningBytes = true;
    // 0x20 marks the entry as set, and the low four bits times 17 give the position: 3 * 17 = 51,
    // 15 * 17 = 255.
    file.panning[1] = 0x20 | 3;              // 51
    file.panning[2] = 0x2F;                  // 255, but dropped with channel 2
    S3mInstrument bass;
    bass.name = "bass";
    bass.fileName = "BASS.RAW";
    // A ramp from 0x80 to 0x8F, repeated; read as unsigned data it runs from 0 to 15 above the
    // centre. The loop from 100 to 250 lies within the 300 frames.
    for (int32_t i = 0; i < 300; ++i)
        bass.data.push_back(uint8_t(0x80 + (i & 15)));
    bass.loopBegin = 100;
    bass.loopEnd = 250;
    bass.flags = 1;
    bass.volume = 48;
    bass.middleCRate = 16726;
    S3mInstrument wide;
    wide.name = "wide";
    // Low byte first: each frame is 0x8000 + i, which is i once the unsigned centre is taken off.
    for (int32_t i = 0; i < 200; ++i) {
        wide.data.push_back(uint8_t(i));
        wide.data.push_back(0x80);
    }
    wide.flags = 4;
    wide.volume = 70;
    file.instruments = {bass, wide};
    // Fields run row, channel, note, instrument, volume, effect, parameter. Edge cases include
    // volumes 65 and 255, note 0x9F, whose low half is no semitone, an entry with an effect alone,
    // effect 255, and a note on channel 5, which the channel settings leave unused.
    file.patterns = {
        {{0, 0, 0x40, 1, 64, 1, 4}, {0, 1, 0x9F, 2, 65, 21, 0x80}, {1, 0, 254, 0, 255, 10, 3},
         {2, 1, 0x32, 1, 10, 21, 0x12}, {3, 0, -1, 0, -1, 13, 5}, {4, 5, 0x40, 1}},
        {{0, 1, 0x50, 2, -1, 255, 9}, {63, 0, 0x11, 1}},
    };
    return file;
}

// Pattern 0 with notes, pattern 1 without rows, pattern 2 empty with 64
// rows; an instrument with envelopes and two samples, one without.
inline XmFile XmSongFile()
{
    XmFile file;
    file.songLength = 3;
    // Past the end of the three orders.
    file.restart = 5;
    file.orders = {0, 1, 2};
    // A first byte with 0x80 set is a mask for the fields that follow: 1 note, 2 instrument, 4
    // volume, 8 effect, 16 parameter. Otherwise it is the note itself and the other four follow.
    // The seven cells fill row 0 and three channels of row 1; the rest of the 64 rows has no data.
    file.patterns = {
        {64, {49, 1, 0x40, 0x0F, 6,           // plain note: all five fields
              0x80,                           // empty cell
              97, 2, 0x10, 0x0C, 0x20,        // plain key-off
              0x83, 96, 1,                    // note and instrument
              0x98, 0x0B, 0x00,               // effect and parameter: jump to order 0
              0x81, 0,                        // note 0: none
              0x81, 98}},                     // note 98: none
        {0, {}},
        {64, {}},
    };
    XmInstrument lead;
    lead.name = "lead";
    // Even entries select the narrow sample and odd ones the wide sample, so both are in use.
    for (size_t i = 0; i < 96; ++i)
        lead.keyMap[i] = uint8_t(i % 2);
    // The ticks run 0, 20, 10, 30, so the third point goes backwards. Then come count 4, sustain
    // 1, loop 1 to 3 and type 7; the panning points are out of order too.
    lead.volume = {{{0, 64}, {20, 32}, {10, 48}, {30, 0}}, 4, 1, 1, 3, 7};
    lead.panning = {{{5, 10}, {0, 20}, {5, 30}}, 3, 0, 0, 0, 1};
    lead.vibratoType = 7;
    lead.vibratoSweep = 9;
    lead.vibratoDepth = 20;
    lead.vibratoRate = 70;
    lead.fadeout = 5000;
    XmSample narrow;
    narrow.name = "narrow";
    // Contains the step from 127 to -128, which wraps in the 8-bit deltas. With the ramp there are
    // 40 frames, and the loop covers 8 to 24.
    narrow.values = {0, 10, 20, 127, -128, -1, 5, 100};
    for (int16_t i = 0; i < 32; ++i)
        narrow.values.push_back(int16_t(i * 3 - 40));
    narrow.loopStart = 8;
    narrow.loopLength = 16;
    narrow.loopType = 1;
    narrow.volume = 32;
    narrow.finetune = -16;
    narrow.panning = 200;
    narrow.relativeNote = -12;
    XmSample wide;
    wide.name = "wide";
    wide.wide = true;
    // Covers both 16-bit extremes next to each other. The 30 frames take 60 bytes, and the loop
    // start 4 and length 10 are stored as 8 and 20.
    wide.values = {0, 1000, 32767, -32768, -5};
    for (int16_t i = 0; i < 25; ++i)
        wide.values.push_back(int16_t(i * 100));
    wide.loopStart = 4;
    wide.loopLength = 10;
    wide.loopType = 2;
    lead.samples = {narrow, wide};
    XmInstrument silent;
    silent.name = "silent";
    file.instruments = {lead, silent};
    return file;
}

// A readable stream over bytes that counts rewinds and how often each byte
// was read; seeking can be switched off.
class CountingStream : public Stream {
public:
    // reads_ takes its size from bytes_ after the move, so bytes_ must stay declared before
    // reads_.
    explicit CountingStream(Bytes bytes, bool seekable = true)
        : bytes_(std::move(bytes)), reads_(bytes_.size(), 0), seekable_(seekable)
    {
    }
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // The position can lie past the end after a Seek; limiting it first keeps the unsigned
        // subtraction from wrapping, and such a read transfers 0 bytes. Reaching the end is not a
        // failure: the result is true and transferred tells how much came.
        const size_t n = std::min(size_t(size), bytes_.size() - std::min(position_, bytes_.size()));
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + position_, n);
        for (size_t i = 0; i < n; ++i)
            ++reads_[position_ + i];
        position_ += n;
        transferred = int32_t(n);
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead | (seekable_ ? CapSeek : 0); }
    bool Rewind() override
    {
        // Counted before the attempt, so a rewind that fails is included.
        ++rewinds;
        return Stream::Rewind();
    }
    bool Seek(int64_t offset, int32_t origin) override
    {
        if (!seekable_)
            return false;
        // An origin other than start or current counts from the end. A target before byte 0 fails
        // and leaves the position alone, while one past the end is accepted.
        const int64_t base = origin == FromStart ? 0 : origin == FromCurrent ? int64_t(position_) : int64_t(bytes_.size());
        if (base + offset < 0)
            return false;
        position_ = size_t(base + offset);
        return true;
    }
    int64_t Tell() override { return seekable_ ? int64_t(position_) : -1; }
    int64_t Size() override { return seekable_ ? int64_t(bytes_.size()) : -1; }
    // A result of 1 means that no byte was read twice; an empty stream gives 0.
    int32_t MostReadsOfOneByte() const { return reads_.empty() ? 0 : *std::max_element(reads_.begin(), reads_.end()); }

    int32_t rewinds = 0;

private:
    Bytes bytes_;
    std::vector<int32_t> reads_;
    size_t position_ = 0;
    bool seekable_;
};

}  // namespace ModuleTest
