/*
 * Plays interleaved 16-bit samples on ALSA's default device through function pointers looked up at
 * run time. The constructor loads the library and opens the device once as a probe, and keeps the
 * pointers only if both succeed, so a null functions_ makes OpenOutput fail. An opened output
 * lives in pcm_ from OpenOutput to CloseOutput, with WriteBlock feeding it in between. The rate
 * query stands apart: it loads the library and opens the device for itself, and closes the device
 * again.
 */
#include "audio/playback/AlsaPlayback.h"

#include <climits>
#include <memory>

// The few PCM calls used, by their C signatures; the PCM and parameter
// objects stay opaque.
struct AlsaFunctions {
    int (*open)(void** pcm, const char* name, int stream, int mode);
    int (*setParams)(void* pcm, int format, int access, unsigned channels, unsigned rate, int softResample,
                     unsigned latencyMicroseconds);
    long (*writeInterleaved)(void* pcm, const void* buffer, unsigned long frames);
    int (*recover)(void* pcm, int error, int silent);
    int (*drain)(void* pcm);
    int (*close)(void* pcm);
    int (*hwParamsMalloc)(void** params);
    void (*hwParamsFree)(void* params);
    int (*hwParamsAny)(void* pcm, void* params);
    int (*hwParamsGetRate)(const void* params, unsigned* rate, int* direction);
    int (*setErrorHandler)(void (*handler)(const char*, int, const char*, int, const char*, ...));
};

namespace {

constexpr const char* kAlsaLibrary = "libasound.so.2";
constexpr const char* kAlsaDevice = "default";
// These numbers have to equal ALSA's own enum and flag values, as its header is not included and
// the compiler cannot check them.
constexpr int kAlsaStreamPlayback = 0;
constexpr int kAlsaFormatS16LE = 2;
constexpr int kAlsaAccessRwInterleaved = 3;
constexpr int kAlsaNonBlocking = 1;

template <typename F>
bool AlsaResolve(const DynamicLibrary& library, const char* name, F& function)
{
    function = reinterpret_cast<F>(library.GetSymbol(name));
    return function != nullptr;
}

// Stops at the first missing symbol and leaves the later pointers unset, so the struct may be used
// only after true. The error handler setter is not asked for here because AlsaLoad treats it as
// optional.
bool AlsaResolveAll(const DynamicLibrary& library, AlsaFunctions& f)
{
    return AlsaResolve(library, "snd_pcm_open", f.open) && AlsaResolve(library, "snd_pcm_set_params", f.setParams) &&
           AlsaResolve(library, "snd_pcm_writei", f.writeInterleaved) &&
           AlsaResolve(library, "snd_pcm_recover", f.recover) && AlsaResolve(library, "snd_pcm_drain", f.drain) &&
           AlsaResolve(library, "snd_pcm_close", f.close) &&
           AlsaResolve(library, "snd_pcm_hw_params_malloc", f.hwParamsMalloc) &&
           AlsaResolve(library, "snd_pcm_hw_params_free", f.hwParamsFree) &&
           AlsaResolve(library, "snd_pcm_hw_params_any", f.hwParamsAny) &&
           AlsaResolve(library, "snd_pcm_hw_params_get_rate", f.hwParamsGetRate);
}

// The library reports a missing device on standard error; the device's
// absence is an ordinary outcome here.
void AlsaIgnoreError(const char*, int, const char*, int, const char*, ...) {}

// The library with every function resolved, or null.
Ref<DynamicLibrary> AlsaLoad(AlsaFunctions& functions)
{
    Ref<DynamicLibrary> library(new DynamicLibrary);
    if (!library->Load(String(kAlsaLibrary)) || !AlsaResolveAll(*library, functions))
        return Ref<DynamicLibrary>();
    // Done before any device is opened, so that a failed open is already quiet.
    if (AlsaResolve(*library, "snd_lib_error_set_handler", functions.setErrorHandler))
        functions.setErrorHandler(&AlsaIgnoreError);
    return library;
}

// The default device opened without waiting for it (a busy device is absent).
void* AlsaOpenDefault(const AlsaFunctions& f)
{
    void* pcm = nullptr;
    if (f.open(&pcm, kAlsaDevice, kAlsaStreamPlayback, kAlsaNonBlocking) < 0)
        return nullptr;
    return pcm;
}

}  // namespace

unsigned AlsaPlayback::LatencyMicroseconds(float seconds)
{
    const double microseconds = double(seconds) * 1.0e6;
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // here.
    if (!(microseconds > 0.0))
        return 0;
    // Tested before the cast, since converting a double beyond the range of unsigned is undefined.
    // A latency of 0.25 s passes both tests and gives 250000.
    if (microseconds >= double(UINT_MAX))
        return UINT_MAX;
    return unsigned(microseconds);
}

AlsaPlayback::AlsaPlayback()
{
    auto functions = std::make_unique<AlsaFunctions>();
    library_ = AlsaLoad(*functions);
    if (!library_)
        return;
    void* pcm = AlsaOpenDefault(*functions);
    if (!pcm)
        return;
    // The probe only shows that the device opens; it is closed at once and OpenOutput opens it
    // anew.
    functions->close(pcm);
    functions_ = functions.release();
    available_ = true;
}

// Stop comes first, while this class's overrides still apply and functions_ is there for closing
// the PCM. The library_ member is released after this body, so it outlasts the pointers taken from
// it.
AlsaPlayback::~AlsaPlayback()
{
    Stop();
    delete functions_;
}

bool AlsaPlayback::OpenOutput(const PlaybackInfo& info)
{
    if (!functions_)
        return false;
    void* pcm = nullptr;
    // Mode 0 opens in blocking mode, unlike the probe: WriteBlock relies on writes that wait for
    // room.
    if (functions_->open(&pcm, kAlsaDevice, kAlsaStreamPlayback, 0) < 0)
        return false;
    const unsigned latency = LatencyMicroseconds(info.latency);
    // The 1 lets ALSA resample when the device lacks the rate. On failure the PCM is closed here,
    // because pcm_ is not set yet and CloseOutput would not see it.
    if (functions_->setParams(pcm, kAlsaFormatS16LE, kAlsaAccessRwInterleaved, unsigned(info.channels),
                              unsigned(info.sampleRate), 1, latency) < 0) {
        functions_->close(pcm);
        return false;
    }
    pcm_ = pcm;
    channels_ = info.channels;
    return true;
}

// Loops because ALSA may take fewer frames than offered. With 256 stereo frames and 100 written,
// 156 remain and samples moves on by 200 values. After a recovered error the same samples are
// offered again.
bool AlsaPlayback::WriteBlock(const int16_t* samples, int32_t frames)
{
    while (frames > 0) {
        long written = functions_->writeInterleaved(pcm_, samples, static_cast<unsigned long>(frames));
        if (written < 0) {
            if (functions_->recover(pcm_, int(written), 1) < 0)
                return false;
            continue;
        }
        frames -= int32_t(written);
        samples += written * channels_;
    }
    return true;
}

void AlsaPlayback::CloseOutput()
{
    if (!pcm_)
        return;
    // Draining lets the frames already queued play out; closing alone would cut them off.
    functions_->drain(pcm_);
    functions_->close(pcm_);
    pcm_ = nullptr;
}

int32_t AlsaPlayback::QueryDefaultRate()
{
    AlsaFunctions f;
    Ref<DynamicLibrary> library = AlsaLoad(f);
    if (!library)
        return 0;
    void* pcm = AlsaOpenDefault(f);
    if (!pcm)
        return 0;
    void* params = nullptr;
    unsigned rate = 0;
    int direction = 0;
    // The parameters start as everything the device can do, and ALSA gives a rate only when that
    // leaves a single one. Short-circuiting keeps a failed allocation from being used.
    const bool known = f.hwParamsMalloc(&params) >= 0 && f.hwParamsAny(pcm, params) >= 0 &&
                       f.hwParamsGetRate(params, &rate, &direction) >= 0;
    // Freed whenever the allocation worked, even if a later query failed.
    if (params)
        f.hwParamsFree(params);
    f.close(pcm);
    return known && rate <= unsigned(INT32_MAX) ? int32_t(rate) : 0;
}
