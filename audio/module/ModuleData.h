#pragma once
// ModuleData: one tracker module (MOD, S3M or XM) in the single form the
// module player reads. Every loader converts its format into XM-style cells
// with the XM effect numbering, so playback has one path with a few switches
// on the playback mode.
//
// Units: notes 0..95 in semitones (note 48 at a sample's middle-C rate plays
// at that rate); volumes 0..255 (a file's 0..64 through v * 255 >> 6);
// panning 0 (left) .. 255 (right), 128 the centre.
//
// Loading: Load dispatches to the format readers (ModuleLoadMod.cpp,
// ModuleLoadS3m.cpp, ModuleLoadXm.cpp). Each starts with Clear and ends with
// FindSubsongs; a failed load leaves format kModuleFormatNone and whatever was
// filled before the failure, and such a module must not be played. Nothing
// here logs.
//
// Limits against hostile files: the cells of all patterns together stay at or
// below kModuleMaxCells, sample data never claims more bytes than the stream
// still holds, and no skip goes backwards.
#include <cstdint>

#include "audio/mixer/AudioSample.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"

class BitSet;
class Stream;

// Formats, as Load takes them and as format holds them.
inline constexpr int32_t kModuleFormatDetect = 0;     // Load only: XM, the reserved code, S3M, MOD
inline constexpr int32_t kModuleFormatNone = 1;       // empty, or a failed load
inline constexpr int32_t kModuleFormatMod = 2;
inline constexpr int32_t kModuleFormatS3m = 3;
inline constexpr int32_t kModuleFormatXm = 4;
inline constexpr int32_t kModuleFormatReserved = 5;   // its reader clears and fails

// Playback modes: the player's switches between the formats' behaviours.
inline constexpr int32_t kModuleModeOwn = 0;          // Load and the readers: the format's own mode
inline constexpr int32_t kModuleModeCleared = 1;
inline constexpr int32_t kModuleModeSoundtracker = 2; // 15-sample MOD
inline constexpr int32_t kModuleModeMod = 3;
inline constexpr int32_t kModuleModeS3m = 4;
inline constexpr int32_t kModuleModeXm = 5;

inline constexpr uint8_t kModuleNoteKeyOff = 254;     // XM key-off, S3M note cut
inline constexpr uint8_t kModuleNoteNone = 255;
inline constexpr int32_t kModuleNoteCount = 96;
inline constexpr int32_t kModuleNoInstrument = 255;   // a channel's initial instrument: none
inline constexpr int32_t kModuleMaxCells = 4194304;   // all patterns together
inline constexpr int32_t kModulePatternRows = 64;     // MOD, S3M and the empty pattern

// Internal effect codes: the XM numbering, plus three codes only S3M input
// produces (kModuleEffectS3m*).
inline constexpr uint8_t kModuleEffectArpeggio = 0;
inline constexpr uint8_t kModuleEffectPortamentoUp = 1;
inline constexpr uint8_t kModuleEffectPortamentoDown = 2;
inline constexpr uint8_t kModuleEffectTonePortamento = 3;
inline constexpr uint8_t kModuleEffectVibrato = 4;
inline constexpr uint8_t kModuleEffectTonePortamentoSlide = 5;
inline constexpr uint8_t kModuleEffectVibratoSlide = 6;
inline constexpr uint8_t kModuleEffectTremolo = 7;
inline constexpr uint8_t kModuleEffectSetPanning = 8;
inline constexpr uint8_t kModuleEffectSampleOffset = 9;
inline constexpr uint8_t kModuleEffectVolumeSlide = 10;
inline constexpr uint8_t kModuleEffectPositionJump = 11;
inline constexpr uint8_t kModuleEffectSetVolume = 12;
inline constexpr uint8_t kModuleEffectPatternBreak = 13;
inline constexpr uint8_t kModuleEffectExtended = 14;
inline constexpr uint8_t kModuleEffectSetSpeedTempo = 15;
inline constexpr uint8_t kModuleEffectSetGlobalVolume = 16;
inline constexpr uint8_t kModuleEffectGlobalVolumeSlide = 17;
inline constexpr uint8_t kModuleEffectKeyOff = 20;
inline constexpr uint8_t kModuleEffectSetEnvelopePosition = 21;
inline constexpr uint8_t kModuleEffectPanningSlide = 25;
inline constexpr uint8_t kModuleEffectMultiRetrigger = 27;
inline constexpr uint8_t kModuleEffectS3mSetSpeed = 28;
inline constexpr uint8_t kModuleEffectTremor = 29;
inline constexpr uint8_t kModuleEffectS3mFineVibrato = 31;
inline constexpr uint8_t kModuleEffectExtraFinePortamento = 33;
inline constexpr uint8_t kModuleEffectS3mArpeggio = 127;

// One channel's entry in one row. Empty: note kModuleNoteNone, the rest 0.
struct PatternCell {
    uint8_t note = kModuleNoteNone;              // 0..95, kModuleNoteKeyOff or kModuleNoteNone
    uint8_t instrument = 0;                      // 1-based; 0 none
    uint8_t volume = 0;                          // XM volume column: 0x10..0x50 set 0..64, 0x60.. commands
    uint8_t effect = 0;                          // kModuleEffect*
    uint8_t parameter = 0;

    bool IsEmpty() const { return note == kModuleNoteNone && instrument == 0 && volume == 0 && effect == 0 && parameter == 0; }
};
static_assert(sizeof(PatternCell) == 5, "note, instrument, volume, effect, parameter");

// Rows of channelCount cells, stored row after row.
class Pattern {
public:
    bool Create(int32_t rows, int32_t channels); // rows x channels empty cells; false when storage fails
    PatternCell* Row(int32_t row) { return cells.items + int64_t(row) * channelCount; }
    const PatternCell* Row(int32_t row) const { return cells.items + int64_t(row) * channelCount; }
    bool IsEmpty() const;                        // no cell with content (also true without rows)
    bool FirstRowSetsSpeed() const;              // row 0 holds kModuleEffectSetSpeedTempo
    void KeepChannels(int32_t channels);         // cuts every row to its first channels (fewer only)
    // The position flow of this pattern when played at order from row: the
    // order to jump to (-1: the next order); row becomes the row to start the
    // next pattern at (-1: row 0). Pattern breaks give their row in BCD.
    // examined (when given) grows by the cells looked at.
    int32_t FindNextPosition(int32_t order, int32_t& row, int64_t* examined = nullptr) const;

    int32_t rowCount = 0;
    int32_t channelCount = 0;
    Array<PatternCell> cells;
};

struct EnvelopePoint {
    uint16_t tick;
    int16_t value;                               // 0..256 after Normalize
};
static_assert(sizeof(EnvelopePoint) == 4);

inline constexpr uint8_t kEnvelopeEnabled = 1;
inline constexpr uint8_t kEnvelopeSustain = 2;
inline constexpr uint8_t kEnvelopeLoop = 4;

struct Envelope {
    // After loading: loop and sustain flags only where their indices name
    // points, a loop over the whole envelope without the loop flag, values
    // times 4 within 0..256.
    void Normalize();
    // The value at tick: at a point its value, between points the line
    // between them; before the first point and after the last, the last
    // point's value; 0 without points.
    int32_t Evaluate(int32_t tick) const;

    Array<EnvelopePoint> points;
    uint16_t sustain = 0;                        // point indices
    uint16_t loopStart = 0;
    uint16_t loopEnd = 0;
    uint8_t flags = 0;                           // kEnvelope*
};

// One entry of the module's sample list.
struct ModuleSample {
    String name;
    Ref<AudioSample> sound;                      // null for an empty sample
    int32_t middleCRate = -1;                    // Hz; -1: none given (8363 then)
    uint8_t volume = 0;                          // 0..255
    int8_t finetune = 0;                         // 1/128 semitone
    int16_t panning = -1;                        // 0..255; -1 leaves the channel's panning
    int8_t relativeNote = 0;                     // semitones added to the played note (XM)
};

struct ModuleInstrument {
    String name;
    Array<uint16_t> samples;                     // indices into the module's sample list
    uint8_t keyMap[128] = {};                    // note -> index into samples
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    int16_t vibratoWaveform = 0;                 // 0..3
    int16_t vibratoDepth = 0;                    // 0..15
    int16_t vibratoSweep = 0;                    // ticks
    int16_t vibratoRate = 0;                     // 0..64
    int16_t fadeout = 0;                         // 0..4095
};

struct ModuleSubsong {
    int32_t number;
    int32_t startOrder;
};

class ModuleData : public RefCounted {
public:
    ModuleData() = default;

    // format: kModuleFormat* (Detect tries every reader, rewinding between
    // them; a stream that cannot rewind fails detection); mode: a playback
    // mode, or kModuleModeOwn for the format's own.
    bool Load(Stream& stream, int32_t format, int32_t mode);
    void Clear();
    // A deep copy, except that the AudioSamples are shared. False (this left
    // cleared) when storage fails.
    bool CopyFrom(const ModuleData& other);

    bool LoadMod(Stream& stream, int32_t mode);
    bool LoadS3m(Stream& stream, int32_t mode);
    bool LoadXm(Stream& stream, int32_t mode);
    bool LoadReserved();                         // clears; always false

    // Sub-songs: sub-song 0 at order 0, then one per order the earlier scans
    // did not reach whose own scan succeeds. The markers 254 (skip) and 255
    // (end) count for S3M modules.
    void FindSubsongs();
    // Walks the order list from start, marking visited orders; true when the
    // first pattern met had content.
    bool ScanSong(BitSet& visited, int32_t start, bool stopAtMarkers, bool requireSpeedCommand) const;

    int32_t format = kModuleFormatNone;
    int32_t playbackMode = kModuleModeCleared;
    uint8_t amigaPeriods = 0;                    // 1: Amiga period table; 0: linear frequencies
    uint8_t initialSpeed = 6;                    // ticks per row
    uint8_t initialTempo = 125;                  // BPM
    uint8_t initialGlobalVolume = 255;
    String title;
    String trackerName;
    int32_t channelCount = 0;
    int32_t emptyPattern = -1;                   // stands in for missing patterns; -1 none
    Array<uint8_t> channelPanning;
    Array<uint8_t> channelInstruments;           // selected when playback starts; kModuleNoInstrument none
    Array<uint16_t> orders;
    Array<Pattern> patterns;
    Array<ModuleInstrument> instruments;
    Array<ModuleSample> samples;
    Array<ModuleSubsong> subsongs;
    int32_t songLength = 0;                      // order entries played
    int32_t restartOrder = 0;
    uint8_t fastVolumeSlides = 0;                // S3M: volume slides on a row's first tick too

private:
    // ScanSong within budget cells examined; firstPatternOrder receives the
    // order of the first pattern met (or where the walk ended without one).
    bool ScanSongWithin(BitSet& visited, int32_t start, bool stopAtMarkers, bool requireSpeedCommand,
                        int64_t& budget, int32_t& firstPatternOrder) const;
};
