/*
 * Converts between notes, periods and frequencies for the two period kinds, Amiga and linear, from
 * tables built once. A note goes through NoteToPeriod to a period, effects then work on that
 * period, and PeriodToFrequency turns it into the rate the mixer steps by. In both kinds a smaller
 * period is a higher pitch. The tables hold zeros until BuildTables has run, which the player's
 * constructor sees to, and are only read afterwards.
 */
#include <algorithm>
#include <cmath>

#include "audio/module/ModulePlayer.h"
#include "core/random/MersenneTwister.h"

namespace {

constexpr int32_t kLinearTableSize = 7745;
constexpr int32_t kLinearMaxPeriod = 7744;
constexpr int32_t kAmigaMinPeriod = 27;
constexpr int32_t kAmigaMaxPeriod = 8191;
constexpr int64_t kAmigaClock = 14317456;       // period x frequency (4 x the classic Amiga clock)
constexpr int64_t kMiddleCRate = 8363;
constexpr int32_t kMaxMiddleCRate = (1 << 24) - 1;   // keeps the frequency product below 2^61
constexpr uint32_t kRandomWaveSeed = 0x4D6F6450;
constexpr int32_t kAmigaOctaveBase[12] = {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480};

struct ModulePitchTables {
    int32_t linearFrequency[kLinearTableSize];
    int32_t linearAscending[kLinearTableSize];
    int32_t amigaNote[128];
    int32_t linearNote[128];
    int32_t amigaNoteSorted[128];
    int32_t linearNoteSorted[128];
    int32_t finetune[256];
    int32_t wave[4][64];
    int32_t autoWave[4][256];
};

ModulePitchTables g_modulePitch;

int32_t RoundHalfAway(double value)
{
    return int32_t(std::lround(value));
}

void FillModulePitchTables(ModulePitchTables& t)
{
    // 768 periods make an octave: period 4608 is 8363 Hz and 3840 is 16726 Hz.
    for (int32_t j = 0; j < kLinearTableSize; ++j)
        t.linearFrequency[j] = RoundHalfAway(8363.0 * std::exp2((4608.0 - j) / 768.0));
    for (int32_t k = 0; k < kLinearTableSize; ++k)
        t.linearAscending[k] = t.linearFrequency[kLinearMaxPeriod - k];
    for (int32_t n = 0; n < 128; ++n) {
        // The octave is taken from n + 1, so s runs from -1 to 10 and s + 1 stays inside the base
        // table. Note 48 gives q = 4, s = 0 and 32 * 856 / 16 = 1712; note 11 gives q = 1, s = -1
        // and uses the first entry.
        const int32_t q = (n + 1) / 12;
        const int32_t s = n - 12 * q;
        t.amigaNote[n] = std::max(kAmigaMinPeriod, RoundHalfAway(32.0 * kAmigaOctaveBase[s + 1] / double(1 << q)));
        t.linearNote[n] = std::max(7680 - 64 * n, 0);
    }
    // Periods fall as notes rise, but FirstNotBelow needs ascending order, so GlissandoPeriod gets
    // sorted copies.
    std::copy(t.amigaNote, t.amigaNote + 128, t.amigaNoteSorted);
    std::copy(t.linearNote, t.linearNote + 128, t.linearNoteSorted);
    std::sort(t.amigaNoteSorted, t.amigaNoteSorted + 128);
    std::sort(t.linearNoteSorted, t.linearNoteSorted + 128);
    // Factors are scaled by 65536 and centred on index 128, which is exactly 65536. Index 0 is 128
    // / 1536 of an octave lower, one semitone, or 61858.
    for (int32_t j = 0; j < 256; ++j)
        t.finetune[j] = RoundHalfAway(65536.0 * std::exp2((j - 128) / 1536.0));
    const double pi = std::acos(-1.0);
    MersenneTwister random;
    // The fixed seed gives the same random wave in every run, so a module using it plays back the
    // same way.
    random.Seed(kRandomWaveSeed);
    for (int32_t j = 0; j < 64; ++j) {
        t.wave[0][j] = RoundHalfAway(256.0 * std::sin(j * pi / 32.0));
        t.wave[1][j] = (j & 31) * 512 / 31 - 256;
        t.wave[2][j] = j < 32 ? 256 : -256;
        t.wave[3][j] = int32_t(random.Next() % 513) - 256;
    }
    for (int32_t j = 0; j < 256; ++j) {
        t.autoWave[0][j] = RoundHalfAway(256.0 * std::sin(j * pi / 128.0));
        t.autoWave[1][j] = j < 128 ? 256 : -256;
        t.autoWave[2][j] = (j & 127) * 512 / 127 - 256;
        t.autoWave[3][j] = -t.autoWave[2][j];
    }
}

// The index of the first of n ascending entries not below value (n when none).
int32_t FirstNotBelow(const int32_t* table, int32_t n, int64_t value)
{
    // Entries before low are below value and entries from high on are not, so the search ends
    // where the two meet.
    int32_t low = 0;
    int32_t high = n;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (table[middle] < value)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

void ModulePlayer::BuildTables()
{
    // A local static is initialised once even when several threads create players at the same
    // time.
    static const bool built = [] {
        FillModulePitchTables(g_modulePitch);
        return true;
    }();
    (void)built;
}

// The index must lie within 0 to 7744; unlike Waveform and AutoVibratoWaveform, which wrap theirs,
// this does no masking.
int32_t ModulePlayer::LinearFrequency(int32_t index) { return g_modulePitch.linearFrequency[index]; }
int32_t ModulePlayer::AmigaNotePeriod(int32_t note) { return g_modulePitch.amigaNote[note]; }
int32_t ModulePlayer::LinearNotePeriod(int32_t note) { return g_modulePitch.linearNote[note]; }
int32_t ModulePlayer::FinetuneFactor(int32_t index) { return g_modulePitch.finetune[index]; }
int32_t ModulePlayer::Waveform(int32_t kind, int32_t index) { return g_modulePitch.wave[kind & 3][index & 63]; }
int32_t ModulePlayer::AutoVibratoWaveform(int32_t kind, int32_t index)
{
    return g_modulePitch.autoWave[kind & 3][index & 255];
}

int32_t ModulePlayer::ClampPeriod(bool amiga, int32_t period)
{
    return amiga ? std::clamp(period, kAmigaMinPeriod, kAmigaMaxPeriod) : std::clamp(period, 0, kLinearMaxPeriod);
}

int32_t ModulePlayer::PeriodToFrequency(bool amiga, int32_t period)
{
    // The lower clamp of 27 also keeps a period of 0 or less, as vibrato may produce, out of the
    // division.
    if (amiga)
        return int32_t(kAmigaClock / ClampPeriod(true, period));
    return g_modulePitch.linearFrequency[ClampPeriod(false, period)];
}

int32_t ModulePlayer::NoteToPeriod(int32_t note, const ModuleChannel& channel) const
{
    const ModuleSample* sample = SampleOf(channel);
    if (!sample)
        return 0;
    const int64_t rate = sample->middleCRate < 0 ? kMiddleCRate : std::min(sample->middleCRate, kMaxMiddleCRate);
    const int32_t n = std::clamp(note + sample->relativeNote, 0, 127);
    const bool amiga = IsAmiga();
    const int64_t base = amiga ? kAmigaClock / g_modulePitch.amigaNote[n]
                               : g_modulePitch.linearFrequency[g_modulePitch.linearNote[n]];
    // Scales the note's frequency by finetune and by the sample's own rate relative to 8363. Note
    // 48 with no finetune and a rate of 16726 gives 8363 * 2 = 16726 Hz, which becomes Amiga
    // period 856 or linear period 3840.
    const int64_t wanted = base * g_modulePitch.finetune[channel.finetune + 128] * rate / (kMiddleCRate * 65536);
    // No frequency: no note sounds (period 0 is a real pitch in both kinds).
    if (wanted <= 0)
        return -1;
    if (amiga)
        return ClampPeriod(true, int32_t(std::min<int64_t>(kAmigaClock / wanted, kAmigaMaxPeriod)));
    // There is no exact inverse of the rounded table, so the nearest frequency is looked up, the
    // lower one on a tie. The ascending copy runs backwards through the periods, hence 7744 -
    // index at the end.
    const int32_t* table = g_modulePitch.linearAscending;
    int32_t index = FirstNotBelow(table, kLinearTableSize, wanted);
    if (index >= kLinearTableSize)
        index = kLinearTableSize - 1;
    else if (index > 0 && wanted - table[index - 1] <= table[index] - wanted)
        --index;
    return ClampPeriod(false, kLinearMaxPeriod - index);
}

// The nearest note period (of the module's kind) among the three around the
// search position, the first on a tie.
int32_t ModulePlayer::GlissandoPeriod(int32_t period) const
{
    const int32_t* table = IsAmiga() ? g_modulePitch.amigaNoteSorted : g_modulePitch.linearNoteSorted;
    // The search may return 128 for a period above the whole table; the loop bounds then leave
    // entry 127, so best is always set. Amiga period 1700 lies between 1616 and 1712 and becomes
    // 1712.
    const int32_t at = FirstNotBelow(table, 128, period);
    int32_t best = -1;
    int32_t bestDistance = 0;
    for (int32_t i = std::max(at - 1, 0); i <= std::min(at + 1, 127); ++i) {
        const int32_t distance = std::abs(table[i] - period);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return table[best];
}

int32_t ModulePlayer::VolumeAdd(int32_t volume, int32_t delta)
{
    // Works in 64 volume steps, then scales back to 0 to 255. Volume 128 is step 32; adding 4
    // gives 36 * 255 >> 6 = 143. The + 63 makes up for the rounding down, so 143 reads back as
    // step 36 and repeated slides do not drift.
    const int32_t steps = (volume * 64 + 63) / 255;
    return std::clamp(steps + delta, 0, 64) * 255 >> 6;
}
