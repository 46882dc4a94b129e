#pragma once
// ModulePlayer: plays a ModuleData (MOD, S3M or XM) into a 32-bit stereo
// accumulator, one tick at a time.
//
// Clock: samples per tick = rate x 5 / (tempo x 2) frames (882 at 44100 Hz
// and tempo 125). Each tick runs the sequencer (ModuleSequence.cpp), the
// per-tick effects (ModuleTickEffects.cpp) and mixes every channel
// (ModuleMix.cpp) into the tick buffer; a tail of rate x 5 / 1020 frames
// rendered from copies of the voices is cross-faded into the next tick, so
// changes at tick boundaries do not click. Render hands out the tick buffer
// and produces a tick whenever it runs dry.
//
// Units: periods are Amiga periods x 4 (note 48 = 1712 = 8363 Hz) or linear
// periods (note 48 = 4608), per the module; volumes and panning 0..255 (128
// the centre); gains and steps 16.16; voice volume 2^24 = full.
//
// The formats share one path and differ by the playback mode (2 Soundtracker
// MOD, 3 MOD, 4 S3M, 5 XM) in the few places named in the code.
//
// Locks: every public operation takes the main lock; the play-time counter is
// guarded by the clock lock alone (taken after the main lock), so GetPlayTime
// never waits for a render. GetDuration and Seek simulate on private players.
//
// No allocation on the render path: the tick buffer holds the longest tick
// (tempo 1) and is sized with the rate.
#include <cstdint>

#include "audio/mixer/MixVoice.h"
#include "audio/module/ModuleData.h"
#include "core/containers/Array.h"
#include "core/containers/BitSet.h"
#include "core/object/RefCounted.h"
#include "core/threads/Mutex.h"

// GetDuration stops here, and Seek refuses targets beyond it (a song that
// never repeats a row would otherwise be simulated without end).
#ifdef ENGINE_FUZZ_LIMITS
inline constexpr double kModuleMaxDurationSeconds = 60.0;
#else
inline constexpr double kModuleMaxDurationSeconds = 86400.0;
#endif
inline constexpr int32_t kModuleMaxSampleRate = 384000;
inline constexpr uint8_t kModuleAmplificationDefault = 128;   // half level; 256 = unity

// Per-channel effect memories (one byte each).
enum ModuleEffectMemory : uint8_t {
    kMemoryShared,          // arpeggio; S3M: nearly everything
    kMemoryPortamentoUp,
    kMemoryPortamentoDown,
    kMemoryTonePortamento,
    kMemoryVibrato,
    kMemorySampleOffset,
    kMemoryVolumeSlide,     // also tremolo in MOD and XM
    kMemoryFinePortamentoUp,
    kMemoryFinePortamentoDown,
    kMemoryFineVolumeUp,
    kMemoryFineVolumeDown,
    kMemoryTempo,
    kMemoryGlobalVolumeSlide,
    kMemoryPanningSlide,
    kMemoryRetrigger,
    kMemoryTremor,
    kMemoryExtraFineUp,
    kMemoryExtraFineDown,
    kMemoryCount
};

inline constexpr uint8_t kEnvelopeOff = 0;
inline constexpr uint8_t kEnvelopeRunning = 1;
inline constexpr uint8_t kEnvelopeReleased = 2;
inline constexpr uint8_t kVibratoVolumeColumn = 1;   // vibrato flags
inline constexpr uint8_t kVibratoEffect = 2;

struct ModuleEnvelopeState {
    int32_t tick = 0;
    int32_t value = -1;                          // -1 until first advanced
    uint8_t state = kEnvelopeOff;
};

// One module channel. Reset gives every field its initial value.
struct ModuleChannel {
    void Reset() { *this = ModuleChannel(); }

    PatternCell cell;                            // the current row's
    MixVoiceState voice;
    int32_t period = -1;                         // -1: no note sounding
    int32_t arpeggioPeriod = -1;                 // -1: no arpeggio this tick
    int32_t arpeggioBasePeriod = 0;
    int32_t vibratoDelta = 0;                    // period units, recomputed every tick
    int32_t targetPeriod = -1;                   // tone portamento; -1 none
    int32_t instrument = -1;                     // 0-based; -1 none
    int32_t pendingInstrument = -1;
    int32_t sample = -1;                         // index into the module's samples
    int32_t loopCounter = -1;                    // -1 idle
    int32_t loopStartRow = -1;
    ModuleEnvelopeState volumeEnvelope;
    ModuleEnvelopeState panningEnvelope;
    int32_t fadeoutVolume = 65536;
    int32_t autoVibratoIncrement = 0;
    int32_t autoVibratoCountdown = -1;
    int32_t autoVibratoDepth = 0;                // x 256
    uint8_t autoVibratoPosition = 0;
    int16_t volume = 0;                          // 0..255 (above 255 limited at mixing)
    int16_t tremoloDelta = 0;
    int16_t panning = 128;
    int16_t lastNote = -1;
    int16_t arpeggioNote = -1;
    int16_t tonePortamentoNote = -1;
    int16_t portamentoSpeed = 0;                 // period units per tick
    int16_t fineSlide = 0;                       // applied once
    int16_t volumeSlide = 0;                     // 0..64 steps per tick
    int16_t panningSlide = 0;
    int16_t noteCutCountdown = 0;
    int16_t noteDelayCountdown = -1;
    int8_t finetune = 0;                         // 1/128 semitone
    uint8_t displayedVolume = 0;                 // clamp(volume + tremolo, 0, 255), refreshed per tick
    uint8_t displayedPanning = 128;
    uint8_t memory[kMemoryCount] = {};
    int8_t arpeggioCounter = -1;                 // -1 off
    uint8_t vibratoWaveform = 0;                 // bit 2: keep the position on instrument selection
    uint8_t vibratoSpeed = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoPosition = 0;
    uint8_t vibratoDivisor = 1;
    uint8_t vibratoFlags = 0;                    // kVibrato*
    uint8_t tremoloWaveform = 0;
    uint8_t tremoloSpeed = 0;
    uint8_t tremoloDepth = 0;
    uint8_t tremoloPosition = 0;
    uint8_t retriggerMode = 0;
    uint8_t retriggerInterval = 0;
    uint8_t retriggerCounter = 0;
    uint8_t keyOffCountdown = 0;
    uint8_t tremorParameter = 0;
    uint8_t tremorOn = 1;
    uint8_t glissando = 0;
    uint32_t tremorCounter = 0;
};

// Everything Seek copies from its private player.
struct ModulePlayState {
    Array<ModuleChannel> channels;
    int32_t tailLength = 0;                      // frames
    int32_t rate = 44100;
    int32_t samplesPerTick = 882;
    int32_t framesLeftInTick = 0;                // Advance only
    int32_t row = -1;
    int32_t order = -1;
    int32_t playedOrder = -1;                    // the position of the last row played (breaks and
    int32_t playedRow = -1;                      // jumps move order and row meanwhile); -1 none
    int32_t loopRow = 0;                         // the pattern-loop fallback row
    int32_t nextRowOverride = -1;
    int16_t tickCountdown = 0;
    uint8_t speed = 6;
    uint8_t patternDelay = 0;
    uint8_t tempo = 125;
    int16_t globalVolume = 255;
    int16_t globalVolumeSlide = 0;
    Array<int64_t> orderStartTimes;              // frames; -1 not reached
    BitSet visitedRows;                          // over the whole order list
    int32_t totalRows = 0;
    Array<int32_t> orderStartRows;
    int64_t playTime = 0;                        // output frames; the clock lock
    uint8_t jumped = 0;                          // a jump or break on the current row
    uint8_t positionChanged = 0;
    uint8_t songEnded = 0;
    uint8_t stalled = 0;                         // no order holds a row: silent until repositioned
};

class ModulePlayer : public RefCounted {
public:
    ModulePlayer();

    // The pitch and waveform tables, built once (ModulePitch.cpp).
    static void BuildTables();

    bool SetSampleRate(int32_t rate);            // false for rate <= 0 or above kModuleMaxSampleRate
    bool SetModule(ModuleData* module);          // false for a module of format 1; null clears
    bool SetModuleCopy(const ModuleData& module);
    void Restart();
    void Reset();

    void Play(float fadeSeconds);
    void Stop(float fadeSeconds);
    void FadeIn(float seconds);
    void FadeOut(float seconds);
    bool IsActive() const;
    bool IsFading() const;
    float GetFadeLevel() const;
    bool IsFinished() const;                     // the song ended once
    String GetTitle() const;
    ModuleData* GetModule() const;
    float GetVolume() const;
    void SetVolume(float volume);                // above 1 saturates at full level
    float GetAmplification() const;
    void SetAmplification(float amplification);  // 0..1
    void SetAutoStop(bool enable, float fadeSeconds);

    bool SetOrder(int32_t order, bool reset);
    bool PlaySubsong(int32_t number, bool reset);

    // Adds frames stereo frames to accumulator. False unless channels is 2
    // and a module is set.
    bool Render(int32_t frames, int32_t* accumulator, int32_t channels);
    void RenderToShort(int16_t* out, int32_t frames, int32_t channels);
    void Advance(int32_t frames);                // ticks as frames pass, no mixing

    double GetPlayTime() const;                  // seconds; the clock lock only
    void ResetPlayTime();
    bool IsS3m() const;
    bool IsXm() const;

    double GetDuration(int32_t startOrder);
    bool Seek(double seconds, int32_t startOrder);

    void SetChannelVolume(int32_t channel, int32_t volume);
    void SetChannelPanning(int32_t channel, int32_t panning);
    void SetSpeed(int32_t ticks);                // 0 becomes 1
    void SetTempo(int32_t bpm);                  // 0 becomes 1
    void TriggerNote(int32_t channel);           // the row cell's delayed trigger
    void KeyOff(int32_t channel);

    // One tick of sequencing and effects without mixing.
    void Tick();

    // State for tests and tools, read under the main lock.
    ModuleChannel GetChannel(int32_t channel) const;
    ModulePlayState GetPlayState() const;
    int32_t GetBufferedFrames() const;
    int32_t GetSamplesPerTick() const;
    int32_t GetTailLength() const;
    int32_t GetAmplificationWord() const;

    // Pitch (ModulePitch.cpp).
    int32_t NoteToPeriod(int32_t note, const ModuleChannel& channel) const;
    static int32_t ClampPeriod(bool amiga, int32_t period);
    static int32_t PeriodToFrequency(bool amiga, int32_t period);
    // Tables, valid after BuildTables.
    static int32_t LinearFrequency(int32_t index);       // 0..7744
    static int32_t AmigaNotePeriod(int32_t note);        // 0..127
    static int32_t LinearNotePeriod(int32_t note);
    static int32_t FinetuneFactor(int32_t index);        // 0..255
    static int32_t Waveform(int32_t kind, int32_t index); // 0 sine 1 ramp 2 square 3 random; 0..63
    static int32_t AutoVibratoWaveform(int32_t kind, int32_t index); // 0 sine 1 square 2 ramp 3 -ramp; 0..255

    static int32_t VolumeAdd(int32_t volume, int32_t delta);   // delta in 0..64 steps

private:
    ModulePlayer(const ModulePlayer&) = delete;

    // Sequencing (ModuleSequence.cpp).
    void ResetLocked();
    bool SetModuleLocked(ModuleData* module);
    void SetPosition(int32_t order, bool reset);
    void ProcessRow();
    bool FindNextRow(int32_t& order, int32_t& row, int32_t previousOrder, bool& newOrder);
    const Pattern* PatternAt(int32_t order) const;
    int32_t PatternRows(const Pattern* pattern) const;
    bool EnterOrder(int32_t order, int32_t row);
    bool SongEnd();
    void ApplyFade();
    void SetSamplesPerTick();

    // Row start and cells (ModuleRowEffects.cpp).
    void StartRow(int32_t channel, const PatternCell& cell);
    void TriggerCell(int32_t channel, bool delayed);
    void ApplyVolumeColumn(ModuleChannel& channel, uint8_t volume);
    void ApplyEffect(int32_t channel);
    void ApplyExtended(int32_t channel, uint8_t parameter);
    void StartTonePortamento(ModuleChannel& channel, int32_t speed);
    void SetInstrument(int32_t channel, int32_t instrument);
    void SetNote(int32_t channel, int32_t note);
    void RestartEnvelopes(ModuleChannel& channel, const ModuleInstrument& instrument);
    void StartArpeggio(ModuleChannel& channel);
    int32_t LookupSample(int32_t instrument, int32_t note) const;
    const ModuleInstrument* InstrumentOf(const ModuleChannel& channel) const;
    const ModuleSample* SampleOf(const ModuleChannel& channel) const;
    uint8_t& MemoryFor(ModuleChannel& channel, ModuleEffectMemory slot) const;   // S3M: shared

    // Per tick (ModuleTickEffects.cpp).
    void TickChannel(int32_t channel, bool first);
    void Retrigger(int32_t channel);
    void Arpeggio(ModuleChannel& channel, bool first);
    void SlidePeriod(ModuleChannel& channel, bool first);
    void Vibrato(ModuleChannel& channel, bool first);
    void AutoVibrato(ModuleChannel& channel);
    void Tremor(ModuleChannel& channel);
    void AdvanceEnvelopes(ModuleChannel& channel);
    static void AdvanceEnvelope(const Envelope& envelope, ModuleEnvelopeState& state);
    void KeyOffChannel(ModuleChannel& channel);

    // Mixing (ModuleMix.cpp).
    void MixChannels(int32_t frames, int32_t tailOffset, bool fastForward);
    void MixChannel(ModuleChannel& channel, int32_t frames, int32_t gain, bool fastForward);
    int32_t GlissandoPeriod(int32_t period) const;
    void ProduceTick();
    bool ResizeBuffers();
    bool IsAmiga() const { return module_ && module_->amigaPeriods != 0; }
    int32_t Mode() const { return module_ ? module_->playbackMode : kModuleModeCleared; }

    // Duration and seeking (ModuleSeek.cpp).
    bool StartPrivatePlayer(ModulePlayer& player, int32_t rate, int32_t startOrder);

    mutable Mutex lock_;
    mutable Mutex clockLock_;
    uint8_t autoStop_ = 0;
    float autoStopFade_ = 0.0f;
    ModulePlayState state_;
    float volume_ = 1.0f;
    float fadeLevel_ = 1.0f;
    float fadeTime_ = 0.0f;                      // > 0 fading in, < 0 fading out
    uint8_t active_ = 0;
    uint8_t stopAfterFade_ = 0;
    Array<int32_t> tickBuffer_;                  // interleaved stereo
    int32_t tickRead_ = 0;                       // entries
    int32_t tickEnd_ = 0;
    Array<int32_t> tailBuffer_;                  // the tail being rendered, then the previous one
    Ref<ModuleData> module_;
    int32_t amplification_ = kModuleAmplificationDefault;
    Array<int32_t> workBuffer_;                  // RenderToShort's blocks
};
